#pragma once

#include "emulator/PedalEmulator.h"
#include "midi/Midi.h"
#include "virtualmidi/RealTimeScheduler.h"
#include "virtualmidi/VirtualMidiBus.h"

namespace emulator
{
    /** A device link whose MIDI ports hold an emulated pedal, in real time: the real link
        algorithm over virtual ports. It owns the ports and the pedal, so that they outlive
        the link that uses them and go with it. */
    class EmulatedPedalLink final : public midi::MidiIf
    {
    public:
        /** `present` false: the ports stay empty, as with no pedal plugged in. */
        explicit EmulatedPedalLink (PedalConfig config = {}, bool present = true);
        ~EmulatedPedalLink() override;

        bool findDevice (int modelId) override;
        bool findRestartedDevice (int modelId) override;
        void markUpdatedDevice() override;
        bool isOpen() override;
        bool isPresent() override;
        juce::StringArray listPorts() override;
        void close() override;
        void getDeviceName (juce::String& name) override;
        bool sendAndReceive (const juce::Array<juce::uint8>& request, juce::Array<juce::uint8>& reply, int polls) override;
        bool send (const juce::Array<juce::uint8>& bytes) override;

        /** The pedal, or null when none is plugged in. */
        PedalEmulator* pedal() { return emulatedPedal.get(); }

        /** How the pedal was made to behave. */
        const PedalConfig& config() const { return pedalConfig; }

        /** Reads a pedal's behaviour from a name: "healthy", "absent", "never-comes-back",
            "silent-after-restart", "wrong-revision", "short-reply", "noisy"; and the cable's:
            "late" (plugged in 3 s after the start), "pulled-mid-stream" (pulled after the
            120th update data message, for good), "replugged" (pulled there, and plugged in
            again in boot mode 3 s later). */
        static bool configFromName (const juce::String& name, PedalConfig& config, bool& present);

    private:
        const PedalConfig pedalConfig;
        virtualmidi::VirtualMidiBus bus;
        virtualmidi::RealTimeScheduler scheduler;
        std::unique_ptr<PedalEmulator> emulatedPedal;
        midi::Midi link;
    };
}
