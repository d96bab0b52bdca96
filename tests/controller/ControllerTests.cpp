/*
 * These tests drive controller::Controller through a Hub that wires it to three recording peers
 * (view, model, downloader), a recording log, and lambdas that count quit requests and keep-awake
 * calls. Each test calls start (1 for interactive, 0 for unattended), posts messages through
 * deliver, and drains the message pump. It then compares the message types each peer received, the
 * status texts, the quit count and getResult. They cover the routing table, the update button, the
 * revision verdict, unattended runs, and which of the verdict or a close decides the outcome.
 */
#include "controller/Controller.h"
#include "message/Messages.h"
#include "support/MessagePump.h"
#include "support/RecordingLog.h"

#include <gtest/gtest.h>

using namespace message;
using testsupport::drain;
using testsupport::Recorder;

namespace
{
    // A message with an arbitrary type code, used to post codes (8, -1, 22) that the routing table
    // expects to reach no peer at all.
    class OddMessage final : public BaseMessage
    {
    public:
        explicit OddMessage (int code) : BaseMessage (code) {}
    };

    /** The controller between three recording peers; the quit request is counted, not made. */
    struct Hub
    {
        // Points the controller at the three recorders and the log. The two lambdas capture this
        // Hub, so a Hub must outlive any message the controller still handles.
        Hub()
        {
            c.view = &view;
            c.model = &model;
            c.downloader = &downloader;
            // Quitting is only counted, so a test can check that repeated closes or late messages
            // ask to quit exactly once.
            c.requestQuit = [this] { ++quits; };
            // Each keep-awake call is recorded in order, for example {true, false} for a run that
            // streams and then ends.
            c.keepAwake = [this] (bool awake) { awakeCalls.push_back (awake); };
            c.runLog = &log;
        }

        // Draining after the post makes the controller's routing, and everything it posts in turn,
        // happen before the test's assertions.
        void deliver (BaseMessage* m)
        {
            c.sendMessage (m);
            drain();
        }

        // Collects the text of every TextMessage the view received, in order. Cleared statuses
        // show as "", and verdicts show as their message.
        juce::StringArray texts() const
        {
            juce::StringArray t;
            for (auto& r : view.received)
                if (r.type == MessageType::textMessage)
                    t.add (static_cast<const TextMessage*> (r.object.get())->text);
            return t;
        }

        Recorder<view::ViewInterface> view { nullptr };
        Recorder<model::ModelInterface> model { nullptr };
        Recorder<downloader::DownloaderInterface> downloader { nullptr };
        /** The last button message the view got; disabled when none came. */
        int lastButton() const
        {
            // Starts as disabled, so a hub whose view has received no button message reads as
            // disabled, matching what start sends.
            int last = MessageType::updateButtonDisable;
            for (auto& r : view.received)
                if (r.type == MessageType::updateButtonEnable || r.type == MessageType::updateButtonDisable)
                    last = r.type;
            return last;
        }

        testsupport::RecordingLog log;
        // Declared after the recorders and the log, so it is destroyed before the peers and log it
        // points at.
        controller::Controller c;
        int quits = 0;
        std::vector<bool> awakeCalls;
    };

    struct Expected
    {
        std::vector<int> view, model, downloader;
    };

    // Adding 1000 to a type tags it as the very object posted. For example, a HelpRequest
    // forwarded unchanged reads as 1000 + helpRequest, while a TextMessage the controller made
    // itself reads as plain textMessage.
    constexpr int same = 1000; // marks a type that must arrive as the very object posted
}

