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

        /** On the message thread: finds the pedal and gathers the image. */
        void processMessage (message::BaseMessage* message) override;

        /** The worker: one transfer, from the first message to the pedal's revision. */
        void run() override;

        int getState() const { return state.load(); }

        /** Where an unattended run reports its stages; null for none. Set before the first
            message arrives; the worker writes to it too. */
        message::RunLog* runLog = nullptr;

    protected:
        /** Starts the worker thread; false when the system could not start one. */
        virtual bool startWorker();

    private:
        // On the message thread.
        void onUpdateRequest();
        void onPackage (juce::uint32 index, juce::uint32 count, const juce::Array<juce::uint8>& package);
        void onModelId (juce::uint8 id);
        void findPedal();

        // On the worker.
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

        // Fixed at construction; read on both threads.
        midi::MidiIf* const link;
        const bool unattended;
        midi::Clock& clock;

        // Shared by the message thread and the worker.
        juce::Array<juce::Array<juce::uint8>, juce::CriticalSection> packageQueue; // its own lock
        std::atomic<int> state { sendFirst };                                      // set before the worker starts, then the worker's
        std::atomic<juce::uint8> modelId { 0 };                                    // written before the worker starts
        std::atomic<juce::uint32> packageCount { 0 };                              // written before the worker starts

        // The message thread's.
        bool collecting = false; // a package chain runs

        // The worker's.
        double progress = 0.0;
        juce::uint32 waitRounds = 0;
        int searches = 0;
        int tenthsShown = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Downloader)
    };
}
