// The real clock's interruptible sleep, in real time: the bounds are generous, since the
// machine may be busy; what matters is a sleep that ends at the request, or runs its length.
// The wait until a deadline, step by step, on scripted timers: it never ends before the
// deadline, whatever the clock and the wake-ups do.

#include "midi/Clock.h"
#include "midi/DeadlineWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace
{
    /** Sleeps once through the system clock on a juce::Thread and records how it went. */
    class Sleeper final : public juce::Thread
    {
    public:
        Sleeper (int ms, bool toDeadline) : juce::Thread ("Downloader"), length (ms), untilDeadline (toDeadline) {}
        ~Sleeper() override { stopThread (10000); }

        void run() override
        {
            auto& clock = midi::Clock::system();
            const double start = clock.now();
            started = start;
            whole = untilDeadline ? clock.sleepUntilUnlessExit (start + length, *this) : clock.sleepUnlessExit (length, *this);
            took = clock.now() - start;
            ended = clock.now();
        }

        const int length;
        const bool untilDeadline;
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
        for (const bool toDeadline : { false, true })
        {
            const auto what = juce::String (c.how) + (toDeadline ? ", until a deadline" : ", for a length");
            Sleeper s (5000, toDeadline);
            s.startThread();
            waitUntilStarted (s);
            juce::Thread::sleep (100);

            const double askedAt = midi::Clock::system().now();
            c.ask (s);
            ASSERT_TRUE (s.waitForThreadToExit (5000)) << what;

            EXPECT_FALSE (s.whole.load()) << what;
            EXPECT_LT (s.ended - askedAt, 50.0) << what << ": a few milliseconds, generously";
            EXPECT_LT (s.took.load(), 2000.0) << what;
        }
    }
}

TEST (SystemClock, AnInterruptibleSleepOtherwiseLastsItsFullLength)
{
    // A stray wake-up of the thread's event (notify) is no request to exit.
    for (const bool toDeadline : { false, true })
    {
        for (const bool nudged : { false, true })
        {
            const auto what = juce::String (nudged ? "nudged" : "left alone") + (toDeadline ? ", until a deadline" : ", for a length");
            Sleeper s (300, toDeadline);
            s.startThread();
            waitUntilStarted (s);

            if (nudged)
            {
                juce::Thread::sleep (50);
                s.notify();
            }

            ASSERT_TRUE (s.waitForThreadToExit (5000));
            EXPECT_TRUE (s.whole.load()) << what;
            EXPECT_GE (s.took.load(), 300.0) << what;
            EXPECT_LT (s.took.load(), 1300.0) << what << ": generous";
        }
    }
}

TEST (SystemClock, AWaitUntilADeadlineNeverEndsBeforeIt)
{
    // Deadlines at odd fractions of a millisecond, some already past, while another thread
    // wakes the waiting one again and again.
    class Waiter final : public juce::Thread
    {
    public:
        Waiter() : juce::Thread ("Downloader") {}
        ~Waiter() override { stopThread (10000); }

        void run() override
        {
            auto& clock = midi::Clock::system();

            for (int i = 0; i < 120; ++i)
            {
                const double offsets[] = { -1.0, 0.0, 0.05, 0.37, 1.0, 1.61, 2.999, 7.25 };
                const double deadline = clock.now() + offsets[i % 8];
                const bool whole = clock.sleepUntilUnlessExit (deadline, *this);
                const double early = deadline - clock.now();

                if (! whole)
                    ++cutShort;

                if (early > 0)
                    ++endedEarly;

                worstEarly = juce::jmax (worstEarly.load(), early);
            }
        }

        std::atomic<int> cutShort { 0 }, endedEarly { 0 };
        std::atomic<double> worstEarly { -1.0e9 };
    };

    Waiter w;
    w.startThread();

    for (int i = 0; i < 20000 && w.isThreadRunning(); ++i)
    {
        w.notify();
        juce::Thread::sleep (1);
    }

    ASSERT_TRUE (w.waitForThreadToExit (10000));
    EXPECT_EQ (w.endedEarly.load(), 0) << "the earliest end was " << w.worstEarly.load() << " ms before its deadline";
    EXPECT_EQ (w.cutShort.load(), 0) << "a stray wake-up is no request to exit";
}