// Table-driven: each row posts one fresh message to a freshly started interactive controller and
// lists, per peer, the types that must arrive in order.
TEST (ControllerRouting, EveryTypeGoesWhereTheTableSays)
{
    // Bytes for the NextPackageResponse row. The row's lambda captures them by reference, so they
    // must outlive the rows vector.
    const juce::Array<juce::uint8> package { 0xf0, 0x00, 0xf7 };

    struct Row
    {
        std::function<BaseMessage*()> make;
        Expected expected;
        int quits = 0;
    };

    // An empty Expected means the message reaches no peer. Only the CloseRequest row sets quits to
    // 1.
    const std::vector<Row> rows {
        { [] { return new HelpRequest(); },
          { {}, { same + MessageType::helpRequest }, {} } },
        { [] { return new NextPackageRequest(); },
          { {}, { same + MessageType::nextPackageRequest }, {} } },
        { [] { return new ModelIdRequest(); },
          { {}, { same + MessageType::modelIdRequest }, {} } },
        { [] { return new HelpResponse ("help"); },
          { { same + MessageType::helpResponse }, {}, {} } },
        { [] { return new ProductInfoResponse ("line"); },
          { { same + MessageType::productInfoResponse }, {}, {} } },
        { [] { return new TextMessage ("status"); },
          { { same + MessageType::textMessage }, {}, {} } },
        { [] { return new CloseRequest(); },
          { {}, {}, {} },
          1 },
        { [] { return new UpdateRequest(); },
          { { MessageType::textMessage }, { MessageType::updateRequest }, { MessageType::updateRequest } } },
        { [&] { return new NextPackageResponse (0, 380, package); },
          { { MessageType::updateButtonDisable }, {}, { same + MessageType::nextPackageResponse } } },
        { [] { return new ProgressUpdate (0.5); },
          { { same + MessageType::progressUpdate }, {}, {} } },
        { [] { return new ModelIdResponse (0x1a); },
          { {}, {}, { same + MessageType::modelIdResponse } } },
        { [] { return new SVNUpdate (739, 3); },
          { {}, {}, {} } },
        { [] { return new DeviceNotFound(); },
          { { same + MessageType::deviceNotFound, MessageType::updateButtonDisable }, {}, {} } },
        { [] { return new DeviceFound ("Bramblet boot"); },
          { { MessageType::deviceFound, MessageType::updateButtonEnable }, {}, {} } },
        { [] { return new DeviceFound ("Bramblet"); },
          { { MessageType::deviceFound, MessageType::updateButtonDisable }, {}, {} } },
        { [] { return new UpdateStatus (0); },
          { { MessageType::updateButtonDisable, MessageType::textMessage }, {}, {} } },
        { [] { return new ProductInfoRequest(); },
          {} },
        { [] { return new UpdateButtonEnable(); },
          {} },
        { [] { return new UpdateButtonDisable(); },
          {} },
        { [] { return new SVNNumberRequest(); },
          {} },
        { [] { return new OddMessage (8); },
          {} },
        { [] { return new OddMessage (-1); },
          {} },
        { [] { return new OddMessage (22); },
          {} },
    };

    for (auto& row : rows)
    {
        Hub hub;
        // Starting sends the view a disable and the model three requests. Those are drained and
        // cleared so only the posted message's effects are compared.
        hub.c.start (1);
        drain();
        for (auto* r : { &hub.view.received, &hub.model.received, &hub.downloader.received })
            r->clear();

        // Holding a reference keeps the posted message alive after delivery, so comparing r.object
        // with it detects forwarding of the same object rather than an address reused by a new
        // message.
        juce::Message::Ptr posted (row.make());
        const int type = static_cast<BaseMessage*> (posted.get())->type;
        hub.deliver (static_cast<BaseMessage*> (posted.get()));

        // Maps received entries to types, adding same when the entry is the posted object itself.
        auto seen = [&] (const std::vector<testsupport::Received>& received) {
            std::vector<int> t;
            for (auto& r : received)
                t.push_back (r.object == posted ? same + r.type : r.type);
            return t;
        };

        EXPECT_EQ (seen (hub.view.received), row.expected.view) << "type " << type << " at the view";
        EXPECT_EQ (seen (hub.model.received), row.expected.model) << "type " << type << " at the model";
        EXPECT_EQ (seen (hub.downloader.received), row.expected.downloader) << "type " << type << " at the downloader";
        EXPECT_EQ (hub.quits, row.quits) << "type " << type;
    }
}

