#pragma once

#include "message/DownloaderInterface.h"
#include "message/RunLog.h"
#include "midi/Clock.h"
#include "midi/MidiIf.h"

#include <atomic>

namespace downloader
{
    /** Moves the firmware image into the pedal and reads back its revision.
        On the message thread it gathers the image's packages into a locked queue and, while
        no run is under way, watches the MIDI port lists; its worker thread looks for the
        pedal whenever they change, and for a run sends the packages at the pedal's pace,
        noticing a pulled cable, waits for the pedal to restart, finds it again and asks it
        for its revision. */
    class Downloader : public DownloaderInterface,
                       public juce::Thread,
                       private juce::Timer
    {
    public:
        /** The worker's states. */
        enum State : int
        {
            sendFirst = 0,
            waitAfterFirst = 1,
            sendRest = 2,
            findAgain = 3,
            verify = 4
        };

        Downloader (controller::ControllerIF* controller, midi::MidiIf* link, bool unattended,
                    midi::Clock& clock = midi::Clock::system());
        ~Downloader() override;

        /** On the message thread: starts the searches and gathers the image. */
        void processMessage (message::BaseMessage* message) override;

        /** The worker: one search for the pedal, or one transfer, from the first message to
            the pedal's revision. */
        void run() override;

        /** Looks at the port lists every `intervalMs` from the first search on, while no run is
            under way. Message thread; set before the model id arrives. */
        void watchPorts (int intervalMs);

        /** Unattended: a pedal in boot mode may take `seconds` to appear; after that the run
            fails. Set before the model id arrives. */
        void waitForPedal (int seconds);

        /** One look of the watch: when the ports changed since the last search, or no search
            has seen them since the last run, the pedal is looked for again on the worker.
            Nothing is looked for while a run gathers or sends. Message thread. */
        void checkPorts();

        /** How often the worker checks, while it sends, that the pedal's ports are still there. */
        static constexpr int presenceCheckMs = 500;

        /** A search for the restarted pedal is tried this often before the run fails. */
        static constexpr int restartSearches = 8;

        int getState() const { return state.load(); }

        /** Where an unattended run reports its stages; null for none. Set before the first
            message arrives; the worker writes to it too. */
        message::RunLog* runLog = nullptr;

    protected:
        /** Starts the worker thread; false when the system could not start one. */
        virtual bool startWorker();

    private:
        enum Job : int
        {
            searchJob = 0,
            transferJob = 1
        };

        // On the message thread.
        void onUpdateRequest();
        void onPackage (juce::uint32 index, juce::uint32 count, const juce::Array<juce::uint8>& package);
        void onModelId (juce::uint8 id);
        void startSearch();
        bool transferUnderWay() const;
        void timerCallback() override;
        void endPedalWaitIfDue();

        // On the worker.
        void searchForPedal();
        bool pedalStillThere (int sent, bool beforeLast = false);
        bool sendFirstPackage();
        bool waitAfterFirstPackage();
        bool sendNextPackage();
        bool findRestartedPedal();
        void runStates();

        void addRetryProgress();
        void queryRevision();
        void postProgress();
        void fail (const juce::String& reason);
        void log (const juce::String& text);
        void logStreamProgress (int sent);

        /** A wait of the worker; false when the worker is asked to exit meanwhile. */
        bool pause (int milliseconds);

        // Fixed at construction; read on both threads.
        midi::MidiIf* const link;
        const bool unattended;
        midi::Clock& clock;

        // Shared by the message thread and the worker.
        juce::Array<juce::Array<juce::uint8>, juce::CriticalSection> packageQueue; // its own lock
        std::atomic<int> state { sendFirst };                                      // set before the worker starts, then the worker's
        std::atomic<juce::uint8> modelId { 0 };                                    // written before the worker starts
        std::atomic<juce::uint32> packageCount { 0 };                              // written before the worker starts
        std::atomic<int> job { searchJob };                                        // written before the worker starts
        std::atomic<bool> bootPedalFound { false };                                // the worker's last search's, read once it ended

        // A search's answer is owed from its start until the worker posts it, under this lock,
        // so that an update request knows whether an answer is still to come.
        juce::CriticalSection answerLock;
        bool answerOwed = false;

        // The message thread's.
        bool collecting = false; // a package chain runs
        int watchInterval = 0;
        juce::StringArray listing;
        bool listingSearched = false; // a search has seen `listing`
        int pedalWaitSeconds = 0;
        double pedalDeadline = 0;
        bool pedalWaitOver = false;

        // The worker's.
        double lastPresenceCheck = 0;
        double progress = 0.0;
        juce::uint32 waitRounds = 0;
        int searches = 0;
        int tenthsShown = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Downloader)
    };
}
