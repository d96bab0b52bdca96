/*
 * Keeps virtual milliseconds and records every sleep, all under one mutex. A queue orders events
 * by due time, then by the order they were scheduled. Each sleep records itself at its start time,
 * then runUntil takes due events one at a time, moves time to each and runs it and the settle hook
 * outside the lock. When no event is due it sets time to the target. Whichever thread sleeps or
 * advances runs the events that fall due.
 */
#include "virtualmidi/VirtualClock.h"

#include <juce_events/juce_events.h>

#include <cmath>

namespace virtualmidi
{
    double VirtualClock::now()
    {
        const std::lock_guard<std::mutex> l (lock);
        return current;
    }

    void VirtualClock::sleep (int milliseconds)
    {
        // The target comes from the start time that record returns, so it is fixed before any
        // event runs; a negative length is recorded as asked but waits for nothing, e.g. sleep(-5)
        // at 100 targets 100.
        runUntil (record (milliseconds) + juce::jmax (0, milliseconds), {});
    }

    bool VirtualClock::sleepUnlessExit (int milliseconds, juce::Thread& thread)
    {
        if (thread.threadShouldExit())
            return false;

        const double target = record (milliseconds) + juce::jmax (0, milliseconds);
        // runUntil tests `stop` only after an event, so this second check catches an exit asked
        // for during the final settle or by another thread.
        return runUntil (target, [&thread] { return thread.threadShouldExit(); }) && ! thread.threadShouldExit();
    }

    bool VirtualClock::sleepUntilUnlessExit (double deadlineMs, juce::Thread& thread)
    {
        if (thread.threadShouldExit())
            return false;

        recordUntil (deadlineMs);
        return runUntil (deadlineMs, [&thread] { return thread.threadShouldExit(); }) && ! thread.threadShouldExit();
    }

    double VirtualClock::record (int milliseconds)
    {
        const std::lock_guard<std::mutex> l (lock);
        sleeps.push_back ({ current, milliseconds, currentThreadName(), {} });
        return current;
    }

    void VirtualClock::recordUntil (double deadlineMs)
    {
        const std::lock_guard<std::mutex> l (lock);
        // The length is what is left to the deadline, rounded up and never below zero: at 10.2
        // with a deadline of 15 it records 5; a deadline already passed records 0.
        sleeps.push_back ({ current, (int)std::ceil (juce::jmax (0.0, deadlineMs - current)), currentThreadName(), deadlineMs });
    }

    void VirtualClock::schedule (double delayMs, std::function<void()> event)
    {
        const std::lock_guard<std::mutex> l (lock);
        // The sequence number keeps keys unique and makes events due at the same time run in the
        // order they were scheduled; a negative delay counts as zero.
        events.emplace (std::make_pair (current + juce::jmax (0.0, delayMs), nextSequence++), std::move (event));
    }

    void VirtualClock::advance (double milliseconds)
    {
        double target;

        {
            const std::lock_guard<std::mutex> l (lock);
            target = current + juce::jmax (0.0, milliseconds);
        }

        runUntil (target, {});
    }

    void VirtualClock::setSettle (std::function<void()> settle)
    {
        const std::lock_guard<std::mutex> l (lock);
        settleHook = std::move (settle);
    }

    std::vector<VirtualClock::Sleep> VirtualClock::timeline() const
    {
        const std::lock_guard<std::mutex> l (lock);
        return sleeps;
    }

    std::vector<int> VirtualClock::sleepLengths() const
    {
        const std::lock_guard<std::mutex> l (lock);
        std::vector<int> lengths;

        for (const auto& s : sleeps)
            lengths.push_back (s.length);

        return lengths;
    }

    int VirtualClock::pendingEvents() const
    {
        const std::lock_guard<std::mutex> l (lock);
        return (int)events.size();
    }

    bool VirtualClock::runUntil (double target, const std::function<bool()>& stop)
    {
        for (;;)
        {
            std::function<void()> event, settle;

            {
                const std::lock_guard<std::mutex> l (lock);
                // Copied afresh each round, so a setSettle from another thread applies from the
                // next event on.
                settle = settleHook;

                if (events.empty() || events.begin()->first.first > target)
                {
                    // Time never goes back, also when two threads sleep at once.
                    current = juce::jmax (current, target);
                    event = nullptr;
                }
                else
                {
                    auto first = events.begin();
                    current = juce::jmax (current, first->first.first);
                    event = std::move (first->second);
                    events.erase (first);
                }
            }

            // Outside the lock: an event may schedule more, and the settle waits for other threads.
            if (event)
                event();

            if (settle)
                settle();

            if (! event)
                return true;

            // Asked to exit by what just ran: time stands at that event, as a real sleep
            // would end there.
            if (stop && stop())
                return false;
        }
    }

    juce::String VirtualClock::currentThreadName()
    {
        // The message thread is not a juce::Thread, so it is recognised through the
        // MessageManager, and only if one already exists; any other thread gets an empty name.
        if (auto* thread = juce::Thread::getCurrentThread())
            return thread->getThreadName();

        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
            if (mm->isThisTheMessageThread())
                return "message thread";

        return {};
    }
}
