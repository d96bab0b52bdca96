/*
 * Brings keyboard focus into a window whose frame holds it. On Tab or Shift+Tab with no child
 * focused, it focuses the first or last control from the window's traverser.
 */
#include "view/KeyboardFocus.h"

namespace view
{
    bool enterFocusOrder (juce::Component& window, const juce::KeyPress& key)
    {
        const bool forwards = key == juce::KeyPress (juce::KeyPress::tabKey);
        const bool backwards = key == juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);

        if (! forwards && ! backwards)
            return false;

        // Once a child has the focus, JUCE's own traversal moves on from it.
        if (window.isParentOf (juce::Component::getCurrentlyFocusedComponent()))
            return false;

        const auto controls = window.createKeyboardFocusTraverser()->getAllComponents (&window);

        if (controls.empty())
            return false;

        (forwards ? controls.front() : controls.back())->grabKeyboardFocus();
        return true;
    }
}