namespace
{
    /** Time that moves only as the wait uses it: each look at the clock takes a microsecond,
        a coarse or fine wait as long as its case says; the clock may jump at a given look and
        the thread be asked to exit from one. Every wait is recorded with its start. */
    class ScriptedTimers final : public midi::DeadlineWait::Timers
    {
    public:
        double now() override
        {
            ++looks;

            if (auto jump = jumps.find (looks); jump != jumps.end())
                t += jump->second;

            t += 0.001;
            return t;
        }

        bool shouldExit() override { return exitWhen && exitWhen (*this); }

        void waitCoarsely (int milliseconds) override
        {
            waits.push_back ({ 'c', t, (double)milliseconds });
            t += coarseTakes (milliseconds);
        }

        double coarseLatenessMs() override { return coarseLateness; }

        void sleepFinely (double milliseconds) override
        {
            waits.push_back ({ 'f', t, milliseconds });
            t += fineTakes (milliseconds);
        }

        struct Wait
        {
            char kind; // 'c'oarse or 'f'ine
            double start, asked;
        };

        double t = 0;
        int looks = 0;
        double coarseLateness = 1.0;
        std::function<double (int)> coarseTakes = [] (int ms) { return (double)ms; };
        std::function<double (double)> fineTakes = [] (double ms) { return ms; };
        std::map<int, double> jumps;                          // look number: how far the clock jumps then
        std::function<bool (const ScriptedTimers&)> exitWhen; // from when the thread is asked to exit
        std::vector<Wait> waits;
    };
}

TEST (DeadlineWait, NeverEndsBeforeTheDeadlineWhateverTheClockAndTheWakeUps)
{
    struct Case
    {
        const char* what;
        std::function<void (ScriptedTimers&)> setUp;
        double lateAtMost; // how far past the deadline it may end, by the clock
    };

    const double deadline = 40.25;

    const std::vector<Case> cases {
        { "timers that keep time", [] (ScriptedTimers&) {}, 0.002 },
        { "coarse waits woken early, again and again", [] (ScriptedTimers& s) { s.coarseTakes = [] (int ms) { return ms / 4.0; }; }, 0.002 },
        { "coarse waits that end as late as the system allows", [] (ScriptedTimers& s) { s.coarseTakes = [] (int ms) { return ms + 1.0; }; }, 0.002 },
        { "fine sleeps that end at once (a signal)", [] (ScriptedTimers& s) { s.fineTakes = [] (double) { return 0.0; }; }, 0.002 },
        { "fine sleeps that end halfway", [] (ScriptedTimers& s) { s.fineTakes = [] (double ms) { return ms / 2; }; }, 0.002 },
        { "the clock jumps back 5 ms during the coarse part", [] (ScriptedTimers& s) { s.jumps[2] = -5.0; }, 0.002 },
        { "the clock jumps back 5 ms during the spin", [] (ScriptedTimers& s) { s.jumps[8] = -5.0; }, 0.002 },
        { "the clock jumps past the deadline", [] (ScriptedTimers& s) { s.jumps[2] = 100.0; }, 100.0 },
    };

    for (auto& c : cases)
    {
        midi::DeadlineWait wait;
        ScriptedTimers s;
        c.setUp (s);

        EXPECT_TRUE (wait.waitUntil (deadline, s)) << c.what;
        EXPECT_GE (s.t, deadline) << c.what << ": the clock's last reading, when the wait ended";
        EXPECT_LE (s.t - deadline, c.lateAtMost) << c.what;

        // A coarse wait that ran its full length and lateness still leaves the end to the
        // finer steps.
        for (auto& w : s.waits)
        {
            if (w.kind != 'c')
                continue;

            EXPECT_LE (w.start + w.asked + s.coarseLateness, deadline) << c.what;
        }
    }
}

