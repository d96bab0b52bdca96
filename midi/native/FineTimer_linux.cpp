#include "midi/FineTimer.h"

#include <sys/prctl.h>
#include <time.h>

namespace midi
{
    // The kernel may defer a thread's timer by its slack, 50 microseconds by default, to group
    // wake-ups; for the length of a wait the thread asks for none, and gives it back after.
    FineTimer::FineTimer()
    {
        const int slack = prctl (PR_GET_TIMERSLACK, 0, 0, 0, 0);
        saved = slack > 0 ? (unsigned long)slack : 0;

        if (saved > 0)
            prctl (PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    }

    FineTimer::~FineTimer()
    {
        if (saved > 0)
            prctl (PR_SET_TIMERSLACK, saved, 0, 0, 0);
    }

    // A futex wait ends within the slack plus the scheduler's wake-up; a whole millisecond
    // covers that on a busy machine too.
    double FineTimer::coarseLatenessMs() const { return 1.0; }

    void FineTimer::sleep (double milliseconds)
    {
        if (milliseconds <= 0)
            return;

        const auto nanoseconds = (long long)(milliseconds * 1.0e6);
        timespec length {};
        length.tv_sec = (time_t)(nanoseconds / 1000000000LL);
        length.tv_nsec = (long)(nanoseconds % 1000000000LL);

        // A signal may end it early; the caller looks at the clock and sleeps again.
        clock_nanosleep (CLOCK_MONOTONIC, 0, &length, nullptr);
    }
}
