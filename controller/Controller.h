#pragma once

#include "message/ControllerIF.h"
#include "message/DownloaderInterface.h"
#include "message/ModelInterface.h"
#include "message/RunLog.h"
#include "message/ViewInterface.h"

#include <functional>

namespace controller
{
    /** The hub: routes every message between the model, the downloader and the view, keeps
        the two firmware revisions, decides the outcome and, unattended, starts and ends the run.
        Each run has one verdict: whatever reaches it first, the verdict or the close, decides,
        and nothing after it changes the exit code, the window or the log. */
    class Controller : public ControllerIF
    {
    public:
        Controller();
        ~Controller() override = default;

        /** Posts the start-up requests; `interactive` is 1 for the window mode, 0 unattended. */
        void start (int interactive);

        int getResult() override;
        void processMessage (message::BaseMessage* message) override;

        /** A close asked for from outside the window (a signal); message thread only. It ends
            the program as the close button does, and `reason` says why in the Result line when
            the run had no verdict yet. */
        void requestClose (const juce::String& reason);

        // Peers, set by the application after construction; not owned.
        view::ViewInterface* view = nullptr;
        model::ModelInterface* model = nullptr;
        downloader::DownloaderInterface* downloader = nullptr;

        /** Where an unattended run reports its stages and its verdict; null for none. */
        message::RunLog* runLog = nullptr;

        /** Unattended: how long a pedal in boot mode may take to appear (the downloader's watch
            ends the wait); 0 decides at the first search. Set before start(). */
        int pedalWaitSeconds = 0;

        /** Asks the application to quit; tests replace it so that their own loop keeps running. */
        std::function<void()> requestQuit;

        /** Keeps the computer awake (true) from the first message to the verdict; tests
            replace it to watch the calls. */
        std::function<void (bool)> keepAwake;

    private:
        void onUpdateRequest();
        void onPackage (message::BaseMessage* message);
        void onDeviceFound (const juce::String& name);
        void onRevision (int revision, int source);
        void onDeviceNotFound();

        /** The run's verdict, once: the log's Result line, the exit code, the window's status
            (unless `showInWindow` is false) and, unattended, the end of the program. */
        void conclude (bool failed, const juce::String& reason, bool showInWindow = true);
        void waitForPedal();
        void showUpdateButton();
        void setAwake (bool awake);
        void log (const juce::String& text);
        void logResult (bool failed, const juce::String& reason);

        int deviceRevision = -1;
        int imageRevision = -1;
        int interactive = 1;
        int result = 0;

        bool bootPedalShown = false;        // the last search found a pedal in boot mode
        bool searchingBeforeUpdate = false; // an update request waits for the search it began with
        bool runOpen = false;               // an update was asked for and has no verdict yet
        bool streaming = false;             // packages go to the pedal; until the verdict
        bool updateStarted = false;         // unattended: the one run was decided on
        bool waitLogged = false;
        bool verdictReached = false;
        bool closed = false;
        bool closeSent = false;
        bool awake = false;

        JUCE_DECLARE_NON_COPYABLE (Controller)
    };
}