TEST (DeadlineWait, SpinsOnlyTheLastFractionAndLearnsHowLateFineSleepsEnd)
{
    // Waits in a row, 40 ms each, their fine sleeps overshooting as the case says. The spin
    // must come down to what they overshoot, or every wait burns CPU for nothing; it must not
    // follow a stall of the machine (20 ms, now and then), which no spin would have saved; and
    // no wait ends before its deadline.
    struct Case
    {
        const char* what;
        std::function<double (int)> overshoot; // of the fine sleeps of the i-th wait
        double spinAtLeast, spinAtMost;        // what it has learnt after 200 waits
        double lateAtMost;                     // how far past its deadline any of the last 100 ended
        double usualOvershoot;
    };

    const std::vector<Case> cases {
        { "0.3 ms each", [] (int) { return 0.3; }, 0.28, 0.37, 0.015, 0.3 },
        { "0.05 ms each", [] (int) { return 0.05; }, 0.045, 0.062, 0.005, 0.05 },
        { "0.05 ms, and a 20 ms stall every tenth", [] (int i) { return i % 10 == 9 ? 20.0 : 0.05; }, 0.045, 0.1, 20.0, 0.05 },
        { "1 ms each (timers of whole milliseconds)", [] (int) { return 1.0; }, 0.95, 1.25, 0.05, 1.0 },
    };

    for (auto& c : cases)
    {
        midi::DeadlineWait wait;
        double longestSpin = 0, latestEnd = 0, spun = 0;

        for (int i = 0; i < 200; ++i)
        {
            ScriptedTimers s;
            const double overshoot = c.overshoot (i);
            s.fineTakes = [overshoot] (double ms) { return ms + overshoot; };
            ASSERT_TRUE (wait.waitUntil (40.0, s)) << c.what;
            EXPECT_GE (s.t, 40.0) << c.what << ", wait " << i;

            ASSERT_FALSE (s.waits.empty());
            const auto& last = s.waits.back();
            ASSERT_EQ (last.kind, 'f') << c.what << ": the end is spun after a fine sleep";
            const double spin = juce::jmax (0.0, s.t - (last.start + last.asked + overshoot));
            longestSpin = juce::jmax (longestSpin, spin);

            if (i >= 100)
            {
                latestEnd = juce::jmax (latestEnd, s.t - 40.0);
                spun += spin;
            }
        }

        EXPECT_LE (longestSpin, midi::DeadlineWait::initialSpinMs + 0.01) << c.what;
        EXPECT_GE (wait.spinMs(), c.spinAtLeast) << c.what;
        EXPECT_LE (wait.spinMs(), c.spinAtMost) << c.what;
        EXPECT_LE (latestEnd, c.lateAtMost) << c.what;
        EXPECT_LT (spun / 100, 0.01 + c.usualOvershoot / 8) << c.what << ": the spin's mean length, late in the run";
    }
}

TEST (DeadlineWait, EndsAtOnceWhenTheThreadIsAskedToExit)
{
    struct Case
    {
        const char* what;
        std::function<bool (const ScriptedTimers&)> exitWhen;
        size_t waits;
    };

    const std::vector<Case> cases {
        { "before it begins", [] (auto&) { return true; }, 0 },
        { "during a coarse wait", [] (auto& s) { return s.waits.size() >= 1; }, 1 },
        { "during a fine sleep", [] (auto& s) { return s.waits.size() >= 2; }, 2 },
        { "during the spin", [] (auto& s) { return s.t >= 39.9; }, 2 },
    };

    for (auto& c : cases)
    {
        midi::DeadlineWait wait;
        ScriptedTimers s;
        s.exitWhen = c.exitWhen;

        EXPECT_FALSE (wait.waitUntil (40.0, s)) << c.what;
        EXPECT_EQ (s.waits.size(), c.waits) << c.what << ": no wait after the request";
        EXPECT_LT (s.t, 40.0) << c.what;
    }
}
