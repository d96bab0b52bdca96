// The names the pedal's ports can bear on each platform, from its own name to what the program
// lists: the search pairs them, the window shows them, and a pedal in boot mode is seen as one
// wherever "boot" survives the platform's naming.
#include "controller/Controller.h"
#include "message/Messages.h"
#include "midi/Midi.h"
#include "support/MessagePump.h"
#include "view/ViewFixture.h"
#include "virtualmidi/TestRig.h"

#include <gtest/gtest.h>

using namespace testrig;
using namespace message;
using Sides = virtualmidi::VirtualMidiBus::Sides;

namespace
{
    constexpr int model = 0x1A;

    /** How a platform turns a device's port into the name the program lists. */
    enum class Platform
    {
        linuxAlsa, // JUCE lists the ALSA port's own name
        wine,      // Wine names a sequencer port "client - port" when that fits in 31
                   // characters, by the port's name alone otherwise
        windows    // the device's name, cut to 31 characters (MAXPNAMELEN with its NUL)
    };

    const char* nameOf (Platform p)
    {
        return p == Platform::linuxAlsa ? "Linux" : (p == Platform::wine ? "Wine" : "Windows");
    }

    /** A device as the platform sees it: a sequencer client and its port (Linux, Wine), or a
        USB device's name (Windows: `port`). */
    struct Device
    {
        juce::String client, port;
        Sides sides = Sides::duplex;
        bool isPedal = false;
    };

    juce::String platformName (Platform p, const Device& d)
    {
        switch (p)
        {
            case Platform::linuxAlsa:
                return d.port;
            case Platform::wine:
            {
                const auto full = d.client + " - " + d.port;
                return full.length() <= 31 ? full : d.port.substring (0, 31);
            }
            case Platform::windows:
                return d.port.substring (0, 31);
        }

        return {};
    }

    bool hasInput (const Device& d) { return d.sides != Sides::outputOnly; }
    bool hasOutput (const Device& d) { return d.sides != Sides::inputOnly; }

    /** The names of one side's list, in the order listed. JUCE's Windows code then numbers
        equal names within each list: the second "X" becomes "X-2", the third "X-3". */
    juce::StringArray listed (Platform p, const std::vector<Device>& devices, bool inputs)
    {
        juce::StringArray names;

        for (const auto& d : devices)
            if (inputs ? hasInput (d) : hasOutput (d))
                names.add (platformName (p, d));

        if (p != Platform::linuxAlsa)
            names.appendNumbersToDuplicates (false, false, juce::CharPointer_UTF8 ("-"), juce::CharPointer_UTF8 (""));

        return names;
    }

    /** The devices on a bus, each side an endpoint of its own under the name its list gives
        it; the pedal answers the identify request on its own input. */
    struct NamedPorts : Rig
    {
        NamedPorts (Platform p, const std::vector<Device>& devices)
        {
            const auto ins = listed (p, devices, true);
            const auto outs = listed (p, devices, false);
            int in = 0, out = 0, pedalIn = -1, pedalOut = -1;

            for (const auto& d : devices)
            {
                if (hasInput (d))
                {
                    const auto e = bus.addEndpoint (ins[in++], Sides::inputOnly);
                    if (d.isPedal)
                        pedalIn = e;
                }

                if (hasOutput (d))
                {
                    const auto e = bus.addEndpoint (outs[out++], Sides::outputOnly);
                    if (d.isPedal)
                        pedalOut = e;
                }
            }

            if (pedalIn >= 0 && pedalOut >= 0)
            {
                bus.setReceiver (pedalOut, [this, pedalIn] (const juce::MidiMessage& m) {
                    if (hex (m) == "F0 00 4B 6E 00 1A 00 F7")
                        bus.sendFromDevice (pedalIn, testrig::message (bytes ("F0 00 4B 6E 00 1A 01 F7")));
                });
            }
        }

        /** The name of the pair the search found; empty when it found none. */
        juce::String search()
        {
            juce::String name;

            if (link.findDevice (model))
                link.getDeviceName (name);

            link.close();
            return name;
        }

        midi::Midi link { bus, clock };
    };

    /** An interactive controller between recording peers. */
    struct Hub
    {
        Hub()
        {
            c.view = &view;
            c.model = &model;
            c.downloader = &downloader;
            c.requestQuit = [] {};
            c.start (1);
            testsupport::drain();
        }

        /** Whether a pedal found under `name` may be updated: the update button's state. */
        bool enablesUpdateFor (const juce::String& name)
        {
            c.sendMessage (new DeviceFound (name));
            testsupport::drain();
            return view.received.back().type == MessageType::updateButtonEnable;
        }

        testsupport::Recorder<view::ViewInterface> view { nullptr };
        testsupport::Recorder<model::ModelInterface> model { nullptr };
        testsupport::Recorder<downloader::DownloaderInterface> downloader { nullptr };
        controller::Controller c;
    };

    Device pedal (juce::String client, juce::String port) { return { client, port, Sides::duplex, true }; }
    Device other (juce::String client, juce::String port, Sides sides = Sides::duplex) { return { client, port, sides, false }; }

    const Device midiThrough = other ("Midi Through", "Midi Through Port-0");

    struct Row
    {
        const char* what;
        Platform platform;
        std::vector<Device> devices;
        const char* shown; // the name the search finds the pedal under
        bool boot;         // whether it is seen in boot mode
    };

