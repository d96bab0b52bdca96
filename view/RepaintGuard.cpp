/*
 * Every 40 ms until it is destroyed, paints the window's pending repaints through its peer, if the
 * window has one.
 */
#include "view/RepaintGuard.h"

namespace view
{
    RepaintGuard::RepaintGuard (juce::Component& windowToKeepPainted) : window (windowToKeepPainted)
    {
        startTimer (40);
    }

    RepaintGuard::~RepaintGuard()
    {
        stopTimer();
    }

    void RepaintGuard::timerCallback()
    {
        if (auto* peer = window.getPeer())
            peer->performAnyPendingRepaintsNow();
    }
}
