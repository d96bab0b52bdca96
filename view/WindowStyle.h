#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{
    /** The background both windows share: opaque light grey-blue. */
    juce::Colour windowBackground();

    /** The ring around the control that has the keyboard focus: a dark slate blue of the
        background's hue that stands out from it and from the buttons' face (contrast above 7:1). */
    juce::Colour focusMarkColour();

    /** The application icon drawn at the nearest of its sizes (16, 32, 48, 256) at or above
        `size`, or the largest one. */
    juce::Image appIcon (int size);

    /** Puts the icon in the window's title bar and hands it to the desktop's window manager. */
    void showAppIcon (juce::DocumentWindow& window);
}
