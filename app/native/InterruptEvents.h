#pragma once

// The events through which flashwell.com hands its console's Ctrl+C and Ctrl+Break to the
// flashwell.exe it started: a window program has no console, so it never sees them itself.
// flashwell.com makes both before flashwell.exe runs, named after its process id, so that a
// Ctrl+C that comes before flashwell.exe looks is kept until it does. Auto-reset: one wake a
// key press. Windows' own API only, since flashwell.com has no JUCE in it.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace interruptevents
{
    enum Kind
    {
        ctrlC,
        ctrlBreak,
        kinds
    };

    inline const wchar_t* keyName (int kind)
    {
        return kind == ctrlC ? L"Ctrl+C" : L"Ctrl+Break";
    }

    /** The event's name, in the session's own namespace, for the process `processId`. */
    inline void name (wchar_t (&text)[64], DWORD processId, int kind)
    {
        wsprintfW (text, L"Local\\FlashwellInterrupt-%lu-%d", processId, kind);
    }
}
