#pragma once

#include <juce_core/juce_core.h>

namespace midi
{
    /** Every wait of the device link and of the transfer goes through a clock, so that the
        tests can run a 42-second update in virtual time. The program uses system(). */
    class Clock
    {
    public:
        virtual ~Clock() = default;

        /** Milliseconds from an arbitrary start; never goes back. */
        virtual double now() = 0;

        /** A plain sleep of the calling thread; nothing is pumped meanwhile. */
        virtual void sleep (int milliseconds) = 0;

        /** Sleeps like sleep(), but ends as soon as `thread` is asked to exit, by stopThread()
            or by signalThreadShouldExit() alone (closing the window mid-update must not wait
            out a 2.5 s pause or a search); false when it ended so. */
        virtual bool sleepUnlessExit (int milliseconds, juce::Thread& thread) = 0;

        /** Sleeps until now() reads `deadlineMs` or later, and never returns before that,
            however the thread's wake-ups fall; ends as soon as `thread` is asked to exit, like
            sleepUnlessExit(), and is false then. The pedal's pace is a floor: a gap below it
            corrupts its flash, every fraction of a millisecond above it lengthens the update.
            A clock that only knows whole milliseconds sleeps in those, rounded up. */
        virtual bool sleepUntilUnlessExit (double deadlineMs, juce::Thread& thread);

        /** The real clock. */
        static Clock& system();
    };
}
