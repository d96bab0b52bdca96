// The windows as a screen reader meets them: JUCE's accessibility tree (which Windows and
// macOS read; Linux builds it too, without a bridge), and what the panel announces, over a
// whole update and a failed one on the rig in virtual time.
#include "ViewFixture.h"

#include "support/UpdateRig.h"

#include <functional>

using namespace message;
using namespace viewtest;
using Role = juce::AccessibilityRole;
using Priority = view::Announcer::Priority;

namespace
{
    // Sent as a ProductInfoResponse, this text replaces the panel's default first line in the
    // tree. The announcement test expects it to produce no announcement.
    const juce::String productLine = "This software updater will update your Bramblet firmware to version 1.0.01 - R739";

    /** One element of the tree as a screen reader reads it. */
    struct Node
    {
        // Depth is 0 for the window's own handler and one more for each level of children, as walk
        // assigns it.
        int depth;
        Role role;
        juce::String title, value, help;

        // All five fields are compared, so a difference in any of them fails the EXPECT_EQ on
        // whole vectors. The matching operator<< prints the role as its integer.
        bool operator== (const Node& o) const
        {
            return depth == o.depth && role == o.role && title == o.title && value == o.value && help == o.help;
        }
    };

    std::ostream& operator<< (std::ostream& out, const Node& n)
    {
        return out << "\n  depth " << n.depth << " role " << (int)n.role << " \"" << n.title << "\" value \"" << n.value
                   << "\" help \"" << n.help << "\"";
    }

    // Depth-first and pre-order: each element is pushed before its children. The vector therefore
    // follows the handlers' child order, which is what a reader steps through. A value interface
    // wins over a text interface. An element with neither keeps an empty content, as the frame's
    // border and buttons do.
    void walk (const juce::AccessibilityHandler& handler, int depth, std::vector<Node>& nodes)
    {
        // What a reader reads as the element's content: its value, or its text.
        juce::String content;
        if (const auto* value = handler.getValueInterface())
            content = value->getCurrentValueAsString();
        else if (const auto* text = handler.getTextInterface())
            content = text->getText ({ 0, text->getTotalNumCharacters() });

        nodes.push_back ({ depth, handler.getRole(), handler.getTitle(), content, handler.getHelp() });

        for (auto* child : handler.getChildren())
            walk (*child, depth + 1, nodes);
    }

    std::vector<Node> treeOf (const juce::Component& window)
    {
        std::vector<Node> nodes;
        // getAccessibilityHandler is not const, hence the cast. A null handler leaves the list
        // empty, so the comparison fails and shows nothing read.
        auto* handler = const_cast<juce::Component&> (window).getAccessibilityHandler(); // only read
        if (handler != nullptr)
            walk (*handler, 0, nodes);
        return nodes;
    }

    /** The window's frame as JUCE makes it, the same in every state. */
    std::vector<Node> frame (const juce::String& title)
    {
        // Every expected tree starts with these three nodes: the window at depth 0 under its
        // title, then its border and close button at depth 1. Callers append their content after
        // them.
        return { { 0, Role::window, title, {}, {} },
                 { 1, Role::unspecified, {}, {}, {} }, // the border that resizes
                 { 1, Role::button, "close", {}, {} } };
    }

    struct Announcement
    {
        juce::String text;
        Priority priority;

        bool operator== (const Announcement& o) const { return text == o.text && priority == o.priority; }
    };

    std::ostream& operator<< (std::ostream& out, const Announcement& a)
    {
        return out << "\n  \"" << a.text << "\" " << (a.priority == Priority::high ? "high" : a.priority == Priority::medium ? "medium"
                                                                                                                             : "low");
    }

    /** Stands in for JUCE's announcements and keeps them, in order. */
    class RecordingAnnouncer final : public view::Announcer
    {
    public:
        // Only a reference to the caller's vector is kept, so that vector must outlive every
        // announce call.
        explicit RecordingAnnouncer (std::vector<Announcement>& heardBy) : heard (heardBy) {}

        void announce (const juce::String& text, Priority priority) override
        {
            heard.push_back ({ text, priority });
        }

    private:
        std::vector<Announcement>& heard;
    };

    // Ten medium announcements, from 10% to 100%, which is what one full run is expected to say.
    std::vector<Announcement> progressTenths()
    {
        std::vector<Announcement> tenths;
        for (int percent = 10; percent <= 100; percent += 10)
            tenths.push_back ({ "Update progress: " + juce::String (percent) + "%", Priority::medium });
        return tenths;
    }

