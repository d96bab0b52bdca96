#pragma once

#include <atomic>

namespace midi
{
    /** A wait that ends on time: until a deadline on the clock, never before it, and as little
        after it as the machine allows. The bulk goes in waits of whole milliseconds that a
        request to exit cuts short, stopped early enough that their lateness cannot carry past
        the deadline; then short sleeps on the finest timer the system has; the last fraction
        of a millisecond is spun, looking at the clock. How late those short sleeps end is
        learnt from wait to wait, so that the spin, which costs CPU, stays as short as this
        machine allows. One object may serve several threads at once. */
    class DeadlineWait final
    {
    public:
        /** What the system offers the waiting thread. */
        class Timers
        {
        public:
            virtual ~Timers() = default;

            /** The clock's time, in milliseconds. */
            virtual double now() = 0;

            /** True once the thread has been asked to exit. */
            virtual bool shouldExit() = 0;

            /** Waits about `milliseconds`; ends at once when the thread is asked to exit,
                and may end early anyway. */
            virtual void waitCoarsely (int milliseconds) = 0;

            /** How late waitCoarsely() may end on this system. */
            virtual double coarseLatenessMs() = 0;

            /** Sleeps about `milliseconds`, a few at most, on the finest timer there is;
                may end early or late. */
            virtual void sleepFinely (double milliseconds) = 0;
        };

        /** True once timers.now() reads `deadlineMs` or later; false as soon as the thread is
            asked to exit. */
        bool waitUntil (double deadlineMs, Timers& timers);

        /** How long before a deadline the fine sleeps hand over to the spin: about what three
            in four of them have overshot lately. */
        double spinMs() const { return spin.load(); }

        /** A first guess, before any fine sleep was seen, and the bounds of what is learnt:
            below the least, a wake-up slightly later than usual already overshoots; above the
            most, a stall of the machine would make every later wait spin for long. */
        static constexpr double initialSpinMs = 0.5, leastSpinMs = 0.02, mostSpinMs = 2.0;

    private:
        // 1.2 up, and down by its cube root: in balance when one overshoot in four ends
        // beyond the spin.
        static constexpr double upStep = 1.2, downStep = 1.0626585691826111;

        void learn (double overshootMs);

        std::atomic<double> spin { initialSpinMs };
    };
}