TEST (ControllerRouting, TheDetailsOfWhatItAdds)
{
    Hub hub;
    hub.c.start (1);
    drain();

    // Start's effect, in order: a disable to the view, then product-info, revision-number and
    // model-id requests to the model.
    EXPECT_EQ (hub.view.types(), std::vector<int> { MessageType::updateButtonDisable });
    EXPECT_EQ (hub.model.types(), (std::vector<int> { MessageType::productInfoRequest, MessageType::svnNumberRequest, MessageType::modelIdRequest }));

    // The DeviceFound is forwarded first and the enable follows it, which is why the name is read
    // from the second-to-last entry.
    hub.deliver (new DeviceFound ("Bramblet Boot"));
    EXPECT_EQ (hub.view.last<UpdateButtonEnable>().type, MessageType::updateButtonEnable);
    EXPECT_EQ (static_cast<const DeviceFound*> (hub.view.received[hub.view.received.size() - 2].object.get())->name,
               "Bramblet Boot");

    // The enable depends on "boot" anywhere in the name, in any letter case. "Bramblet bot" below
    // shows that a near miss disables.
    for (auto name : { "BOOT", "xbOoTx", "bramblet boot" })
    {
        hub.deliver (new DeviceFound (name));
        EXPECT_EQ (hub.view.received.back().type, MessageType::updateButtonEnable) << name;
    }

    hub.deliver (new DeviceFound ("Bramblet bot"));
    EXPECT_EQ (hub.view.received.back().type, MessageType::updateButtonDisable);

    // An update request with a boot-mode pedal shown only clears the view's status text; here that
    // gives the single empty string.
    hub.deliver (new UpdateRequest());
    EXPECT_EQ (hub.texts(), juce::StringArray { "" });
}

// Each case answers the downloader's search. Model and downloader records are cleared after the
// request, while the view keeps its history for lastButton.
TEST (ControllerRouting, AnUpdateRequestGoesOnOnlyWithThePedalItsSearchFound)
{
    // With no live link the downloader answers an update request with a search; the run goes
    // on only when that search found a pedal in boot mode.
    struct Case
    {
        const char* what;
        std::function<BaseMessage*()> answer;
        std::vector<int> downloader, model; // after the request's own UpdateRequest
        int lastButton;
        juce::StringArray texts;
        int result;
    };

    const std::vector<Case> cases {
        { "a pedal in boot mode", [] { return new DeviceFound ("Bramblet boot"); }, { MessageType::updateRequest }, { MessageType::updateRequest }, MessageType::updateButtonDisable, { "" }, 0 },
        { "a pedal out of boot mode", [] { return new DeviceFound ("Bramblet"); }, {}, {}, MessageType::updateButtonDisable, { "" }, 0 },
        { "no pedal", [] { return new DeviceNotFound(); }, {}, {}, MessageType::updateButtonDisable, { "", "Firmware upgrade failed. Please try again" }, -1 },
    };

    for (auto& c : cases)
    {
        Hub hub;
        hub.c.start (1);
        // A boot-mode pedal is shown first so the update request is accepted and a search can
        // follow.
        hub.deliver (new DeviceFound ("Bramblet boot"));
        hub.deliver (new UpdateRequest());
        for (auto* r : { &hub.model.received, &hub.downloader.received })
            r->clear();

        // Boot mode resumes the run at both downloader and model. Out of boot mode nothing happens
        // and the result stays 0. No pedal shows the failure text and gives -1.
        hub.deliver (c.answer());
        EXPECT_EQ (hub.downloader.types(), c.downloader) << c.what;
        EXPECT_EQ (hub.model.types(), c.model) << c.what;
        EXPECT_EQ (hub.view.types().back(), c.lastButton) << c.what;
        EXPECT_EQ (hub.texts(), c.texts) << c.what;
        EXPECT_EQ (hub.c.getResult(), c.result) << c.what;

        // Once the packages flow, a pedal found later is only shown: no button during a run.
        hub.deliver (new NextPackageResponse (0, 1, { 0xf0, 0xf7 }));
        // Cleared after the first package, so only what the later DeviceFound causes is checked.
        hub.downloader.received.clear();
        hub.deliver (new DeviceFound ("Bramblet boot"));
        EXPECT_TRUE (hub.downloader.types().empty()) << c.what;
        EXPECT_EQ (hub.view.types().back(), MessageType::deviceFound) << c.what;
        EXPECT_EQ (hub.lastButton(), MessageType::updateButtonDisable) << c.what;
    }
}

