#include "midi/FineTimer.h"

#include <windows.h>

#include <mmsystem.h>

// Windows 10 1803 and later; older headers lack the name.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace midi
{
    // A high-resolution waitable timer ends within a fraction of a millisecond whatever the
    // system's timer period. Where the system has none, the thread holds the 1 ms timer period
    // for the length of the wait, so that an ordinary waitable timer, and every other wait,
    // ends within a millisecond or two; the period goes back with the wait.
    FineTimer::FineTimer()
    {
        handle = CreateWaitableTimerExW (nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);

        if (handle == nullptr)
        {
            saved = timeBeginPeriod (1) == TIMERR_NOERROR ? 1 : 0;
            handle = CreateWaitableTimerExW (nullptr, nullptr, 0, TIMER_ALL_ACCESS);
        }
    }

    FineTimer::~FineTimer()
    {
        if (handle != nullptr)
            CloseHandle (handle);

        if (saved != 0)
            timeEndPeriod (1);
    }

    // With the 1 ms period held, a wait of whole milliseconds ends within about two; without
    // it, within a tick of the default period, 15.6 ms.
    double FineTimer::coarseLatenessMs() const { return saved != 0 ? 2.0 : 17.0; }

    void FineTimer::sleep (double milliseconds)
    {
        if (milliseconds <= 0)
            return;

        if (handle == nullptr)
        {
            Sleep ((DWORD)milliseconds);
            return;
        }

        LARGE_INTEGER due;
        due.QuadPart = -(LONGLONG)(milliseconds * 10000.0); // relative, in 100 ns

        if (SetWaitableTimer (handle, &due, 0, nullptr, nullptr, FALSE))
            WaitForSingleObject (handle, INFINITE);
    }
}
