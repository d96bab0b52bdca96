/*
 * Tests the virtual clock and the real-time scheduler. A sleep on the clock runs every event due
 * within it in time order, with the clock reading each event's time and the settle hook called
 * after each event and once more as the sleep ends. The clock also keeps a timeline of sleeps:
 * start, length, deadline and the sleeping thread's name. The exit-aware sleeps stop at the event
 * that asks their thread to exit. The real-time scheduler runs due events on its own thread and
 * drops the rest when destroyed.
 */
#include "virtualmidi/RealTimeScheduler.h"
#include "virtualmidi/VirtualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <tuple>

using virtualmidi::VirtualClock;

namespace
{
    /** What ran, and when the clock said it was. */
    struct Log
    {
        // Locked because entries may arrive from worker threads or the scheduler's thread; each
        // entry reads as "name@time".
        void add (const juce::String& what, double at)
        {
            const std::lock_guard<std::mutex> l (lock);
            entries.add (what + "@" + juce::String (at));
        }

        juce::String text() const
        {
            const std::lock_guard<std::mutex> l (lock);
            return entries.joinIntoString (" ");
        }

        // Mutable so that the const text() can lock it too.
        mutable std::mutex lock;
        juce::StringArray entries;
    };

    // A juce::Thread running a given body, so the timeline can show its name; the destructor waits
    // up to five seconds for it to stop.
    class NamedThread final : public juce::Thread
    {
    public:
        NamedThread (const juce::String& name, std::function<void()> body) : juce::Thread (name), work (std::move (body)) {}
        ~NamedThread() override { stopThread (5000); }

        void run() override { work(); }

    private:
        std::function<void()> work;
    };
}

TEST (VirtualClock, ASleepRunsTheEventsDueWithinItInTimeOrderAtTheirTimes)
{
    VirtualClock clock;
    Log log;
    int settles = 0;
    clock.setSettle ([&] { ++settles; });

    // Returns an event that logs the name with the clock's time when it runs; the name is copied
    // in, the log and clock are shared.
    auto at = [&] (const char* name) { return [&, name] { log.add (name, clock.now()); }; };

    clock.schedule (30, at ("a"));
    clock.schedule (10, at ("b"));
    clock.schedule (10, at ("c")); // same time: in the order scheduled
    clock.schedule (50, at ("d"));
    clock.schedule (20, [&] {
        log.add ("e", clock.now());
        clock.schedule (0, at ("f"));   // due at once: runs within this sleep
        clock.schedule (100, at ("g")); // due at 120
    });

    EXPECT_EQ (clock.now(), 0.0);
    // From 0 to 30: b and c at 10, e at 20, f scheduled by e with no delay still at 20, and a
    // exactly at 30, so an event due at the sleep's end runs within it.
    clock.sleep (30);
    EXPECT_EQ (log.text(), "b@10 c@10 e@20 f@20 a@30");
    EXPECT_EQ (clock.now(), 30.0);
    EXPECT_EQ (settles, 6) << "one after each event, one as the sleep ends";

    clock.sleep (19);
    EXPECT_EQ (log.text(), "b@10 c@10 e@20 f@20 a@30") << "d is due at 50, after this sleep";
    EXPECT_EQ (clock.now(), 49.0);

    // From 49 to 149: d at 50 and g at 120, which e scheduled at 20 with a delay of 100.
    clock.advance (100);
    EXPECT_EQ (log.text(), "b@10 c@10 e@20 f@20 a@30 d@50 g@120");
    EXPECT_EQ (clock.now(), 149.0);
    EXPECT_EQ (clock.pendingEvents(), 0);

    // Advancing moves time without a sleeper, so the timeline holds only the two sleeps.
    const auto timeline = clock.timeline();
    ASSERT_EQ (timeline.size(), 2u);
    EXPECT_EQ (timeline[0].start, 0.0);
    EXPECT_EQ (timeline[0].length, 30);
    EXPECT_EQ (timeline[1].start, 30.0);
    EXPECT_EQ (timeline[1].length, 19);
}

