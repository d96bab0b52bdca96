#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{
    /** Tab and Shift+Tab in a window whose frame itself holds the keyboard focus, as a window
        does when it has just opened: JUCE moves the focus only from one control to the next,
        so that first Tab would do nothing. Gives the focus to the window's first control (Tab)
        or its last (Shift+Tab) and says true; any other key, or the focus already on a
        control, is left to JUCE. */
    bool enterFocusOrder (juce::Component& window, const juce::KeyPress& key);
}
