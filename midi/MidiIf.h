#pragma once

#include <juce_core/juce_core.h>

namespace midi
{
    /** The device link as its one user, the downloader, sees it: find the pedal among the
        MIDI ports, send it SysEx messages and wait for its replies. */
    class MidiIf
    {
    public:
        virtual ~MidiIf() = default;

        /** Sends an identify request to every equal-named port pair; true when one answered,
            which then stays open. Called only with no pair open. Called on a juce::Thread, it
            ends at once, false and closed, when that thread is asked to exit. */
        virtual bool findDevice (int modelId) = 0;

        /** Looks for the pedal after its restart as findDevice does, skipping every port that
            markUpdatedDevice saw beside the pedal's pair: the answer of another device of the
            model that was there before the update is never taken for the updated pedal's. */
        virtual bool findRestartedDevice (int modelId) = 0;

        /** Called with the pedal's pair open, before the update: notes the other ports listed
            now, which findRestartedDevice then skips. */
        virtual void markUpdatedDevice() = 0;

        /** True while a pair is open. */
        virtual bool isOpen() = 0;

        /** True while the open pair's ports are both still listed. A pulled cable shows here
            and nowhere else: some systems drop what is sent to a vanished port without an
            error. False when no pair is open. */
        virtual bool isPresent() = 0;

        /** Every port listed now, inputs then outputs, each by its name and identifier: two
            listings differ exactly when a device came, went or was renamed. */
        virtual juce::StringArray listPorts() = 0;

        /** Closes the open pair, if any, and forgets its name. */
        virtual void close() = 0;

        /** The name of the open pair; empty when none is open. */
        virtual void getDeviceName (juce::String& name) = 0;

        /** Sends the request and polls for a reply, 10 ms a poll; true with the reply's data
            bytes in `reply` when one came within the polls. Called on a juce::Thread, it ends
            at once, false, when that thread is asked to exit. */
        virtual bool sendAndReceive (const juce::Array<juce::uint8>& request, juce::Array<juce::uint8>& reply, int polls) = 0;

        /** Sends one message: bytes starting with F0 as they are, anything else wrapped in
            F0 ... F7. False when no pair is open. */
        virtual bool send (const juce::Array<juce::uint8>& bytes) = 0;
    };
}
