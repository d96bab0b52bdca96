#include "app/InterruptWatch.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    // The signals that ask a program to end: a terminal's Ctrl+C, kill and service managers,
    // a closed terminal.
    constexpr int stopSignals[] = { SIGINT, SIGTERM, SIGHUP };

    // The handler only writes the signal's number here: write is one of the few calls a signal
    // handler may make, and the message thread reads the pipe. Never closed: a signal may come
    // at any moment until the process has ended.
    int signalPipe[2] = { -1, -1 };

    extern "C" void onStopSignal (int number)
    {
        const auto savedErrno = errno;
        const auto byte = (unsigned char)number;
        [[maybe_unused]] const auto written = ::write (signalPipe[1], &byte, 1);
        errno = savedErrno;
    }

    juce::String nameOf (int number)
    {
        switch (number)
        {
            case SIGINT:
                return "SIGINT";
            case SIGTERM:
                return "SIGTERM";
            case SIGHUP:
                return "SIGHUP";
            default:
                return "signal " + juce::String (number);
        }
    }
}

struct InterruptWatch::Native
{
    int readEnd = -1;
};

InterruptWatch::InterruptWatch (std::function<void (const juce::String&)> onInterrupt)
    : native (std::make_unique<Native>())
{
    // A line to an output nobody reads any more is dropped (the write fails with EPIPE); the
    // run goes on to its verdict and its exit code.
    std::signal (SIGPIPE, SIG_IGN);

    if (signalPipe[0] < 0 && ::pipe2 (signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    native->readEnd = signalPipe[0];

    juce::LinuxEventLoop::registerFdCallback (native->readEnd, [onInterrupt] (int fd) {
        unsigned char numbers[16];

        for (auto count = ::read (fd, numbers, sizeof (numbers)); count > 0; count = ::read (fd, numbers, sizeof (numbers)))
            for (ssize_t i = 0; i < count; ++i)
                onInterrupt (reasonFor (nameOf (numbers[i])));
    });

    // Replaces JUCE's own SIGINT handler, which quits the message loop behind the controller's
    // back: no Result line, and the run's verdict lost.
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    for (auto number : stopSignals)
        sigaction (number, &action, nullptr);
}

InterruptWatch::~InterruptWatch()
{
    // The handlers stay: a signal while the program ends only lands in the pipe, so the
    // last line is still written whole.
    if (native->readEnd >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (native->readEnd);
}
