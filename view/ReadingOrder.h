#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace view
{
    /** The order in which screen readers meet a panel's controls: a fixed list, its visible
        members all counted, the disabled ones too. JUCE's own order leaves a disabled control
        out of the accessibility tree altogether, so "update" would not exist for a screen
        reader until a pedal in boot mode turns up. Keyboard focus keeps JUCE's order, which
        skips what cannot be pressed. */
    class ReadingOrder final : public juce::ComponentTraverser
    {
    public:
        explicit ReadingOrder (std::vector<juce::Component*> controlsInOrder);

        juce::Component* getDefaultComponent (juce::Component* parentComponent) override;
        juce::Component* getNextComponent (juce::Component* current) override;
        juce::Component* getPreviousComponent (juce::Component* current) override;
        std::vector<juce::Component*> getAllComponents (juce::Component* parentComponent) override;

    private:
        std::vector<juce::Component*> visibleControls() const;

        std::vector<juce::Component*> controls;

        JUCE_DECLARE_NON_COPYABLE (ReadingOrder)
    };
}
