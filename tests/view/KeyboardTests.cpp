// The windows without a mouse: where Tab takes the focus, which keys press which button, and
// Escape in the help window. Keys go in through the window's peer, as the keyboard's do.
#include "ViewFixture.h"

#include <functional>

using namespace message;
using namespace viewtest;

namespace
{
    /** What has the keyboard focus, by what a user would call it. */
    juce::String focusName (const view::MainUI& window)
    {
        const auto& panel = window.getUpdater();

        if (panel.getUpdateButton().hasKeyboardFocus (false))
            return "update";

        if (panel.getHelpButton().hasKeyboardFocus (false))
            return "Help";

        if (window.hasKeyboardFocus (false))
            return "window";

        return juce::Component::getCurrentlyFocusedComponent() == nullptr ? "nothing" : "something else";
    }

    struct Key
    {
        const char* name;
        juce::KeyPress press;
    };

    const Key tab { "Tab", tabKey }, shiftTab { "Shift+Tab", shiftTabKey }, space { "Space", spaceKey },
        enter { "Return", returnKey }, escape { "Escape", escapeKey }, letterU { "u", juce::KeyPress ('u', {}, 'u') };
}

TEST_F (MainWindowTest, TabReachesUpdateFirstThenHelpAndShiftTabGoesBack)
{
    struct Case
    {
        const char* what;
        bool updateEnabled;
        std::vector<std::pair<Key, const char*>> keysAndFocus;
    };

    const Case cases[] = {
        { "forwards, round the end", true, { { tab, "update" }, { tab, "Help" }, { tab, "update" }, { tab, "Help" } } },
        { "backwards from a new window", true, { { shiftTab, "Help" }, { shiftTab, "update" }, { shiftTab, "Help" } } },
        { "there and back", true, { { tab, "update" }, { tab, "Help" }, { shiftTab, "update" } } },
        { "a disabled update is passed over", false, { { tab, "Help" }, { tab, "Help" }, { shiftTab, "Help" } } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        deliver (c.updateEnabled ? static_cast<BaseMessage*> (new UpdateButtonEnable()) : new UpdateButtonDisable());
        ASSERT_TRUE (activate (*window)); // the focus back on the window, as when it opened

        EXPECT_EQ (focusName (*window), "window") << "a new window has no control focused";

        for (auto& [key, focus] : c.keysAndFocus)
        {
            press (*window, key.press);
            EXPECT_EQ (focusName (*window), focus) << "after " << key.name;
        }
    }

    EXPECT_TRUE (controller.received.empty()); // moving the focus presses nothing
}

TEST_F (MainWindowTest, OnlyAKeyPressedOnUpdateStartsAnUpdate)
{
    struct Case
    {
        std::vector<Key> keys;
        bool updateEnabled;
        std::vector<int> requests;
    };

    const Case cases[] = {
        { { tab, space }, true, { updateRequest } },
        { { tab, enter }, true, { updateRequest } },
        { { tab, tab, space }, true, { helpRequest } },
        { { tab, tab, enter }, true, { helpRequest } },
        { { shiftTab, space, tab, space }, true, { helpRequest, updateRequest } },
        { { space }, true, {} },
        { { enter }, true, {} },
        { { letterU }, true, {} },
        { { escape }, true, {} },
        { { tab, letterU, escape }, true, {} },
        { { tab, space }, false, { helpRequest } }, // Tab went to "Help"
        { { tab, tab, shiftTab, enter }, false, { helpRequest } },
    };

    for (auto& c : cases)
    {
        juce::String keys;
        for (auto& k : c.keys)
            keys << k.name << " ";
        SCOPED_TRACE ((keys + (c.updateEnabled ? "(update enabled)" : "(update disabled)")).toStdString());

        deliver (c.updateEnabled ? static_cast<BaseMessage*> (new UpdateButtonEnable()) : new UpdateButtonDisable());
        ASSERT_TRUE (activate (*window)); // the focus back on the window, as when it opened
        controller.received.clear();

        juce::String focusTrail; // for the failure message
        for (auto& k : c.keys)
        {
            press (*window, k.press);
            focusTrail << k.name << " -> " << focusName (*window);
            testsupport::drain(); // Return presses a button through a posted message
            focusTrail << " (" << focusName (*window) << "); ";
        }

        EXPECT_EQ (controller.types(), c.requests) << focusTrail;
        EXPECT_TRUE (window->isVisible());
    }
}

TEST_F (MainWindowTest, AClickLeavesTheKeyboardFocusWhereItWas)
{
    // The focus ring is for keyboard users; a click must not put it on a button.
    ASSERT_TRUE (activate (*window));
    click (panel().getHelpButton());
    EXPECT_EQ (focusName (*window), "window");

    press (*window, tabKey);
    click (panel().getHelpButton());
    EXPECT_EQ (focusName (*window), "update");
}

TEST_F (MainWindowTest, EscapeClosesTheHelpWindowWhereverItsFocusIs)
{
    struct Case
    {
        const char* focus;
        std::vector<juce::KeyPress> before;
    };

    const Case cases[] = {
        { "the window", {} },
        { "the text, by Tab", { tabKey } },
        { "the text, by Shift+Tab", { shiftTabKey } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.focus);
        deliver (new HelpResponse ("Firmware Update Procedure."));
        auto* help = const_cast<view::HelpWindow*> (window->getHelpWindow());
        ASSERT_NE (help, nullptr);
        ASSERT_TRUE (activate (*help));

        for (auto& key : c.before)
            press (*help, key);

        if (! c.before.empty())
        {
            EXPECT_TRUE (help->getContent().getEditor().hasKeyboardFocus (false));
        }

        press (*help, juce::KeyPress ('x', {}, 'x')); // read-only: typing changes nothing
        EXPECT_EQ (help->getContent().getEditor().getText(), "Firmware Update Procedure.");

        press (*help, escapeKey);
        testsupport::drain();

        EXPECT_FALSE (help->isVisible());
        EXPECT_EQ (window->getHelpWindow(), help); // hidden, as by its close button
        EXPECT_TRUE (window->isVisible());
    }

    EXPECT_TRUE (controller.received.empty());
}
