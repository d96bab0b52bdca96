/*
 * Stop requests come in as Windows events. A manual-reset stop event sits first, followed by the
 * Ctrl+C and Ctrl+Break events named after this process id, where they exist. A thread waits on
 * all of them and posts each Ctrl event's reason to the message thread. No thread starts when
 * neither Ctrl event opens.
 */
#include "app/InterruptWatch.h"

#include <juce_events/juce_events.h>

// After JUCE's headers, which the macros of windows.h would trip.
#include "app/native/InterruptEvents.h"

#include <thread>
#include <vector>

struct InterruptWatch::Native
{
    std::vector<HANDLE> handles; // the stop event first, then the Ctrl events found
    std::vector<juce::String> reasons;
    std::thread waiter;

    ~Native()
    {
        // Joinable only when the waiter was started; setting the stop event ends its wait loop.
        if (waiter.joinable())
        {
            SetEvent (handles.front());
            waiter.join();
        }

        for (auto handle : handles)
            CloseHandle (handle);
    }
};

InterruptWatch::InterruptWatch (std::function<void (const juce::String&)> onInterrupt)
    : native (std::make_unique<Native>())
{
    // Manual reset: once set, it stays set, so the waiter sees it at every wait.
    const auto stop = CreateEventW (nullptr, TRUE, FALSE, nullptr);

    if (stop == nullptr)
        return;

    native->handles.push_back (stop);
    // An empty reason for the stop event keeps `reasons` indexed like `handles`.
    native->reasons.push_back ({});

    for (int kind = 0; kind < interruptevents::kinds; ++kind)
    {
        wchar_t name[64];
        interruptevents::name (name, GetCurrentProcessId(), kind);

        if (const auto event = OpenEventW (SYNCHRONIZE, FALSE, name))
        {
            native->handles.push_back (event);
            native->reasons.push_back (reasonFor (juce::String (interruptevents::keyName (kind))));
        }
    }

    // Started some other way than through flashwell.com: no console hands anything on.
    if (native->handles.size() == 1)
        return;

    // The thread works on its own copies of both vectors.
    native->waiter = std::thread ([handles = native->handles, reasons = native->reasons, onInterrupt] {
        for (;;)
        {
            const auto woken = WaitForMultipleObjects ((DWORD)handles.size(), handles.data(), FALSE, INFINITE);
            const auto index = (size_t)(woken - WAIT_OBJECT_0);

            // Index 0 is the stop event. Any other result outside the handles, such as a failed
            // wait, also ends the thread.
            if (index == 0 || index >= handles.size())
                return;

            juce::MessageManager::callAsync ([onInterrupt, reason = reasons[index]] { onInterrupt (reason); });
        }
    });
}

InterruptWatch::~InterruptWatch() = default;