TEST (VirtualClock, TheTimelineNamesTheThreadThatSlept)
{
    VirtualClock clock;
    clock.sleep (10);

    NamedThread worker ("Downloader", [&] { clock.sleep (20); });
    worker.startThread();
    ASSERT_TRUE (worker.waitForThreadToExit (5000));

    std::thread plain ([&] { clock.sleep (30); });
    plain.join();

    const auto timeline = clock.timeline();
    ASSERT_EQ (timeline.size(), 3u);
    EXPECT_EQ (timeline[0].thread, "message thread");
    EXPECT_EQ (timeline[1].thread, "Downloader");
    EXPECT_EQ (timeline[1].start, 10.0);
    EXPECT_EQ (timeline[2].thread, "");
    EXPECT_EQ (clock.now(), 60.0);
}

TEST (VirtualClock, SleepUnlessExitEndsWhenTheThreadIsAskedToExit)
{
    VirtualClock clock;
    NamedThread worker ("Downloader", [] {});
    Log log;

    // Nothing asks the thread to exit, so the full 100 passes and it returns true.
    EXPECT_TRUE (clock.sleepUnlessExit (100, worker));
    EXPECT_EQ (clock.now(), 100.0);

    // Asked during the sleep: it ends right after the event that asked, as a real sleep
    // would; what is due later stays for later.
    clock.schedule (30, [&] { log.add ("before", clock.now()); });
    clock.schedule (50, [&] { worker.signalThreadShouldExit(); });
    clock.schedule (50, [&] { log.add ("same time", clock.now()); });
    clock.schedule (80, [&] { log.add ("after", clock.now()); });
    // The exit is asked at 150; "same time", due then too but scheduled after it, stays pending
    // with "after", making two.
    EXPECT_FALSE (clock.sleepUnlessExit (100, worker));
    EXPECT_EQ (clock.now(), 150.0);
    EXPECT_EQ (log.text(), "before@130");
    EXPECT_EQ (clock.pendingEvents(), 2);

    // Asked before: no time passes and no sleep is recorded.
    EXPECT_FALSE (clock.sleepUnlessExit (2500, worker));
    EXPECT_EQ (clock.now(), 150.0);
    // The sleep cut short at 50 still records the 100 it asked for; the one asked before records
    // nothing.
    EXPECT_EQ (clock.sleepLengths(), (std::vector<int> { 100, 100 }));

    // A plain sleep is not cut short.
    clock.sleep (100);
    EXPECT_EQ (clock.now(), 250.0);
    // From 150 to 250 the two events left run at 150 and 180.
    EXPECT_EQ (log.text(), "before@130 same time@150 after@180");
}

