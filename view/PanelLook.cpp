#include "view/PanelLook.h"

#include "view/WindowStyle.h"

namespace view
{
    void PanelLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                          bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
    {
        LookAndFeel_V3::drawButtonBackground (g, button, backgroundColour, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

        if (! button.hasKeyboardFocus (false))
            return;

        // Inside the button's own outline, so the button's repaint on a focus change covers it
        // and the bar joined to the update button's left edge is never drawn over.
        g.setColour (focusMarkColour());
        g.drawRoundedRectangle (button.getLocalBounds().toFloat().reduced (focusRingThickness), 3.0f, focusRingThickness);
    }

    void PanelLook::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                     double progress, const juce::String& textToShow)
    {
        if (progress < 1.0)
        {
            // Below 0 is V3's "length unknown": the stripes are right there.
            LookAndFeel_V3::drawProgressBar (g, bar, width, height, progress, textToShow);
            return;
        }

        const auto background = bar.findColour (juce::ProgressBar::backgroundColourId);
        const auto foreground = bar.findColour (juce::ProgressBar::foregroundColourId);

        // V3's filling of a bar below 100 %, over the whole track.
        g.fillAll (background);
        drawGlassLozenge (g, 1.0f, 1.0f, (float)(width - 2), (float)(height - 2), foreground, 0.5f, 0.0f, true, true, true, true);

        if (textToShow.isNotEmpty())
        {
            g.setColour (juce::Colour::contrasting (background, foreground));
            g.setFont ((float)height * 0.6f);
            g.drawText (textToShow, 0, 0, width, height, juce::Justification::centred, false);
        }
    }
}