// Unattended with a pedal out of boot mode: the run quits at once with failure and never touches
// the downloader.
TEST (ControllerUnattended, UpdatesOnlyAPedalInBootMode)
{
    Hub hub;
    hub.c.start (0);
    hub.deliver (new DeviceFound ("Bramblet"));

    EXPECT_TRUE (hub.downloader.types().empty()) << "nothing is sent to it";
    EXPECT_EQ (hub.view.types().back(), MessageType::updateButtonDisable);
    EXPECT_EQ (hub.quits, 1);
    EXPECT_EQ (hub.c.getResult(), -1);
}

// SVNUpdate carries (revision, source). A verdict needs one of each of the two sources, received
// in either order. Another source discards both, and a verdict does not clear them, so a repeated
// revision judges again.
TEST (ControllerRevisions, AVerdictComesWhenBothRevisionsHaveArrivedInEitherOrder)
{
    struct Case
    {
        std::vector<std::pair<int, int>> revisions; // (revision, source)
        int comparisons;
        const char* lastText;
        int result;
    };

    const std::vector<Case> cases {
        { { { 739, 3 }, { 739, 2 } }, 1, "Firmware upgrade successful", 0 },
        { { { 739, 2 }, { 739, 3 } }, 1, "Firmware upgrade successful", 0 },
        { { { 739, 3 }, { 738, 2 } }, 1, "Firmware upgrade failed. Please try again", -1 },
        { { { 700, 2 }, { 739, 3 } }, 1, "Firmware upgrade failed. Please try again", -1 },
        { { { 739, 3 }, { 739, 5 }, { 739, 2 } }, 0, nullptr, 0 },                       // another source forgets both
        { { { 739, 3 }, { 739, 2 }, { 739, 2 } }, 2, "Firmware upgrade successful", 0 }, // not cleared after a verdict
        { { { 739, 3 }, { 700, 2 }, { 739, 2 } }, 2, "Firmware upgrade successful", 0 }, // the last verdict holds
        { { { 739, 3 }, { 739, 2 }, { 700, 2 } }, 2, "Firmware upgrade failed. Please try again", -1 },
    };

    for (size_t i = 0; i < cases.size(); ++i)
    {
        auto& c = cases[i];
        Hub hub;

        for (auto [revision, source] : c.revisions)
            hub.deliver (new SVNUpdate (revision, source));

        // Each verdict shows a progress of exactly 1.0, so counting those counts comparisons.
        int fulls = 0;
        for (auto& r : hub.view.received)
            if (r.type == MessageType::progressUpdate)
                fulls += static_cast<const ProgressUpdate*> (r.object.get())->value == 1.0 ? 1 : 0;

        EXPECT_EQ (fulls, c.comparisons) << "case " << i;
        // No start is called here, so no status-clearing text exists and the text count equals the
        // verdict count.
        EXPECT_EQ (hub.texts().size(), c.comparisons) << "case " << i;
        if (c.lastText != nullptr)
        {
            EXPECT_EQ (hub.texts()[hub.texts().size() - 1], c.lastText) << "case " << i;
        }
        EXPECT_EQ (hub.c.getResult(), c.result) << "case " << i;
        EXPECT_EQ (hub.quits, 0) << "interactive runs never end by themselves";
    }
}

