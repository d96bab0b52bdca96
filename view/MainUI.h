#pragma once

#include "message/ViewInterface.h"
#include "view/HelpWindow.h"
#include "view/RepaintGuard.h"
#include "view/Updater.h"

namespace view
{
    /** "Firmware Updater", the main window and the view the controller talks to. It opens the
        help window itself and passes every other message on to the update panel. Closing it
        only asks the controller to end the program. */
    class MainUI final : public ViewInterface,
                         public juce::DocumentWindow
    {
    public:
        explicit MainUI (controller::ControllerIF* controllerToReportTo);
        ~MainUI() override;

        void processMessage (message::BaseMessage* message) override;
        void closeButtonPressed() override;
        void resized() override;
        bool keyPressed (const juce::KeyPress& key) override;

        /** Replaces where the panel's announcements go (JUCE's, by default). */
        void setAnnouncer (std::unique_ptr<Announcer> announcer);

        /** Draws the window as it stands and brings it to the front. Once the quit has been
            asked for, JUCE no longer paints by itself, yet an unattended run's verdict arrives
            just then; called through the pause before the end, this shows it. */
        void drawNow();

        // Read-only views, for checks from outside.
        const Updater& getUpdater() const { return *updater; }
        const HelpWindow* getHelpWindow() const { return helpWindow.get(); }

    private:
        std::unique_ptr<Updater> updater;
        std::unique_ptr<HelpWindow> helpWindow;
        RepaintGuard repaintGuard { *this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainUI)
    };
}
