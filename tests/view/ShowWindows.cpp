// show_windows main|help [SCALE]: opens the main window in the state it has after a successful
// update or, with "help", the help window too, and keeps them up until it is ended; for
// screenshots. SCALE (1 by default) draws everything larger, as a display set to 200 % does.
#include "message/Messages.h"
#include "support/MessagePump.h"
#include "view/MainUI.h"

namespace
{
    // The help window shows this text when the first argument is "help".
    const char* const helpText =
        "Firmware Update Procedure. \nThe procedure requires a PC or Mac with a standard USB Interface and a 9V/100mA DC power supply. \n\n"
        "Do following steps before you start the firmware update application on your PC or Mac: \n 1. Unplug all cables from the pedal. \n"
        " 2. Remove the battery. \n 3. Connect the pedal to a PC or Mac with the USB cable. \n 4. Press and hold the footswitch on the pedal. \n"
        " 5. Insert a DC plug with 9V/100mA power supply. \n 6. Check that the LED on the pedal turns on with green light. \n 7. Release the footswitch. \n\n"
        "Now your PC or Mac will recognize the pedal which is ready to receive a new firmware: \n 8. Launch the firmware update application. \n"
        " 9. (STEP1) Select the pedal in the combo box (see note). \n10. (STEP2) Press the update button when it turns green. \n"
        "11. Wait for the progress bar to reach 100% and for the pedal to automatically restart. \n\n"
        "Note: You should select \"USB Audio Device\", if you use Windows XP.\n\n\nTrouble Shooting:\n - Please quit any MIDI related application on your PC or Mac.\n";

    // JUCE runs initialise once at start-up, which builds the window and fills it. shutdown
    // destroys the window before the application ends.
    class ShowWindows final : public juce::JUCEApplicationBase
    {
    public:
        const juce::String getApplicationName() override { return "Flashwell window showcase"; }
        const juce::String getApplicationVersion() override { return "0"; }
        // Several copies may run at once, for example one showcase at each scale.
        bool moreThanOneInstanceAllowed() override { return true; }

        void initialise (const juce::String& commandLine) override
        {
            using namespace message;

            // words[0] is the mode and words[1] the optional scale. Tokens are split on
            // whitespace.
            const auto words = juce::StringArray::fromTokens (commandLine, false);

            // A missing or non-numeric scale reads as 0 and is ignored, leaving scale 1. The scale
            // is set before the window is made.
            if (words.size() > 1 && words[1].getFloatValue() > 0.0f)
                juce::Desktop::getInstance().setGlobalScaleFactor (words[1].getFloatValue());

            // The messages leave the window as a successful run would: product line, boot pedal,
            // full bar, update enabled, then the success verdict.
            window = std::make_unique<view::MainUI> (&controller);
            window->sendMessage (new ProductInfoResponse ("This software updater will update your Bramblet firmware to version 1.0.01 - R739"));
            window->sendMessage (new DeviceFound ("Bramblet boot"));
            window->sendMessage (new ProgressUpdate (1.0));
            window->sendMessage (new UpdateButtonEnable());
            window->sendMessage (new TextMessage ("Firmware upgrade successful"));

            // With no arguments, words[0] is an empty string, so only the main window opens.
            if (words[0] == "help")
                window->sendMessage (new HelpResponse (helpText));
        }

        // The window is destroyed here, while the message loop still exists.
        void shutdown() override { window.reset(); }
        void anotherInstanceStarted (const juce::String&) override {}
        // Quitting when the system asks lets closing or interrupting the program end it.
        void systemRequestedQuit() override { quit(); }
        void suspended() override {}
        void resumed() override {}
        void unhandledException (const std::exception*, const juce::String&, int) override {}

    private:
        // The window's buttons report to this recording controller, so pressing them changes
        // nothing on screen.
        testsupport::RecordingController controller;
        std::unique_ptr<view::MainUI> window;
    };
}

START_JUCE_APPLICATION (ShowWindows)
