#include "midi/DeadlineWait.h"

#include <algorithm>
#include <cmath>

namespace midi
{
    bool DeadlineWait::waitUntil (double deadlineMs, Timers& timers)
    {
        // Taken once: what this wait learns serves the next ones, so that a fine sleep that
        // ended where it should is not followed by ever shorter ones.
        const double spinLength = spinMs();

        // Whole milliseconds, interruptible, ending no later than the fine part's start.
        for (;;)
        {
            if (timers.shouldExit())
                return false;

            // At most a day at a time, so that a far deadline cannot overflow the whole.
            const double left = std::min (deadlineMs - timers.now(), 86400000.0);
            const auto whole = (int)std::floor (left - timers.coarseLatenessMs() - spinLength);

            if (whole < 1)
                break;

            timers.waitCoarsely (whole);
        }

        // Short sleeps up to the spin. A fine sleep that ends early is simply followed by
        // another; one that ends late teaches the next waits to stop sooner.
        for (;;)
        {
            if (timers.shouldExit())
                return false;

            const double start = timers.now();
            const double asked = deadlineMs - start - spinLength;

            if (asked <= 0)
                break;

            timers.sleepFinely (asked);
            learn (timers.now() - start - asked);
        }

        // The last fraction, against the clock: only this can end exactly at the deadline.
        for (;;)
        {
            if (timers.shouldExit())
                return false;

            if (timers.now() >= deadlineMs)
                return true;
        }
    }

    void DeadlineWait::learn (double overshootMs)
    {
        // The spin follows the quarter of the overshoots that end latest: up by a fifth when
        // one ends beyond it, down by a little otherwise, so that it settles where one in four
        // ends beyond. By a ratio, not by the overshoot: a stall of the machine, tens of
        // milliseconds that no spin would have saved, moves it no more than any other. Beyond
        // that quarter each wait spins for nothing, and the CPU it costs counts.
        const double old = spin.load();
        const double next = overshootMs > old ? old * upStep : old / downStep;
        spin.store (std::clamp (next, leastSpinMs, mostSpinMs));
    }
}
