#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{
    /** Keeps a window's pending repaints reaching the screen. JUCE paints a window when the
        display signals its vertical blank; where that signal never comes (Wine's DXGI, some
        virtual displays) the window would keep its first picture for good: no device line, no
        progress, no verdict. Painting what is pending a few times a second costs nothing where
        the signal does come. */
    class RepaintGuard final : private juce::Timer
    {
    public:
        explicit RepaintGuard (juce::Component& windowToKeepPainted);
        ~RepaintGuard() override;

    private:
        void timerCallback() override;

        juce::Component& window;

        JUCE_DECLARE_NON_COPYABLE (RepaintGuard)
    };
}
