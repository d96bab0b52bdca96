// How the panel draws what the keyboard and the end of an update need: a ring on the focused
// button that can be seen at every display scale, and a full, still bar at 100 %.
#include "ViewFixture.h"

#include "view/WindowStyle.h"

#include <cmath>
#include <optional>

using namespace message;
using namespace viewtest;

namespace
{
    /** WCAG's contrast ratio of two opaque colours, 1 to 21. */
    double contrast (juce::Colour a, juce::Colour b)
    {
        const auto luminance = [] (juce::Colour c) {
            const auto channel = [] (juce::uint8 v) {
                const double s = v / 255.0;
                return s <= 0.03928 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
        };

        const double la = luminance (a), lb = luminance (b);
        return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
    }

    bool near (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) < 30;
    }

    /** The pixels in the focus ring's colour in a picture of `c` drawn at `scale`. */
    int ringPixels (const juce::Component& c, float scale)
    {
        auto& component = const_cast<juce::Component&> (c); // only drawn
        const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, scale);
        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += near (image.getPixelAt (x, y), view::focusMarkColour()) ? 1 : 0;

        return count;
    }

    juce::Image snapshotOf (const juce::ProgressBar& bar)
    {
        auto& component = const_cast<juce::ProgressBar&> (bar);
        return component.createComponentSnapshot (component.getLocalBounds());
    }

    /** Across the bar's middle row, clear of the percentage in the centre and of the rounded
        ends: how much is drawn on (not the white track), and whether it is one colour. */
    struct Row
    {
        double drawn = 0.0;
        bool even = true;
    };

    Row middleRow (const juce::Image& image)
    {
        const int y = image.getHeight() / 2, w = image.getWidth(), h = image.getHeight();
        Row row;
        int counted = 0, drawn = 0;
        std::optional<juce::Colour> first;

        for (int x = h; x < w - h; ++x)
        {
            if (x > w / 3 && x < w * 2 / 3)
                continue;

            const auto pixel = image.getPixelAt (x, y);
            ++counted;
            drawn += pixel != juce::Colours::white ? 1 : 0;

            if (! first)
                first = pixel;
            else if (! near (pixel, *first))
                row.even = false;
        }

        row.drawn = drawn / double (counted);
        return row;
    }
}

TEST (FocusMark, StandsOutFromTheWindowAndTheButtons)
{
    // WCAG 2.2 asks 3:1 of a focus indicator against what is next to it.
    juce::LookAndFeel_V3 look;
    EXPECT_GE (contrast (view::focusMarkColour(), view::windowBackground()), 3.0);
    EXPECT_GE (contrast (view::focusMarkColour(), look.findColour (juce::TextButton::buttonColourId)), 3.0);
    EXPECT_GE (contrast (view::focusMarkColour(), juce::Colours::white), 3.0);
}

TEST_F (MainWindowTest, OnlyTheFocusedButtonCarriesTheRingAtEveryScale)
{
    ASSERT_TRUE (activate (*window));
    const auto& update = panel().getUpdateButton();
    const auto& help = panel().getHelpButton();

    for (float scale : { 1.0f, 1.5f, 2.0f })
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));
        EXPECT_EQ (ringPixels (update, scale), 0);
        EXPECT_EQ (ringPixels (help, scale), 0);
    }

    for (auto [keys, focused, other] : { std::tuple { 1, &update, &help }, std::tuple { 1, &help, &update } })
    {
        for (int i = 0; i < keys; ++i)
            press (*window, tabKey);

        for (float scale : { 1.0f, 1.5f, 2.0f })
        {
            SCOPED_TRACE (focused->getButtonText() + " at scale " + juce::String (scale));

            // A ring two units wide round the inside of the button, thicker as the display scales.
            const double perimeter = 2.0 * (focused->getWidth() + focused->getHeight()) * scale;
            const double ringWidth = view::PanelLook::focusRingThickness * scale;
            EXPECT_GE (ringPixels (*focused, scale), 0.6 * perimeter * ringWidth);
            EXPECT_EQ (ringPixels (*other, scale), 0);
        }
    }
}

TEST_F (MainWindowTest, TheBarIsDrawnByItsValueAndFullAndStillAtTheEnd)
{
    struct Case
    {
        double progress;
        double drawnFrom, drawnTo; // share of the middle row's samples drawn on
        bool even;
    };

    const Case cases[] = {
        { 0.0, 0.0, 0.0, true },
        { 0.5, 0.45, 0.55, false }, // the left part filled, the right part white
        { 1.0, 1.0, 1.0, true },
        { 1.0000000000000002, 1.0, 1.0, true }, // the last failed search ends a hair above
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.progress);
        deliver (new ProgressUpdate (c.progress));

        // The bar follows its value on its own timer, moving smoothly upwards.
        Row row;
        const bool settled = testsupport::pumpUntil ([&] {
            row = middleRow (snapshotOf (panel().getProgressBar()));
            return row.drawn >= c.drawnFrom && row.drawn <= c.drawnTo && row.even == c.even;
        },
                                                     3000);
        EXPECT_TRUE (settled) << "drawn " << row.drawn << ", " << (row.even ? "even" : "uneven");

        if (c.progress >= 1.0)
        {
            // Nothing moves: the same picture a moment later (JUCE's stripes move every 15 ms).
            const auto before = snapshotOf (panel().getProgressBar());
            testsupport::pumpUntil ([] { return false; }, 100);
            const auto after = snapshotOf (panel().getProgressBar());
            int differing = 0;
            for (int y = 0; y < before.getHeight(); ++y)
                for (int x = 0; x < before.getWidth(); ++x)
                    differing += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (differing, 0);
        }
    }
}