TEST (ControllerUnattended, StartsAtTheFirstPedalAndEndsWithTheVerdict)
{
    struct Case
    {
        int pedalRevision;
        int result;
    };

    // The pedal revision 739 matches the image's 739 and gives result 0; 738 differs and gives -1.
    for (auto c : { Case { 739, 0 }, Case { 738, -1 } })
    {
        Hub hub;
        hub.c.start (0);
        hub.deliver (new SVNUpdate (739, 3));
        hub.deliver (new DeviceFound ("Bramblet boot"));

        // Unattended, the first boot-mode pedal goes straight to the downloader; the model gets no
        // update request.
        EXPECT_EQ (hub.downloader.types(), std::vector<int> { MessageType::updateRequest });
        EXPECT_EQ (hub.model.types(), (std::vector<int> { MessageType::productInfoRequest, MessageType::svnNumberRequest, MessageType::modelIdRequest })) << "the model is not rewound";
        EXPECT_EQ (hub.view.types(), (std::vector<int> { MessageType::updateButtonDisable, MessageType::deviceFound })) << "no status cleared, no button";

        hub.deliver (new DeviceFound ("Bramblet"));
        EXPECT_EQ (hub.downloader.types(), std::vector<int> { MessageType::updateRequest }) << "a second pedal starts nothing";
        EXPECT_EQ (hub.lastButton(), MessageType::updateButtonDisable);

        // Values just below, at and just above 1.0, showing that progress alone never ends the
        // run.
        for (double full : { std::nextafter (1.0, 0.0), 1.0, std::nextafter (1.0, 2.0) })
            hub.deliver (new ProgressUpdate (full));
        EXPECT_EQ (hub.quits, 0) << "the bar only shows; it never ends the run";

        // Cleared so the verdict's own view messages are compared: a full progress, an enable,
        // then the verdict text.
        hub.view.received.clear();
        hub.deliver (new SVNUpdate (c.pedalRevision, 2));
        EXPECT_EQ (hub.quits, 1) << "the verdict asks to close, once";
        EXPECT_EQ (hub.c.getResult(), c.result);
        EXPECT_EQ (hub.view.types(), (std::vector<int> { MessageType::progressUpdate, MessageType::updateButtonEnable, MessageType::textMessage })) << "the verdict was queued before the close";
    }
}

TEST (ControllerUnattended, ADownloadFailureEndsTheRunWithFailure)
{
    Hub hub;
    hub.c.start (0);
    hub.deliver (new DeviceFound ("Bramblet boot"));
    // UpdateStatus with code 1 is a failed download; unattended, it ends the run with -1 and the
    // failure text.
    hub.deliver (new UpdateStatus (1));

    EXPECT_EQ (hub.quits, 1);
    EXPECT_EQ (hub.c.getResult(), -1);
    EXPECT_EQ (hub.texts(), juce::StringArray { "Firmware upgrade failed. Please try again" });
}

TEST (ControllerUnattended, NoPedalEndsTheRunWithFailureButOnlyBeforeAnyPedal)
{
    // A DeviceNotFound quits only when unattended and before any pedal was found. An interactive
    // run keeps result 0.
    Hub early;
    early.c.start (0);
    early.deliver (new DeviceNotFound());
    EXPECT_EQ (early.quits, 1);
    EXPECT_EQ (early.c.getResult(), -1);

    Hub late;
    late.c.start (0);
    late.deliver (new DeviceFound ("Bramblet boot"));
    late.deliver (new DeviceNotFound());
    EXPECT_EQ (late.quits, 0);

    Hub interactive;
    interactive.c.start (1);
    interactive.deliver (new DeviceNotFound());
    EXPECT_EQ (interactive.quits, 0);
    EXPECT_EQ (interactive.c.getResult(), 0);
}

