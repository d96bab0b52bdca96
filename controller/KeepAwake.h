#pragma once

namespace controller
{
    /** Keeps the computer from sleeping, and its screen from blanking, while the pedal takes
        its firmware: a machine that sleeps mid-stream leaves the pedal half written. One
        implementation a platform, in native/. Message thread only. */
    class KeepAwake final
    {
    public:
        /** True from the first message to the verdict; false lets the computer sleep again. */
        static void set (bool awake);

    private:
        KeepAwake() = delete;
    };
}
