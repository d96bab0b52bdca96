/*
 * Orders a panel's controls by a fixed list that is filtered again on each call. Only entries that
 * are not null and are visible remain, so a control shown or hidden later takes or leaves its
 * place without the list being rebuilt. The default, next, previous and full-list answers all come
 * from that filtered list.
 */
#include "view/ReadingOrder.h"

#include <algorithm>

namespace view
{
    ReadingOrder::ReadingOrder (std::vector<juce::Component*> controlsInOrder) : controls (std::move (controlsInOrder))
    {
    }

    std::vector<juce::Component*> ReadingOrder::visibleControls() const
    {
        std::vector<juce::Component*> visible;

        for (auto* c : controls)
            if (c != nullptr && c->isVisible())
                visible.push_back (c);

        return visible;
    }

    juce::Component* ReadingOrder::getDefaultComponent (juce::Component*)
    {
        const auto visible = visibleControls();
        return visible.empty() ? nullptr : visible.front();
    }

    juce::Component* ReadingOrder::getNextComponent (juce::Component* current)
    {
        const auto visible = visibleControls();
        const auto found = std::find (visible.begin(), visible.end(), current);
        // A control missing from the visible list, or the last one in it, has no next: the result
        // is nullptr, and the order does not wrap to the front.
        return found == visible.end() || std::next (found) == visible.end() ? nullptr : *std::next (found);
    }

    juce::Component* ReadingOrder::getPreviousComponent (juce::Component* current)
    {
        const auto visible = visibleControls();
        const auto found = std::find (visible.begin(), visible.end(), current);
        // The first visible control, or one not in the list, has no previous and gives nullptr.
        return found == visible.end() || found == visible.begin() ? nullptr : *std::prev (found);
    }

    std::vector<juce::Component*> ReadingOrder::getAllComponents (juce::Component*)
    {
        return visibleControls();
    }
}
