#include "midi/Clock.h"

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
        };
    }

    Clock& Clock::system()
    {
        static SystemClock clock;
        return clock;
    }
}
