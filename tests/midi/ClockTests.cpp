// The real clock's interruptible sleep, in real time: the bounds are generous, since the
// machine may be busy; what matters is a sleep that ends at the request, or runs its length.

#include "midi/Clock.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
    /** Sleeps once through the system clock on a juce::Thread and records how it went. */
    class Sleeper final : public juce::Thread
    {
    public:
        explicit Sleeper (int ms) : juce::Thread ("Downloader"), length (ms) {}
        ~Sleeper() override { stopThread (10000); }

        void run() override
        {
            auto& clock = midi::Clock::system();
            const double start = clock.now();
            started = start;
            whole = clock.sleepUnlessExit (length, *this);
            took = clock.now() - start;
            ended = clock.now();
        }

        const int length;
        std::atomic<double> started { -1 }, took { -1 }, ended { -1 };
        std::atomic<bool> whole { false };
    };

    void waitUntilStarted (const Sleeper& s)
    {
        for (int i = 0; i < 5000 && s.started < 0; ++i)
            juce::Thread::sleep (1);
    }
}

TEST (SystemClock, AnInterruptibleSleepEndsAtTheRequestToExit)
{
    struct Case
    {
        const char* how;
        std::function<void (Sleeper&)> ask;
    };

    const std::vector<Case> cases {
        { "stopThread", [] (Sleeper& s) { EXPECT_TRUE (s.stopThread (2500)); } },
        // The flag alone wakes no one; the sleep must still notice it at once.
        { "signalThreadShouldExit alone", [] (Sleeper& s) { s.signalThreadShouldExit(); } },
    };

    for (auto& c : cases)
    {
        Sleeper s (5000);
        s.startThread();
        waitUntilStarted (s);
        juce::Thread::sleep (100);

        const double askedAt = midi::Clock::system().now();
        c.ask (s);
        ASSERT_TRUE (s.waitForThreadToExit (5000)) << c.how;

        EXPECT_FALSE (s.whole.load()) << c.how;
        EXPECT_LT (s.ended - askedAt, 50.0) << c.how << ": a few milliseconds, generously";
        EXPECT_LT (s.took.load(), 2000.0) << c.how;
    }
}

TEST (SystemClock, AnInterruptibleSleepOtherwiseLastsItsFullLength)
{
    // A stray wake-up of the thread's event (notify) is no request to exit.
    for (const bool nudged : { false, true })
    {
        Sleeper s (300);
        s.startThread();
        waitUntilStarted (s);

        if (nudged)
        {
            juce::Thread::sleep (50);
            s.notify();
        }

        ASSERT_TRUE (s.waitForThreadToExit (5000));
        EXPECT_TRUE (s.whole.load()) << (nudged ? "nudged" : "left alone");
        EXPECT_GE (s.took.load(), 300.0) << (nudged ? "nudged" : "left alone");
        EXPECT_LT (s.took.load(), 1300.0) << (nudged ? "nudged" : "left alone") << ": generous";
    }
}
