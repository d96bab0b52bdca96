#include "controller/KeepAwake.h"

#include <windows.h>

namespace controller
{
    // JUCE's screen-saver switch only nudges the mouse while the window is in front; the
    // execution state holds off sleep whichever window the user looks at.
    void KeepAwake::set (bool awake)
    {
        SetThreadExecutionState (awake ? (ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED) : ES_CONTINUOUS);
    }
}
