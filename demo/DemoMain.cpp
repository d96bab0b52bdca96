// flashwell-demo: the updater itself, with its MIDI link on an emulated pedal in real time,
// for trying an update without hardware. The shipped `flashwell` only ever uses the
// computer's MIDI ports.
//
//   FLASHWELL_DEMO_PEDAL   how the pedal behaves: healthy (default), absent, never-comes-back,
//                          silent-after-restart, wrong-revision, short-reply, noisy; or how
//                          its cable does: late (plugged in 3 s after the start),
//                          pulled-mid-stream (pulled after 120 update data messages),
//                          replugged (pulled there, back in boot mode 3 s later)
//   FLASHWELL_DEMO_REPORT  a file to write what the pedal received, at the end
//   FLASHWELL_DEMO_STREAM  a file to write the update stream the pedal received, byte for byte
//   FLASHWELL_DEMO_SCREENSHOT  a PNG file to draw the main window into, as it stands at the end

#include "app/Application.h"
#include "emulator/EmulatedPedalLink.h"
#include "emulator/PedalReport.h"

#include <cstdio>

namespace
{
    juce::String setting (const char* name)
    {
        return juce::SystemStats::getEnvironmentVariable (name, {});
    }

    class DemoApplication final : public Application
    {
    public:
        void shutdown() override
        {
            // First, so that the snapshot shows the window as drawn for the end of the run.
            Application::shutdown();

            if (pedalLink != nullptr)
                writeReport (*pedalLink);

            if (auto path = setting ("FLASHWELL_DEMO_SCREENSHOT"); path.isNotEmpty() && getMainWindow() != nullptr)
                saveSnapshot (*getMainWindow(), juce::File (path));
        }

    protected:
        std::unique_ptr<midi::MidiIf> createMidiLink() override
        {
            emulator::PedalConfig config;
            bool present = true;
            behaviour = setting ("FLASHWELL_DEMO_PEDAL");

            if (! emulator::EmulatedPedalLink::configFromName (behaviour, config, present))
            {
                std::fprintf (stderr, "flashwell-demo: unknown pedal behaviour \"%s\"; using a healthy pedal\n",
                              behaviour.toRawUTF8());
                behaviour = {};
            }

            if (behaviour.isEmpty())
                behaviour = "healthy";

            auto link = std::make_unique<emulator::EmulatedPedalLink> (config, present);
            pedalLink = link.get();
            return link;
        }

    private:
        static void saveSnapshot (juce::Component& window, const juce::File& file)
        {
            const auto image = window.createComponentSnapshot (window.getLocalBounds());
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }

        void writeReport (emulator::EmulatedPedalLink& link) const
        {
            auto* pedal = link.pedal();

            if (auto path = setting ("FLASHWELL_DEMO_STREAM"); path.isNotEmpty())
            {
                const auto stream = pedal != nullptr ? pedal->streamBytes() : juce::Array<juce::uint8>();
                juce::File (path).replaceWithData (stream.getRawDataPointer(), (size_t)stream.size());
            }

            if (auto path = setting ("FLASHWELL_DEMO_REPORT"); path.isNotEmpty())
            {
                auto report = pedal != nullptr ? emulator::PedalReport::of (*pedal, link.config()) : emulator::PedalReport();
                report.fault = behaviour;
                report.endedBy = "quit";
                report.writeTo (juce::File (path));
            }
        }

        emulator::EmulatedPedalLink* pedalLink = nullptr;
        juce::String behaviour;
    };
}

START_JUCE_APPLICATION (DemoApplication)
