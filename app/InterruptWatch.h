#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** The operating system's requests to stop the program, turned into one call on the message
    thread, where the window's close button lands too: a script's Ctrl+C or a service manager's
    stop then ends a run as a close does, with its Result line, never in the middle of a line.

    Linux: SIGINT, SIGTERM and SIGHUP; a write to a closed pipe (SIGPIPE) no longer ends the
    program, so `flashwell --autoupdate | head -n 1` never cuts a firmware stream short.
    Windows: Ctrl+C and Ctrl+Break in the console of flashwell.com, which passes them on
    (windows/ConsoleLauncher.cpp); a window program has no console of its own.

    One per process, on the message thread, while the message loop runs; each platform's part
    is in native/. */
class InterruptWatch final
{
public:
    /** `onInterrupt` gets the reason for the Result line ("the program was interrupted by
        SIGINT"), on the message thread, once per request. */
    explicit InterruptWatch (std::function<void (const juce::String& reason)> onInterrupt);
    ~InterruptWatch();

    /** The reason text for a request to stop by `what` ("SIGTERM", "Ctrl+C"). */
    static juce::String reasonFor (const juce::String& what) { return "the program was interrupted by " + what; }

private:
    struct Native;
    std::unique_ptr<Native> native;

    JUCE_DECLARE_NON_COPYABLE (InterruptWatch)
};