    class AnnouncingWindowTest : public MainWindowTest
    {
    protected:
        std::vector<Announcement> heard;

        // The window's announcer is replaced, so everything the panel announces lands in heard
        // instead of reaching JUCE.
        void SetUp() override { window->setAnnouncer (std::make_unique<RecordingAnnouncer> (heard)); }
    };
}

TEST_F (MainWindowTest, TheTreeNamesEveryControlInTheWindowsWordsInReadingOrder)
{
    // The panel is the window's one content child at depth 1, and every line, the bar and both
    // buttons sit under it at depth 2.
    const auto panelNode = Node { 1, Role::unspecified, {}, {}, {} };
    const auto update = Node { 2, Role::button, "update", {}, "click here to update the product" };
    const auto help = Node { 2, Role::button, "Help", {}, "click here to get help" };
    // A label carries its text twice: as its title and as its content.
    const auto line = [] (const juce::String& text) { return Node { 2, Role::label, text, text, {} }; };
    // The bar's content is its value as JUCE prints it ("0.4", "1"), not a percentage.
    const auto bar = [] (const char* value) { return Node { 2, Role::progressBar, "Update progress", value, {} }; };

    struct Case
    {
        const char* what;
        std::vector<std::function<BaseMessage*()>> messages;
        std::vector<Node> panel;
    };

    // Each case starts from a new window, so only that case's messages count. An empty TextMessage
    // still gives "Status: ", while a new window's status line is empty. A DeviceFound without
    // boot mode also writes the not-in-boot-mode status.
    const Case cases[] = {
        { "new", {}, { line ("This software updater will update your Firmware"), line ("Device: "), line (""), bar ("0"), update, help } },
        { "pedal in boot mode, under way",
          { [] { return new ProductInfoResponse (productLine); }, [] { return new DeviceFound ("Bramblet boot"); },
            [] { return new TextMessage (""); }, [] { return new ProgressUpdate (0.4); } },
          { line (productLine), line ("Device: Bramblet boot"), line ("Status: "), bar ("0.4"), update, help } },
        // A disabled control stays in the tree: "update" exists before it can be pressed.
        { "not in boot mode, update disabled",
          { [] { return new DeviceFound ("Bramblet"); }, [] { return new UpdateButtonDisable(); } },
          { line ("This software updater will update your Firmware"), line ("Device: Bramblet"), line ("Status: Device is not in boot mode"), bar ("0"), update, help } },
        { "finished",
          { [] { return new ProgressUpdate (1.0); }, [] { return new TextMessage ("Firmware upgrade successful"); } },
          { line ("This software updater will update your Firmware"), line ("Device: "), line ("Status: Firmware upgrade successful"), bar ("1"), update, help } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh window is made so that no earlier case's lines or bar value carry over.
        window = std::make_unique<view::MainUI> (&controller);

        for (auto& make : c.messages)
            deliver (make());

        // The expected tree is the frame, then the panel node, then the case's depth-2 nodes, in
        // reading order.
        auto expected = frame ("Firmware Updater");
        expected.push_back (panelNode);
        expected.insert (expected.end(), c.panel.begin(), c.panel.end());
        EXPECT_EQ (treeOf (*window), expected);
    }
}

TEST_F (MainWindowTest, TheHelpWindowsTreeHoldsTheProcedureAsReadOnlyText)
{
    const juce::String text = "Firmware Update Procedure. \n 1. Unplug all cables from the pedal. \n";
    deliver (new HelpResponse (text));
    // ASSERT stops the test before the null window is dereferenced below.
    ASSERT_NE (window->getHelpWindow(), nullptr);

    // JUCE reads a read-only editor as static text.
    auto expected = frame ("Firmware Update Help");
    // The help window's tree ends with the editor, under the title "Update procedure", holding the
    // full procedure as its content.
    expected.push_back ({ 1, Role::unspecified, {}, {}, {} }); // the content's frame
    expected.push_back ({ 1, Role::staticText, "Update procedure", text, {} });
    EXPECT_EQ (treeOf (*window->getHelpWindow()), expected);

    // getEditor gives a const reference, and reaching the handler needs a non-const component.
    auto& editor = const_cast<juce::TextEditor&> (window->getHelpWindow()->getContent().getEditor());
    ASSERT_NE (editor.getAccessibilityHandler(), nullptr);
    ASSERT_NE (editor.getAccessibilityHandler()->getTextInterface(), nullptr);
    EXPECT_TRUE (editor.getAccessibilityHandler()->getTextInterface()->isReadOnly());
}

TEST_F (MainWindowTest, TheScreenReadersFocusFollowsTheKeyboard)
{
    // The update button is enabled first, so that Tab can land on it rather than pass over it.
    deliver (new UpdateButtonEnable());
    ASSERT_TRUE (activate (*window));

    // From the window, Tab reaches update, Tab again reaches Help, and Shift+Tab returns to
    // update.
    for (auto [key, title] : { std::pair { tabKey, "update" }, std::pair { tabKey, "Help" }, std::pair { shiftTabKey, "update" } })
    {
        press (*window, key);
        // The window handler's child focus is the element a screen reader reports as focused. Each
        // step checks its title, its role and that it holds the focus itself.
        auto* focused = window->getAccessibilityHandler()->getChildFocus();
        ASSERT_NE (focused, nullptr);
        EXPECT_EQ (focused->getTitle(), title);
        EXPECT_EQ (focused->getRole(), Role::button);
        EXPECT_TRUE (focused->hasFocus (false));
    }
}

TEST_F (AnnouncingWindowTest, EachNewStatusOrDeviceLineIsAnnouncedOnceTheStatusAboveAll)
{
    struct Step
    {
        const char* what;
        std::function<BaseMessage*()> make;
        std::vector<Announcement> said;
    };

    // A repeated device or status says nothing, and neither do the product line, enabling the
    // button or an empty status. The device line is medium and the status is high. One DeviceFound
    // without boot mode says both, device first.
    const Step steps[] = {
        { "product line", [] { return new ProductInfoResponse (productLine); }, {} },
        { "pedal found", [] { return new DeviceFound ("Bramblet boot"); }, { { "Device: Bramblet boot", Priority::medium } } },
        { "found again", [] { return new DeviceFound ("Bramblet boot"); }, {} },
        { "button enabled", [] { return new UpdateButtonEnable(); }, {} },
        { "status cleared as an update begins", [] { return new TextMessage (""); }, {} },
        { "verdict", [] { return new TextMessage ("Firmware upgrade successful"); }, { { "Status: Firmware upgrade successful", Priority::high } } },
        { "the same verdict again", [] { return new TextMessage ("Firmware upgrade successful"); }, {} },
        { "a failed one after it", [] { return new TextMessage ("Firmware upgrade failed. Please try again"); }, { { "Status: Firmware upgrade failed. Please try again", Priority::high } } },
        { "not in boot mode", [] { return new DeviceFound ("Bramblet"); }, { { "Device: Bramblet", Priority::medium }, { "Status: Device is not in boot mode", Priority::high } } },
        { "pedal gone", [] { return new DeviceNotFound(); }, { { "Device: Not found", Priority::medium } } },
        { "gone again", [] { return new DeviceNotFound(); }, {} },
    };

    for (auto& step : steps)
    {
        // Clearing before each step makes every expectation hold only what that one message said.
        heard.clear();
        deliver (step.make());
        EXPECT_EQ (heard, step.said) << step.what;
    }
}

TEST_F (AnnouncingWindowTest, ProgressIsAnnouncedAtEachTenthOnlyAndAgainInTheNextRun)
{
    // i / count rises to exactly 1.0 at i == count, so every run ends at 100%.
    const auto count = (int)firmware::builtin::messageCount;

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE (run == 0 ? "first run" : "second run");
        heard.clear();

        // A second run hears all ten tenths again only if clicking update restarts what the panel
        // has already announced.
        if (run == 1)
        {
            deliver (new UpdateButtonEnable());
            click (panel().getUpdateButton()); // the bar starts over
        }

        for (int i = 1; i <= count; ++i)
            window->processMessage (std::make_unique<ProgressUpdate> ((double)i / count).get());

        EXPECT_EQ (heard, progressTenths());
    }

    // A jump over several tenths says where the bar is now, once; a step back says nothing.
    heard.clear();
    // Trace of the values: 0.0 and 0.05 say nothing, though the run before ended at 100%. 0.37
    // skips three tenths and says "37%" once. 0.3 steps back and 0.38 stays in the same tenth, so
    // both are silent. 0.41 enters a new tenth. The value a hair above 1 is heard as "100%".
    for (double value : { 0.0, 0.05, 0.37, 0.3, 0.38, 0.41, 1.0000000000000002 })
        window->processMessage (std::make_unique<ProgressUpdate> (value).get());

    EXPECT_EQ (heard, (std::vector<Announcement> { { "Update progress: 37%", Priority::medium }, { "Update progress: 41%", Priority::medium }, { "Update progress: 100%", Priority::medium } }));
}