TEST (ControllerOutcome, ClosingBeforeAVerdictIsAFailureOnlyWhenUnattended)
{
    Hub unattended;
    unattended.c.start (0);
    unattended.deliver (new DeviceFound ("Bramblet boot"));
    // Unattended and closed before a verdict gives -1. Interactive closes keep 0.
    unattended.deliver (new CloseRequest());
    EXPECT_EQ (unattended.c.getResult(), -1) << "a script must not read an unfinished run as success";

    Hub interactive;
    interactive.c.start (1);
    interactive.deliver (new CloseRequest());
    EXPECT_EQ (interactive.c.getResult(), 0);
}

TEST (ControllerOutcome, AfterTheCloseRequestNothingReachesThePeers)
{
    Hub hub;
    hub.c.start (0);
    drain();
    for (auto* r : { &hub.view.received, &hub.model.received, &hub.downloader.received })
        r->clear();

    // The second close must not request another quit.
    hub.deliver (new CloseRequest());
    hub.deliver (new CloseRequest());
    EXPECT_EQ (hub.quits, 1) << "one quit, however often the close is asked for";

    // What the worker queued just before the close still arrives, and changes nothing.
    hub.deliver (new ProgressUpdate (1.0));
    hub.deliver (new UpdateRequest());
    hub.deliver (new HelpRequest());
    hub.deliver (new UpdateStatus (0));
    EXPECT_EQ (hub.quits, 1);
    // The close happened before any verdict in an unattended run, so -1 stands, and the later
    // UpdateStatus (0) changes nothing.
    EXPECT_EQ (hub.c.getResult(), -1) << "the close came first and decided";
    EXPECT_TRUE (hub.view.received.empty());
    EXPECT_TRUE (hub.model.received.empty());
    EXPECT_TRUE (hub.downloader.received.empty());
}

// Rows cross interactive or unattended with which message is handled first. Unattended runs also
// check the final log line.
TEST (ControllerOutcome, WhicheverReachesItFirstTheVerdictOrTheCloseDecidesAlone)
{
    // Both posted before either is handled, as when the window is closed while the pedal's
    // revision is on its way: the exit code, the window and the log tell the same story.
    struct Case
    {
        int interactive;
        bool revisionFirst;
        int result;
        juce::StringArray texts;
        const char* lastLine; // unattended
    };

    const std::vector<Case> cases {
        { 0, true, 0, { "", "Firmware upgrade successful" }, "Result: success (the pedal reports revision 739, this firmware's revision)" },
        { 0, false, -1, { "" }, "Result: failure (the program was closed before the update ended)" },
        { 1, true, 0, { "", "Firmware upgrade successful" }, nullptr },
        { 1, false, 0, { "" }, nullptr },
    };

    for (auto& c : cases)
    {
        const auto what = juce::String (c.interactive ? "interactive" : "unattended") + (c.revisionFirst ? ", revision first" : ", close first");
        Hub hub;
        hub.c.start (c.interactive);
        hub.deliver (new SVNUpdate (739, SVNUpdate::fromImage));
        hub.deliver (new DeviceFound ("Bramblet boot"));
        hub.deliver (new UpdateRequest());
        hub.deliver (new NextPackageResponse (0, 1, { 0xf0, 0xf7 }));

        // Both are posted before a single drain, so both sit in the queue before either is
        // handled, and only the order of posting differs.
        BaseMessage* revision = new SVNUpdate (739, SVNUpdate::fromDevice);
        BaseMessage* close = new CloseRequest();
        hub.c.sendMessage (c.revisionFirst ? revision : close);
        hub.c.sendMessage (c.revisionFirst ? close : revision);
        drain();

        EXPECT_EQ (hub.c.getResult(), c.result) << what;
        EXPECT_EQ (hub.texts(), c.texts) << what;
        EXPECT_EQ (hub.quits, 1) << what;
        // Keep-awake turns on at the first package and off once at the end, whichever message
        // decides.
        EXPECT_EQ (hub.awakeCalls, (std::vector<bool> { true, false })) << what << ": awake from the first package to the end";

        if (c.lastLine != nullptr)
        {
            // Exactly one result line is logged, and it is the last line.
            EXPECT_EQ (hub.log.results(), 1) << what;
            EXPECT_EQ (hub.log.get()[hub.log.get().size() - 1], c.lastLine) << what;
        }
    }
}

