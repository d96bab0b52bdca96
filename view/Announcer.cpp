/*
 * Passes each announcement's text and priority unchanged to JUCE's accessibility announcement.
 */
#include "view/Announcer.h"

namespace view
{
    Announcer::~Announcer() = default;

    void Announcer::announce (const juce::String& text, Priority priority)
    {
        juce::AccessibilityHandler::postAnnouncement (text, priority);
    }
}
