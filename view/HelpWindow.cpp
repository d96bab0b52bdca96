#include "view/HelpWindow.h"

#include "view/KeyboardFocus.h"
#include "view/WindowStyle.h"

namespace view
{
    HelpWindow::HelpWindow (juce::String helpText)
        : DocumentWindow ({}, windowBackground(), juce::DocumentWindow::closeButton, true)
    {
        content = std::make_unique<HelpContent> (std::move (helpText));
        setResizable (true, false);
        setContentNonOwned (content.get(), false);
        centreWithSize (550, 400);
        setName ("Firmware Update Help");
        setTitle (getName()); // what screen readers call the window
        showAppIcon (*this);
        setVisible (true);
    }

    HelpWindow::~HelpWindow()
    {
        clearContentComponent();
    }

    void HelpWindow::closeButtonPressed()
    {
        // Only hidden: the main window owns it and drops it when the next help text arrives.
        setVisible (false);
    }

    bool HelpWindow::keyPressed (const juce::KeyPress& key)
    {
        if (key == juce::KeyPress (juce::KeyPress::escapeKey))
        {
            closeButtonPressed();
            return true;
        }

        return enterFocusOrder (*this, key);
    }
}