TEST (VirtualClock, SleepUntilUnlessExitEndsOnTheDeadlineAndKeepsIt)
{
    VirtualClock clock;
    NamedThread worker ("Downloader", [] {});
    Log log;

    clock.schedule (12.5, [&] { log.add ("before", clock.now()); });
    clock.schedule (40.25, [&] { log.add ("at the deadline", clock.now()); });
    clock.schedule (40.5, [&] { log.add ("after", clock.now()); });

    // Starting off a whole millisecond, so the lengths below must round.
    clock.advance (0.25);
    EXPECT_TRUE (clock.sleepUntilUnlessExit (40.25, worker));
    EXPECT_EQ (clock.now(), 40.25) << "on the deadline, not on a whole millisecond";
    EXPECT_EQ (log.text(), "before@12.5 at the deadline@40.25");

    // A deadline already past: no time passes.
    EXPECT_TRUE (clock.sleepUntilUnlessExit (30.0, worker));
    EXPECT_EQ (clock.now(), 40.25);

    // Asked to exit on the way: it ends at that event.
    clock.schedule (10, [&] { worker.signalThreadShouldExit(); });
    // The signal scheduled at 40.25 + 10 ends the sleep at 50.25; "after" at 40.5 ran on the way.
    EXPECT_FALSE (clock.sleepUntilUnlessExit (100.0, worker));
    EXPECT_EQ (clock.now(), 50.25);
    EXPECT_EQ (log.text(), "before@12.5 at the deadline@40.25 after@40.5");

    // Asked before: nothing is recorded.
    EXPECT_FALSE (clock.sleepUntilUnlessExit (200.0, worker));

    // The length kept is what was left, rounded up, beside the deadline itself.
    const auto timeline = clock.timeline();
    ASSERT_EQ (timeline.size(), 3u);
    // From 0.25 to 40.25 leaves 40; the past deadline 30 leaves 0; from 40.25 to 100 leaves 59.75,
    // rounded up to 60.
    const std::vector<std::tuple<double, int, double>> expected { { 0.25, 40, 40.25 }, { 40.25, 0, 30.0 }, { 40.25, 60, 100.0 } };

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (timeline[i].start, std::get<0> (expected[i])) << i;
        EXPECT_EQ (timeline[i].length, std::get<1> (expected[i])) << i;
        EXPECT_EQ (timeline[i].deadline, std::optional<double> (std::get<2> (expected[i]))) << i;
        EXPECT_EQ (timeline[i].thread, "message thread") << i;
    }

    clock.sleep (5);
    EXPECT_FALSE (clock.timeline().back().deadline.has_value()) << "a sleep of a length has none";
}

TEST (VirtualClock, ThreadsMaySleepAndScheduleAtOnce)
{
    VirtualClock clock;
    std::atomic<int> ran { 0 };
    std::atomic<bool> wentBack { false };

    auto body = [&] {
        double last = clock.now();

        for (int i = 0; i < 200; ++i)
        {
            clock.schedule (5, [&] { ++ran; });
            clock.sleep (10);
            const double now = clock.now();
            // Each thread checks that the shared clock never reads earlier than it last did,
            // though the other thread sleeps and schedules at once.
            wentBack = wentBack || now < last;
            last = now;
        }
    };

    NamedThread a ("a", body), b ("b", body);
    a.startThread();
    b.startThread();
    ASSERT_TRUE (a.waitForThreadToExit (10000));
    ASSERT_TRUE (b.waitForThreadToExit (10000));

    // Runs any event the last iterations left pending before counting: 2 threads × 200 events and
    // sleeps.
    clock.advance (10);
    EXPECT_EQ (ran.load(), 400);
    EXPECT_FALSE (wentBack.load());
    EXPECT_EQ (clock.timeline().size(), 400u);
}

TEST (RealTimeScheduler, RunsEventsWhenDueInOrderOnItsOwnThread)
{
    virtualmidi::RealTimeScheduler scheduler;
    Log log;
    std::atomic<int> ran { 0 };
    std::atomic<bool> onCaller { false };
    const auto caller = std::this_thread::get_id();

    // Scheduled out of time order; the log must come out in order of delay.
    for (auto [name, delay] : { std::pair { "c", 30.0 }, { "a", 10.0 }, { "b", 20.0 } })
    {
        scheduler.schedule (delay, [&, name = juce::String (name), delay = delay] {
            onCaller = onCaller || std::this_thread::get_id() == caller;
            // Logs 1 when the scheduler's time has reached the delay, so an early run shows as 0.
            log.add (name, scheduler.now() >= delay ? 1 : 0); // never early
            ++ran;
        });
    }

    // Polls for up to five seconds until all three ran.
    for (int i = 0; i < 1000 && ran < 3; ++i)
        juce::Thread::sleep (5);

    EXPECT_EQ (log.text(), "a@1 b@1 c@1");
    EXPECT_FALSE (onCaller.load());
}

TEST (RealTimeScheduler, DropsWhatIsStillPendingWhenDestroyed)
{
    std::atomic<bool> ran { false };

    {
        virtualmidi::RealTimeScheduler scheduler;
        // Due long after the block ends, so destruction comes first and the event never runs.
        scheduler.schedule (60000, [&] { ran = true; });
    }

    EXPECT_FALSE (ran.load());
}
