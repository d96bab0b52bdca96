#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{
    /** Where the panel's news for screen readers goes: each new status line, the verdict above
        all, a new device line and the progress at each tenth. By default it is JUCE's
        accessibility announcement, which a screen reader speaks on Windows and macOS; Linux
        has no bridge, so nothing is spoken there. Tests put a recorder in its place. */
    class Announcer
    {
    public:
        using Priority = juce::AccessibilityHandler::AnnouncementPriority;

        Announcer() = default;
        virtual ~Announcer();

        virtual void announce (const juce::String& text, Priority priority);

    private:
        JUCE_DECLARE_NON_COPYABLE (Announcer)
    };
}
