#pragma once

#include "firmware/BuiltInImage.h"
#include "virtualmidi/VirtualClock.h"
#include "virtualmidi/VirtualMidiBus.h"

#include <vector>

namespace testrig
{
    using Bytes = juce::Array<juce::uint8>;

    /** "F0 00 4B" -> the bytes. */
    inline Bytes bytes (const juce::String& hex)
    {
        Bytes b;

        for (const auto& token : juce::StringArray::fromTokens (hex, " ", ""))
            if (token.isNotEmpty())
                b.add ((juce::uint8)token.getHexValue32());

        return b;
    }

    /** The bytes as "F0 00 4B", for readable comparisons. */
    inline juce::String hex (const Bytes& b) { return juce::String::toHexString (b.getRawDataPointer(), b.size()).toUpperCase(); }

    inline juce::String hex (const juce::MidiMessage& m) { return juce::String::toHexString (m.getRawData(), m.getRawDataSize()).toUpperCase(); }

    inline juce::MidiMessage message (const Bytes& b) { return juce::MidiMessage (b.getRawDataPointer(), b.size()); }

    /** The number of update data messages in the image the build carries, which the emulated
        pedal expects by default. */
    inline constexpr int imageDataMessages = static_cast<int> (firmware::builtin::messageCount) - 2;

    /** The model the image is for: the emulated pedal's by default. */
    inline constexpr int imageModel = firmware::builtin::modelId;

    /** The revision the image carries: the emulated pedal's after an update. */
    inline constexpr int releaseRevision = firmware::builtin::revision;

    /** An update stream shaped like the built-in image (by default as long as it and for its
        model): begin, `dataMessages` data messages of 599 bytes with a payload that differs
        from message to message, end. */
    inline std::vector<Bytes> updateStream (int dataMessages = imageDataMessages, int modelId = firmware::builtin::modelId)
    {
        const Bytes header { 0xF0, 0x00, 0x4B, 0x6E, 0x00, (juce::uint8)modelId };
        std::vector<Bytes> stream;

        auto begin = header;
        begin.addArray ({ 0x51, 0x01, 0xF7 });
        stream.push_back (begin);

        for (int i = 0; i < dataMessages; ++i)
        {
            auto data = header;
            data.add (0x52);

            for (int k = 0; k < 591; ++k)
                data.add ((juce::uint8) ((i * 7 + k) & 0x7F));

            data.add (0xF7);
            stream.push_back (data);
        }

        auto end = header;
        end.addArray ({ 0x52, 0x01, 0xF7 });
        stream.push_back (end);
        return stream;
    }

    /** A bus in virtual time: every sleep of the clock returns only once what the devices
        sent meanwhile has been delivered. */
    struct Rig
    {
        Rig()
        {
            clock.setSettle ([this] { bus.waitUntilIdle(); });
        }

        virtualmidi::VirtualMidiBus bus;
        virtualmidi::VirtualClock clock;
    };
}