TEST (ControllerUnattended, WaitsForAPedalInBootModeWhenAskedTo)
{
    Hub hub;
    // Set before start so the unattended run waits instead of failing on the first DeviceNotFound
    // or non-boot pedal.
    hub.c.pedalWaitSeconds = 30;
    hub.c.start (0);
    hub.deliver (new DeviceNotFound());
    hub.deliver (new DeviceFound ("Bramblet"));
    hub.deliver (new DeviceNotFound());
    EXPECT_EQ (hub.quits, 0) << "no pedal, or one out of boot mode, is waited out";
    EXPECT_TRUE (hub.log.get().contains ("Waiting up to 30 s for a pedal in boot mode"));
    EXPECT_EQ (hub.log.results(), 0);

    hub.deliver (new DeviceFound ("Bramblet boot"));
    EXPECT_EQ (hub.downloader.types(), std::vector<int> { MessageType::updateRequest });

    Hub late;
    late.c.pedalWaitSeconds = 30;
    late.c.start (0);
    late.deliver (new DeviceNotFound());
    // The reason given with the failed UpdateStatus appears in the final log line, in parentheses
    // after "failure".
    late.deliver (new UpdateStatus (1, "no pedal in boot mode within 30 s"));
    EXPECT_EQ (late.quits, 1);
    EXPECT_EQ (late.c.getResult(), -1);
    EXPECT_EQ (late.log.get()[late.log.get().size() - 1], "Result: failure (no pedal in boot mode within 30 s)");
}

TEST (ControllerRouting, TheUpdateButtonFollowsThePedalBetweenRuns)
{
    struct Step
    {
        std::function<BaseMessage*()> make;
        int button;
    };

    // Each step's button is the last one the view has. An update request leaves the enable in
    // place, and the first package disables it for the run.
    const std::vector<Step> steps {
        { [] { return new DeviceNotFound(); }, MessageType::updateButtonDisable },
        { [] { return new DeviceFound ("Bramblet boot"); }, MessageType::updateButtonEnable },
        { [] { return new DeviceNotFound(); }, MessageType::updateButtonDisable }, // unplugged
        { [] { return new DeviceFound ("Bramblet"); }, MessageType::updateButtonDisable },
        { [] { return new DeviceFound ("Bramblet boot"); }, MessageType::updateButtonEnable },
        { [] { return new UpdateRequest(); }, MessageType::updateButtonEnable },
        { [] { return new NextPackageResponse (0, 1, { 0xf0, 0xf7 }); }, MessageType::updateButtonDisable },
        { [] { return new DeviceNotFound(); }, MessageType::updateButtonDisable }, // pulled mid-stream
        { [] { return new UpdateStatus (1, "the pedal was disconnected during the update"); }, MessageType::updateButtonDisable },
        { [] { return new DeviceFound ("Bramblet boot"); }, MessageType::updateButtonEnable }, // back for a retry
    };

    Hub hub;
    hub.c.start (1);

    // One Hub for all steps, so each expectation depends on the steps before it.
    for (size_t i = 0; i < steps.size(); ++i)
    {
        hub.deliver (steps[i].make());
        EXPECT_EQ (hub.lastButton(), steps[i].button) << "step " << i;
    }
}
