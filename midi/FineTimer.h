#pragma once

namespace midi
{
    /** The finest timer the system has, held by one waiting thread for the length of one wait
        (DeadlineWait): made, used and destroyed on that thread. One source file per platform,
        in native/, chosen by the build. */
    class FineTimer final
    {
    public:
        FineTimer();
        ~FineTimer();

        /** How late an ordinary wait of whole milliseconds (juce::Thread::wait) may end on this
            system while this object lives. */
        double coarseLatenessMs() const;

        /** Sleeps about `milliseconds`, a few at most; may end a little early or late. */
        void sleep (double milliseconds);

    private:
        void* handle = nullptr;  // the timer, where the platform has one to hold
        unsigned long saved = 0; // what the wait took from the thread and gives back: its timer slack, or the timer period

        FineTimer (const FineTimer&) = delete;
        FineTimer& operator= (const FineTimer&) = delete;
    };
}
