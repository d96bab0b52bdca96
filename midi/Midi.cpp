#include "midi/Midi.h"

#include "midi/JuceMidiPorts.h"
#include "midi/SysexProtocol.h"

#include <algorithm>
#include <vector>

namespace midi
{
    namespace
    {
        /** The name without the number JUCE appends, on some platforms, to the second and later
            of equal names in one list ("X-2", "X-3"); the name itself when it bears none. */
        juce::String withoutDuplicateNumber (const juce::String& name)
        {
            const auto dash = name.lastIndexOfChar ('-');
            const auto number = name.substring (dash + 1);

            if (dash > 0 && number.isNotEmpty() && number.containsOnly ("0123456789") && number.getIntValue() >= 2)
                return name.substring (0, dash);

            return name;
        }

        bool listsName (const juce::Array<PortInfo>& ports, const juce::String& name)
        {
            for (const auto& p : ports)
                if (p.name.compare (name) == 0)
                    return true;

            return false;
        }

        /** Whether an input and an output are tried as one device's pair. Their names are equal,
            exactly and case-sensitively, as a USB MIDI device shows both sides under one name.
            Where the platform numbers equal names on each side apart, a device's two sides can
            be listed under different numbers ("Bramblet boot-2" beside "Bramblet boot"): a side
            that has no namesake on the other is paired with the name it bears unnumbered. */
        bool isPair (const PortInfo& in, const PortInfo& out, const juce::Array<PortInfo>& inputs, const juce::Array<PortInfo>& outputs)
        {
            if (in.name.compare (out.name) == 0)
                return true;

            if (! listsName (outputs, in.name) && withoutDuplicateNumber (in.name).compare (out.name) == 0)
                return true;

            return ! listsName (inputs, out.name) && withoutDuplicateNumber (out.name).compare (in.name) == 0;
        }
    }

    Midi::Midi() : Midi (std::make_unique<JuceMidiPorts>(), Clock::system()) {}

    Midi::Midi (PortSystem& p, Clock& c) : ports (p), clock (c) {}

    Midi::Midi (std::unique_ptr<PortSystem> own, Clock& c) : ownedPorts (std::move (own)), ports (*ownedPorts), clock (c) {}

    Midi::~Midi() { close(); }

    bool Midi::findDevice (int id) { return search (id, false); }

    bool Midi::findRestartedDevice (int id) { return search (id, true); }

    void Midi::markUpdatedDevice()
    {
        markedInputs.clear();
        markedOutputs.clear();

        for (const auto& in : ports.getInputs())
            if (in.identifier != openInputId)
                markedInputs.add (in.identifier);

        for (const auto& out : ports.getOutputs())
            if (out.identifier != openOutputId)
                markedOutputs.add (out.identifier);
    }

    bool Midi::isOpen() { return input != nullptr && output != nullptr; }

    bool Midi::isPresent()
    {
        if (! isOpen())
            return false;

        const auto listed = [] (const juce::Array<PortInfo>& list, const juce::String& identifier) {
            return std::any_of (list.begin(), list.end(), [&] (const PortInfo& p) { return p.identifier == identifier; });
        };

        return listed (ports.getInputs(), openInputId) && listed (ports.getOutputs(), openOutputId);
    }

    juce::StringArray Midi::listPorts()
    {
        juce::StringArray listing;

        for (const auto& in : ports.getInputs())
            listing.add ("in " + in.identifier + " " + in.name);

        for (const auto& out : ports.getOutputs())
            listing.add ("out " + out.identifier + " " + out.name);

        return listing;
    }

