/*
 * Shows the help text in a read-only multi-line editor that fills the component. The editor
 * carries a title for screen readers and lets Escape pass up to the window.
 */
#include "view/HelpContent.h"

namespace view
{
    HelpContent::HelpContent (juce::String helpText)
    {
        editor = std::make_unique<juce::TextEditor>();
        addAndMakeVisible (*editor);
        editor->setMultiLine (true);
        editor->setReadOnly (true);
        editor->setText (helpText);
        editor->setTitle ("Update procedure");
        editor->setEscapeAndReturnKeysConsumed (false); // Escape reaches the window, which closes
    }

    HelpContent::~HelpContent() = default;

    void HelpContent::resized()
    {
        editor->setBounds (getLocalBounds());
    }
}
