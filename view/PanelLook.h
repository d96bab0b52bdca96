#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{
    /** The panel's style: JUCE's V3 look with two changes. The button that has the keyboard
        focus carries a ring in the window's focus colour (V3 only tints it, which nobody can
        see), and a bar at 100 % is drawn full instead of with V3's moving stripes, which mean
        "busy, length unknown" and made a finished update look as if it were still running. */
    class PanelLook final : public juce::LookAndFeel_V3
    {
    public:
        PanelLook() = default;

        void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        void drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                              double progress, const juce::String& textToShow) override;

        /** The ring's width in the window's own units; it scales with the display. */
        static constexpr float focusRingThickness = 2.0f;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelLook)
    };
}
