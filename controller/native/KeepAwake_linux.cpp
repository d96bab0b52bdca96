#include "controller/KeepAwake.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace controller
{
    // The desktop's screen saver is what blanks and locks a Linux session during a long
    // update; JUCE suspends it through the X server, so without one there is nothing to hold.
    void KeepAwake::set (bool awake)
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            return;

        juce::Desktop::setScreenSaverEnabled (! awake);
    }
}
