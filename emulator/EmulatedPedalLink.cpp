/*
 * Runs the real link algorithm, midi::Midi over the system clock, on a virtual bus where an
 * emulated pedal may sit. Every MidiIf call is handed unchanged to that link, so the pedal sees
 * what hardware would. configFromName turns a behaviour name into a PedalConfig and a presence
 * flag before construction.
 */
#include "emulator/EmulatedPedalLink.h"

namespace emulator
{
    // Members are built in declaration order, so the bus exists before the link is given it; the
    // pedal is made in the body, after the link.
    EmulatedPedalLink::EmulatedPedalLink (PedalConfig config, bool present)
        : pedalConfig (config), link (bus, midi::Clock::system())
    {
        // When absent, no pedal adds a port, and pedal() returns null, which callers check before
        // reading a report.
        if (present)
            emulatedPedal = std::make_unique<PedalEmulator> (bus, scheduler, config);
    }

    EmulatedPedalLink::~EmulatedPedalLink()
    {
        // Closes the link while the pedal and bus it talks to still exist; the members then go in
        // reverse order: link, pedal, scheduler, bus.
        link.close();
    }

    bool EmulatedPedalLink::findDevice (int modelId) { return link.findDevice (modelId); }
    bool EmulatedPedalLink::findRestartedDevice (int modelId) { return link.findRestartedDevice (modelId); }
    void EmulatedPedalLink::markUpdatedDevice() { link.markUpdatedDevice(); }
    bool EmulatedPedalLink::isOpen() { return link.isOpen(); }
    bool EmulatedPedalLink::isPresent() { return link.isPresent(); }
    juce::StringArray EmulatedPedalLink::listPorts() { return link.listPorts(); }
    void EmulatedPedalLink::close() { link.close(); }
    void EmulatedPedalLink::getDeviceName (juce::String& name) { link.getDeviceName (name); }
    bool EmulatedPedalLink::send (const juce::Array<juce::uint8>& bytes) { return link.send (bytes); }

    bool EmulatedPedalLink::sendAndReceive (const juce::Array<juce::uint8>& request, juce::Array<juce::uint8>& reply, int polls)
    {
        return link.sendAndReceive (request, reply, polls);
    }

    // Changes only the field a name asks for and leaves the rest of `config` as passed; an unknown
    // name returns false with `config` untouched and `present` true. For example, "wrong-revision"
    // sets the reported revision to newRevision − 1, so a good update still reports one below.
    bool EmulatedPedalLink::configFromName (const juce::String& name, PedalConfig& config, bool& present)
    {
        present = true;
        auto& faults = config.faults;

        if (name.isEmpty() || name == "healthy")
            return true;
        if (name == "absent")
            present = false;
        else if (name == "never-comes-back")
            faults.neverComesBack = true;
        else if (name == "silent-after-restart")
            faults.ignoresRevisionQuery = true;
        else if (name == "wrong-revision")
            faults.wrongRevision = config.newRevision - 1;
        else if (name == "short-reply")
            faults.shortRevisionReply = true;
        else if (name == "noisy")
            faults.noiseIntervalMs = 7, faults.noise = foreignNoise();
        else if (name == "late")
            config.appearAfterMs = 3000;
        else if (name == "pulled-mid-stream")
            config.vanishAfterData = 120;
        else if (name == "replugged")
            config.vanishAfterData = 120, config.backAfterMs = 3000;
        else
            return false;

        return true;
    }
}
