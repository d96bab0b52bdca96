#pragma once

#include "view/HelpContent.h"
#include "view/RepaintGuard.h"

namespace view
{
    /** "Firmware Update Help": shows the update procedure. Closing it only hides it; the main
        window replaces it with a fresh one for the next help text. Escape closes it too. */
    class HelpWindow final : public juce::DocumentWindow
    {
    public:
        explicit HelpWindow (juce::String helpText);
        ~HelpWindow() override;

        void closeButtonPressed() override;
        bool keyPressed (const juce::KeyPress& key) override;

        const HelpContent& getContent() const { return *content; }

    private:
        std::unique_ptr<HelpContent> content;
        RepaintGuard repaintGuard { *this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpWindow)
    };
}
