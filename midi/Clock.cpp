#include "midi/Clock.h"

#include "midi/DeadlineWait.h"
#include "midi/FineTimer.h"

namespace midi
{
    namespace
    {
        /** Wakes the sleeping thread when it is asked to exit: signalThreadShouldExit() by
            itself only sets the flag, and the sleep would otherwise run its full length. */
        class ExitWaker final : public juce::Thread::Listener
        {
        public:
            explicit ExitWaker (juce::Thread& t) : thread (t) { thread.addListener (this); }
            ~ExitWaker() override { thread.removeListener (this); }

            void exitSignalSent() override { thread.notify(); }

        private:
            juce::Thread& thread;
        };

        /** What a juce::Thread waits with: its own event for the whole milliseconds, which
            the exit request wakes, and the system's finest timer for the rest. */
        class ThreadTimers final : public DeadlineWait::Timers
        {
        public:
            explicit ThreadTimers (juce::Thread& t) : thread (t), waker (t) {}

            double now() override { return juce::Time::getMillisecondCounterHiRes(); }
            bool shouldExit() override { return thread.threadShouldExit(); }
            void waitCoarsely (int milliseconds) override { thread.wait (milliseconds); }
            double coarseLatenessMs() override { return fine.coarseLatenessMs(); }
            void sleepFinely (double milliseconds) override { fine.sleep (milliseconds); }

        private:
            juce::Thread& thread;
            const ExitWaker waker;
            FineTimer fine;
        };

        class SystemClock final : public Clock
        {
        public:
            double now() override { return juce::Time::getMillisecondCounterHiRes(); }

            void sleep (int milliseconds) override { juce::Thread::sleep (milliseconds); }

            bool sleepUnlessExit (int milliseconds, juce::Thread& thread) override
            {
                const ExitWaker waker (thread);
                const double end = now() + milliseconds;

                // A wake-up left over from earlier only shortens one wait; the loop waits again.
                while (! thread.threadShouldExit())
                {
                    const double left = end - now();

                    if (left <= 0)
                        return true;

                    thread.wait (juce::jmax (1, (int)std::ceil (left)));
                }

                return false;
            }

            bool sleepUntilUnlessExit (double deadlineMs, juce::Thread& thread) override
            {
                ThreadTimers timers (thread);
                return onTime.waitUntil (deadlineMs, timers);
            }

        private:
            // Shared by every thread that waits: how late this machine's fine sleeps end.
            DeadlineWait onTime;
        };
    }

    bool Clock::sleepUntilUnlessExit (double deadlineMs, juce::Thread& thread)
    {
        if (thread.threadShouldExit())
            return false;

        for (double left = deadlineMs - now(); left > 0; left = deadlineMs - now())
            if (! sleepUnlessExit ((int)std::ceil (juce::jmin (left, 86400000.0)), thread))
                return false;

        return true;
    }

    Clock& Clock::system()
    {
        static SystemClock clock;
        return clock;
    }
}