    bool Midi::search (int id, bool skipMarkedPorts)
    {
        modelId = id;
        found = false;

        const auto inputs = ports.getInputs();
        const auto outputs = ports.getOutputs();

        // Pairs whose name shows boot mode go first: with several pedals of the model on the
        // computer, the one waiting for firmware is the one to update. Otherwise the
        // platform's order.
        std::vector<std::pair<PortInfo, PortInfo>> pairs;

        for (const bool bootPass : { true, false })
            for (const auto& in : inputs)
                for (const auto& out : outputs)
                    if (isPair (in, out, inputs, outputs) && in.name.containsIgnoreCase ("boot") == bootPass)
                        if (! skipMarkedPorts || ! (markedInputs.contains (in.identifier) || markedOutputs.contains (out.identifier)))
                            pairs.emplace_back (in, out);

        for (const auto& [in, out] : pairs)
        {
            // The input runs before anything is sent, so that no answer is missed.
            input = ports.openInput (in.identifier, this);

            if (input != nullptr)
            {
                input->start();
                output = ports.openOutput (out.identifier);
            }

            // A port another program holds is skipped, never taken for the pedal. Opening one
            // can take a while (JUCE retries a busy port on some systems), so a closing program
            // tries no further pair.
            if (input == nullptr || output == nullptr)
            {
                close();

                if (closing())
                    return false;

                continue;
            }

            const auto request = protocol::identifyRequest (id);
            output->sendMessageNow (juce::MidiMessage::createSysExMessage (request.getRawDataPointer(), request.size()));

            // The program is closing: the remaining pairs are not tried.
            if (! wait (identifyWaitMs))
            {
                close();
                return false;
            }

            if (found)
            {
                deviceName = in.name;
                openInputId = in.identifier;
                openOutputId = out.identifier;
                return true;
            }

            close();
        }

        return false;
    }

    void Midi::close()
    {
        deviceName = {};
        openInputId = {};
        openOutputId = {};
        input = nullptr;
        output = nullptr;

        // Only now: with the input gone, no identify reply can set it again.
        found = false;
    }

    void Midi::getDeviceName (juce::String& name) { name = deviceName; }

    bool Midi::send (const juce::Array<juce::uint8>& bytes)
    {
        if (input == nullptr || output == nullptr)
            return false;

        const auto framed = protocol::frame (bytes);
        output->sendMessageNow (juce::MidiMessage (framed.getRawDataPointer(), framed.size()));
        return true;
    }

    bool Midi::sendAndReceive (const juce::Array<juce::uint8>& request, juce::Array<juce::uint8>& reply, int polls)
    {
        if (input == nullptr || output == nullptr)
            return false;

        {
            const juce::ScopedLock sl (replyLock);
            replyReceived = false;
            replyBuffer.clearQuick();
            replyBuffer.minimiseStorageOverheads();
        }

        send (request);

        while (! replyReceived)
        {
            if (polls <= 0)
                return false;

            --polls;

            if (! wait (pollMs))
                return false;
        }

        // A reply first seen after the last sleep came too late.
        if (polls <= 0)
            return false;

        // Copied under the lock: the input thread may still be appending a second reply.
        const juce::ScopedLock sl (replyLock);
        reply = replyBuffer;
        return true;
    }

    bool Midi::closing()
    {
        auto* thread = juce::Thread::getCurrentThread();
        return thread != nullptr && thread->threadShouldExit();
    }

    bool Midi::wait (int milliseconds)
    {
        // Only the downloader's worker can be asked to exit; the first search, on the message
        // thread, keeps its plain waits.
        if (auto* thread = juce::Thread::getCurrentThread())
            return clock.sleepUnlessExit (milliseconds, *thread);

        clock.sleep (milliseconds);
        return true;
    }

    int Midi::bufferedReplySize() const
    {
        const juce::ScopedLock sl (replyLock);
        return replyBuffer.size();
    }

    void Midi::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
    {
        switch (protocol::accept (message, modelId))
        {
            case protocol::Acceptance::ignored:
                return;

            case protocol::Acceptance::identifyReply:
                found = true;
                return;

            case protocol::Acceptance::reply:
            {
                const juce::ScopedLock sl (replyLock);
                const int size = juce::jmax (0, message.getSysExDataSize());
                const int room = maxReplyBytes - replyBuffer.size();
                replyBuffer.addArray (message.getSysExData(), juce::jmin (size, room));
                replyReceived = true;
                return;
            }
        }
    }
}