namespace
{
    // name titles the test and is printed for it, pedal configures the emulated pedal, and verdict
    // is the status text the run must end on.
    struct WholeRun
    {
        const char* name;
        emulator::PedalConfig pedal;
        juce::String verdict;
    };

    // The emulated pedal comes back with a revision one above the built-in firmware's, so the run
    // ends on the failure verdict.
    emulator::PedalConfig wrongRevision()
    {
        emulator::PedalConfig config;
        config.newRevision = firmware::builtin::revision + 1;
        return config;
    }

    // gtest prints the parameter by its name instead of its raw bytes.
    void PrintTo (const WholeRun& run, std::ostream* out)
    {
        *out << run.name;
    }

    class WholeUpdate : public ::testing::TestWithParam<WholeRun>
    {
    };
}

// The real controller, model, downloader and link against the emulated pedal, with the real
// window as the view, started by Tab and Space on the window.
TEST_P (WholeUpdate, IsHeardAsThePedalSomeTenthsAndTheVerdictLast)
{
    testsupport::UpdateRig rig (false, GetParam().pedal);
    auto window = std::make_unique<view::MainUI> (&rig.controller);
    std::vector<Announcement> heard;
    window->setAnnouncer (std::make_unique<RecordingAnnouncer> (heard));
    // The controller is pointed at this window before the rig starts, so its first messages
    // already reach the window.
    rig.controller.view = window.get();
    rig.start();

    // The button is enabled from its creation until the controller's first word: wait for the pedal.
    const auto& panel = window->getUpdater();
    // The test waits for the boot pedal to appear on the device line, then drains the queue so the
    // button's state is settled before it is checked.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return panel.getDeviceLabel().getText() == "Device: Bramblet boot"; }));
    testsupport::drain();
    ASSERT_TRUE (panel.getUpdateButton().isEnabled());

    ASSERT_TRUE (activate (*window));
    // Tab puts the focus on update, the first control in the order, and Space presses it.
    press (*window, tabKey);
    press (*window, spaceKey);

    const auto status = "Status: " + GetParam().verdict;
    // The whole transfer has to finish here, so the wait gets a much longer limit than the other
    // waits.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return panel.getStatusLabel().getText() == status; }, 30000));
    // The test waits for the downloader thread to stop, so that no post arrives after the checks
    // begin.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! rig.downloader->isThreadRunning(); }));
    testsupport::drain();

    // At least three: the pedal, one progress announcement and the verdict.
    ASSERT_GE (heard.size(), 3u);
    EXPECT_EQ (heard.front(), (Announcement { "Device: Bramblet boot", Priority::medium }));
    EXPECT_EQ (heard.back(), (Announcement { status, Priority::high }));

    // Between them only the progress: rising, each in a tenth of its own, the last one full,
    // out of the hundreds of steps the transfer reported.
    const std::vector<Announcement> progress (heard.begin() + 1, heard.end() - 1);
    int lastTenth = 0;

    for (auto& a : progress)
    {
        ASSERT_TRUE (a.text.startsWith ("Update progress: ") && a.text.endsWith ("%")) << a;
        EXPECT_EQ (a.priority, Priority::medium);
        // For example, "Update progress: 37%" gives 37, because getIntValue stops at '%'. That
        // percentage is in tenth 3.
        const int percent = a.text.fromFirstOccurrenceOf (": ", false, false).getIntValue();
        // Each progress announcement must fall in a higher tenth than the one before it, so two in
        // the same tenth fail.
        EXPECT_GT (percent / 10, lastTenth) << a;
        lastTenth = percent / 10;
    }

    EXPECT_EQ (progress.back().text, "Update progress: 100%");
    // There can be at most one announcement per tenth, while the controller received at least
    // messageCount - 1 progress posts.
    EXPECT_LE (progress.size(), 10u);
    EXPECT_GE (rig.controller.workerPosts (MessageType::progressUpdate).size(), (size_t)firmware::builtin::messageCount - 1);
}

// Test names are taken from each run's name.
INSTANTIATE_TEST_SUITE_P (Runs, WholeUpdate,
                          ::testing::Values (WholeRun { "success", {}, testsupport::success },
                                             WholeRun { "wrong_revision", wrongRevision(), testsupport::failure }),
                          [] (const auto& info) { return std::string (info.param.name); });
