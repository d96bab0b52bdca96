#pragma once

#include "message/DownloaderInterface.h"
#include "message/RunLog.h"
#include "midi/Clock.h"
#include "midi/MidiIf.h"

#include <atomic>

namespace downloader
{
    /** Moves the firmware image into the pedal and reads back its revision.
        On the message thread it finds the pedal and gathers the image's packages into a
        locked queue; its worker thread then sends them at the pedal's pace, waits for the
        pedal to restart, finds it again and asks it for its revision. */
    class Downloader : public DownloaderInterface,
                       public juce::Thread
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

        void processMessage (message::BaseMessage* message) override;
        void run() override;

        int getState() const { return state.load(); }

        /** Where an unattended run reports its stages; null for none. Set before the first
            message arrives; the worker writes to it too. */
        message::RunLog* runLog = nullptr;

    protected:
        /** Starts the worker thread; false when the system could not start one. */
        virtual bool startWorker();

    private:
        void onUpdateRequest();
        void onPackage (juce::uint32 index, juce::uint32 count, const juce::Array<juce::uint8>& package);
        void onModelId (juce::uint8 id);
        void findPedal();

        bool sendFirstPackage();
        void waitAfterFirstPackage();
        bool sendNextPackage();
        bool findRestartedPedal();
        void runStates();

        bool addRetryProgress();
        void queryRevision();
        void postProgress();
        void fail (const juce::String& reason);
        void log (const juce::String& text);
        void logStreamProgress (int sent);

        /** A wait of the worker; false when the worker is asked to exit meanwhile. */
        bool pause (int milliseconds);

        juce::Array<juce::Array<juce::uint8>, juce::CriticalSection> packageQueue;
        std::atomic<int> state { sendFirst };
        bool collecting = false; // a package chain runs; message thread only
        std::atomic<juce::uint8> modelId { 0 };
        std::atomic<juce::uint32> packageCount { 0 };
        midi::MidiIf* const link;
        double progress = 0.0;
        juce::uint32 waitRounds = 0;
        int searches = 0;    // worker only
        int tenthsShown = 0; // worker only
        const bool unattended;
        midi::Clock& clock;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Downloader)
    };
}