    const std::vector<Row> rows {
        // The emulated pedal, flashwell-pedal, on the real sequencer, and a pedal of its own name.
        { "the pedal in boot mode", Platform::linuxAlsa, { midiThrough, pedal ("Bramblet", "Bramblet boot") }, "Bramblet boot", true },
        { "the restarted pedal", Platform::linuxAlsa, { pedal ("Bramblet", "Bramblet") }, "Bramblet", false },
        // flashwell-pedal's client name makes the longest name Wine still gives whole: 31.
        { "the emulated pedal in boot mode", Platform::wine, { midiThrough, pedal ("flashwell-pedal", "Bramblet boot") }, "flashwell-pedal - Bramblet boot", true },
        { "the emulated pedal restarted", Platform::wine, { pedal ("flashwell-pedal", "Bramblet") }, "flashwell-pedal - Bramblet", false },
        { "a pedal whose client is \"Bramblet\"", Platform::wine, { midiThrough, pedal ("Bramblet", "Bramblet boot") }, "Bramblet - Bramblet boot", true },
        { "a client one letter longer: the port alone", Platform::wine, { pedal ("flashwell-pedal2", "Bramblet boot") }, "Bramblet boot", true },
        { "a client whose name leaves no room: the port alone", Platform::wine, { pedal ("Oxbay Bramblet Guitar Pedal", "Bramblet boot") }, "Bramblet boot", true },
        // Two equal names: JUCE's Windows code numbers the second, Linux lists both as they are.
        { "a silent namesake first", Platform::linuxAlsa, { other ("Other", "Bramblet boot"), pedal ("Bramblet", "Bramblet boot") }, "Bramblet boot", true },
        { "a silent namesake first: the pedal is the \"-2\"", Platform::wine, { other ("Bramblet", "Bramblet boot"), pedal ("Bramblet", "Bramblet boot") }, "Bramblet - Bramblet boot-2", true },
        { "a silent namesake first: the pedal is the \"-2\"", Platform::windows, { other ("", "Bramblet boot"), pedal ("", "Bramblet boot") }, "Bramblet boot-2", true },
        { "the pedal before a silent namesake", Platform::windows, { pedal ("", "Bramblet boot"), other ("", "Bramblet boot") }, "Bramblet boot", true },
        // Windows names a second device of the same kind "2- NAME".
        { "the second of two pedals as Windows names it", Platform::windows, { other ("", "Bramblet boot"), pedal ("", "2- Bramblet boot") }, "2- Bramblet boot", true },
        // 31 characters: "boot" within them survives, beyond them it is lost.
        { "a long name, \"boot\" within 31 characters", Platform::windows, { pedal ("", "Bramblet boot (Oxbay Guitar Pedal)") }, "Bramblet boot (Oxbay Guitar Ped", true },
        { "a long name, \"boot\" beyond 31 characters", Platform::windows, { pedal ("", "Oxbay Bramblet Guitar Pedal (boot)") }, "Oxbay Bramblet Guitar Pedal (bo", false },
        { "two long names equal in their first 31 characters: the second is the \"-2\"", Platform::windows, { other ("", "Bramblet boot - Oxbay Guitar Pedal 1"), pedal ("", "Bramblet boot - Oxbay Guitar Pedal 2") }, "Bramblet boot - Oxbay Guitar Pe-2", true },
        // Any letter case.
        { "capitals", Platform::windows, { pedal ("", "BRAMBLET BOOT") }, "BRAMBLET BOOT", true },
        { "mixed case", Platform::wine, { pedal ("bramblet", "Bramblet Boot") }, "bramblet - Bramblet Boot", true },
    };
}

using PortNames = viewtest::MainWindowTest;

TEST_F (PortNames, EachPlatformsNameOfThePedalIsPairedShownAndJudgedForBootMode)
{
    for (const auto& row : rows)
    {
        const auto where = juce::String (nameOf (row.platform)) + ", " + row.what;

        NamedPorts ports (row.platform, row.devices);
        EXPECT_EQ (ports.search(), row.shown) << where;

        deliver (new DeviceFound (row.shown));
        EXPECT_EQ (panel().getDeviceLabel().getText(), juce::String ("Device: ") + row.shown) << where;
        EXPECT_EQ (panel().getStatusLabel().getText() == "Status: Device is not in boot mode", ! row.boot) << where;
        deliver (new TextMessage ("")); // the status line back to empty for the next row

        Hub hub;
        EXPECT_EQ (hub.enablesUpdateFor (row.shown), row.boot) << where;
    }
}

// A name JUCE's Windows code numbers on one side only: a device of another kind that shows only
// an input named like the pedal, listed first. The inputs list "Bramblet boot" (the other
// device) and "Bramblet boot-2" (the pedal), the outputs only "Bramblet boot" (the pedal): the
// only equal-named pair joins the other device's input to the pedal's output, the pedal's
// answer arrives on an input that is not open, and the pedal is never found.
TEST (PortNamesOnWindows, APedalBehindAnInputOnlyNamesakeIsFound)
{
    NamedPorts ports (Platform::windows, { other ("", "Bramblet boot", Sides::inputOnly), pedal ("", "Bramblet boot") });
    EXPECT_EQ (ports.search(), "Bramblet boot-2");
}
