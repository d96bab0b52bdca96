// Whole updates through the real controller, model, downloader and MIDI link, against the
// emulated pedal on virtual ports, in virtual time: a 42-second update runs in milliseconds
// and every wait lands on an exact virtual millisecond.

#include "firmware/BuiltInImage.h"
#include "support/UpdateRig.h"

#include <gtest/gtest.h>

using namespace message;
using namespace testsupport;

namespace
{
    // The release the build carries: N messages, the pedal's revision once it runs it.
    constexpr size_t N = firmware::builtin::messageCount;
    constexpr int releaseRevision = firmware::builtin::revision;

    std::vector<int> repeated (int length, int times) { return std::vector<int> ((size_t)times, length); }

    std::vector<int> concat (std::initializer_list<std::vector<int>> parts)
    {
        std::vector<int> all;
        for (auto& p : parts)
            all.insert (all.end(), p.begin(), p.end());
        return all;
    }
}

TEST (UpdateRun, InteractiveSuccessFollowsTheFullTimeline)
{
    UpdateRig s (false);
    s.start();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return s.updateButtonEnabled(); }));
    s.controller.sendMessage (new UpdateRequest()); // the "update" button
    ASSERT_TRUE (s.runToVerdicts());

    // The pedal got the image byte for byte, begin first, the 20 s erase, then 50 ms apart.
    EXPECT_EQ (s.pedal->streamBytes(), s.image());
    auto arrivals = s.pedal->received();
    ASSERT_GE (arrivals.size(), N);
    EXPECT_EQ (arrivals[1].bytes.size(), 9) << "the first message is the update begin";
    const double begin = arrivals[1].time;
    EXPECT_EQ (arrivals[2].time - begin, 20000.0);
    for (size_t i = 3; i <= N; ++i)
        ASSERT_EQ (arrivals[i].time - arrivals[i - 1].time, 50.0) << "message " << i;
    EXPECT_TRUE (s.pedal->verdict().complete);
    EXPECT_TRUE (s.pedal->verdict().paced);

    auto progress = s.controller.workerPosts (MessageType::progressUpdate);
    ASSERT_EQ (progress.size(), 40u + N - 1);
    for (size_t round = 0; round < 40; ++round)
    {
        EXPECT_NEAR (progress[round].value, 0.0025 * (double)(round + 1), 1e-12);
        EXPECT_EQ (progress[round].time, begin + 500.0 * (double)round);
    }
    EXPECT_NEAR (progress[40].value, (60.0 - (double)(N - 2) * 50.0 / (double)N) / 100.0, 1e-9); // 0.1026 of 380
    EXPECT_EQ (progress.back().value, 0.6);

    // The search at start, 40 rounds, N - 1 paces, the restart pause, one identify wait, then
    // the revision polls; all on the worker, none on the message thread, which stays free to
    // draw the window and take its close.
    auto sleeps = s.workerSleeps();
    ASSERT_GE (sleeps.size(), 1u + 40u + N - 1 + 2u);
    EXPECT_EQ (std::vector<int> (sleeps.begin(), sleeps.begin() + (long)(1 + 40 + N - 1 + 2)),
               concat ({ { 300 }, repeated (500, 40), repeated (50, (int)N - 1), { 2500, 300 } }));
    for (auto& sleep : s.clock.timeline())
        EXPECT_EQ (sleep.thread, "Downloader") << "a wait of " << sleep.length << " ms at " << sleep.start;

    auto revision = s.controller.workerPosts (MessageType::svnUpdate);
    ASSERT_EQ (revision.size(), 1u);
    EXPECT_EQ (revision[0].value, releaseRevision);

    EXPECT_EQ (s.verdicts(), juce::StringArray { success });
    EXPECT_FALSE (s.updateButtonEnabled()) << "the pedal left boot mode; the button waits for the watch";
    EXPECT_EQ (s.controller.getResult(), 0);
    EXPECT_EQ (s.quits.load(), 0);
}

TEST (UpdateRun, UnattendedSuccessStartsByItselfAndEnds)
{
    UpdateRig s (true);
    s.start();
    ASSERT_TRUE (s.runToVerdicts());

    // The window names the release the build carries, and the pedal took exactly that.
    juce::StringArray productLines;
    for (auto& r : s.view.received)
        if (r.type == MessageType::productInfoResponse)
            productLines.add (static_cast<const ProductInfoResponse*> (r.object.get())->text);
    EXPECT_EQ (productLines, juce::StringArray { juce::String ("This software updater will update your ") + firmware::builtin::product + " firmware to version " + firmware::builtin::version + " - R" + juce::String (releaseRevision) });
    EXPECT_EQ (s.pedal->revision(), releaseRevision);
    EXPECT_EQ (s.pedal->verdict().dataMessages, (int)N - 2);
    EXPECT_EQ (s.controller.workerPosts (MessageType::svnUpdate).size(), 1u);

    EXPECT_EQ (s.pedal->streamBytes(), s.image());
    auto arrivals = s.pedal->received();
    ASSERT_GE (arrivals.size(), N + 1);
    EXPECT_EQ (arrivals[2].time, arrivals[1].time) << "no erase wait when unattended";
    for (size_t i = 3; i <= N; ++i)
        ASSERT_EQ (arrivals[i].time - arrivals[i - 1].time, 40.0) << "message " << i;

    auto sleeps = s.workerSleeps();
    EXPECT_EQ (std::count (sleeps.begin(), sleeps.end(), 500), 0) << "no waiting rounds";
    EXPECT_EQ (s.controller.workerPosts (MessageType::progressUpdate).size(), N - 1);

    testsupport::drain();
    EXPECT_EQ (s.verdicts(), juce::StringArray { success });
    EXPECT_EQ (s.controller.getResult(), 0);
    EXPECT_EQ (s.quits.load(), 1) << "the verdict asks to end the program, once";
    EXPECT_EQ (s.controller.awakeCalls, (std::vector<bool> { true, false })) << "awake from the first message to the verdict";
}

TEST (UpdateRun, APedalThatFailsAfterTheStreamIsAFailure)
{
    struct Case
    {
        const char* what;
        std::function<void (emulator::PedalFaults&)> fault;
        int searches;      // failed searches for the restarted pedal
        bool polledTwenty; // the revision query waited its 20 polls
    };

    const std::vector<Case> cases {
        { "never comes back", [] (auto& f) { f.neverComesBack = true; }, 8, false },
        { "comes back but never answers", [] (auto& f) { f.ignoresRevisionQuery = true; }, 0, true },
        { "reports another revision", [] (auto& f) { f.wrongRevision = releaseRevision - 1; }, 0, false },
        { "answers too short", [] (auto& f) { f.shortRevisionReply = true; }, 0, false },
    };

    for (auto& c : cases)
    {
        emulator::PedalConfig config;
        c.fault (config.faults);
        UpdateRig s (true, config);
        s.start();
        ASSERT_TRUE (s.runToVerdicts()) << c.what;
        testsupport::drain();

        EXPECT_EQ (s.pedal->streamBytes(), s.image()) << c.what;
        EXPECT_EQ (s.verdicts(), juce::StringArray { failure }) << c.what;
        EXPECT_EQ (s.controller.getResult(), -1) << c.what;

        auto progress = s.controller.workerPosts (MessageType::progressUpdate);
        ASSERT_EQ (progress.size(), N - 1 + (size_t)c.searches) << c.what;
        if (c.searches > 0)
        {
            for (int i = 0; i < c.searches - 1; ++i)
                EXPECT_NEAR (progress[N - 1 + (size_t)i].value, 0.65 + 0.05 * i, 1e-9) << c.what;
            EXPECT_GE (progress.back().value, 1.0);
            EXPECT_LT (progress.back().value, 1.0 + 1e-9);
            EXPECT_EQ (progress.back().time - progress[N - 2].time, 40.0 + 8 * 2500.0) << c.what;
        }

        if (c.polledTwenty)
        {
            auto sleeps = s.workerSleeps();
            EXPECT_EQ (std::count (sleeps.begin(), sleeps.end(), 10), 20) << c.what;
            EXPECT_EQ (sleeps.back(), 10) << c.what << ": the failure comes right after the polls";
        }
    }
}

TEST (UpdateRun, AfterAFailedRunThePedalBackInBootModeGetsTheWholeImage)
{
    // However the first run failed, the user puts the pedal back into boot mode and clicks
    // "update" again: the link the first run left is of no use (closed, or on the port the
    // pedal had before), so the second run looks for the pedal again.
    struct Case
    {
        const char* what;
        std::function<void (emulator::PedalFaults&)> fault;
    };

    const std::vector<Case> cases {
        { "never comes back", [] (auto& f) { f.neverComesBack = true; } },
        { "comes back silent", [] (auto& f) { f.ignoresRevisionQuery = true; } },
        { "reports another revision", [] (auto& f) { f.wrongRevision = releaseRevision - 1; } },
        { "answers too short", [] (auto& f) { f.shortRevisionReply = true; } },
    };

    for (auto& c : cases)
    {
        emulator::PedalConfig faulty;
        c.fault (faulty.faults);
        UpdateRig s (false, faulty);
        s.start();
        ASSERT_TRUE (s.pressUpdateWhenEnabled()) << c.what;
        ASSERT_TRUE (s.runToVerdicts()) << c.what;
        EXPECT_EQ (s.verdicts(), juce::StringArray { failure }) << c.what;
        EXPECT_FALSE (s.updateButtonEnabled()) << c.what << ": the pedal is not in boot mode now";

        // A click right after the pedal is back, before the watch has looked: the click's own
        // search finds it.
        s.replacePedal (emulator::PedalConfig {});
        s.controller.sendMessage (new UpdateRequest());
        ASSERT_TRUE (s.runToVerdicts (2)) << c.what;
        testsupport::drain();

        EXPECT_EQ (s.pedal->streamBytes(), s.image()) << c.what << ": the second stream is the whole image";
        EXPECT_TRUE (s.pedal->verdict().paced) << c.what;
        EXPECT_EQ (s.verdicts(), (juce::StringArray { failure, success })) << c.what;
        EXPECT_EQ (s.controller.getResult(), 0) << c.what;
    }
}

TEST (UpdateRun, AnUpdateThatFindsNoPedalIsAFailedRunWithNothingSent)
{
    emulator::PedalConfig config;
    config.faults.neverComesBack = true;
    UpdateRig s (false, config);
    s.start();
    ASSERT_TRUE (s.pressUpdateWhenEnabled());
    ASSERT_TRUE (s.runToVerdicts());
    const auto progressBefore = s.progress().size();

    s.controller.sendMessage (new UpdateRequest());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return s.verdicts().size() == 2; }));
    testsupport::drain();

    EXPECT_EQ (s.verdicts(), (juce::StringArray { failure, failure }));
    EXPECT_EQ (s.received (MessageType::deviceNotFound), 1) << "the device line says \"Not found\"";
    EXPECT_FALSE (s.updateButtonEnabled()) << "no pedal, no button";
    EXPECT_EQ (s.progress().size(), progressBefore) << "nothing was sent, so no progress";
    EXPECT_EQ (s.controller.getResult(), -1);
}

TEST (UpdateRun, APedalFoundOutOfBootModeOnTheWayToAnUpdateIsSentNothing)
{
    UpdateRig s (false);
    s.start();
    ASSERT_TRUE (s.pressUpdateWhenEnabled());
    ASSERT_TRUE (s.runToVerdicts());
    EXPECT_EQ (s.verdicts(), juce::StringArray { success });

    // The updated pedal runs under its running name; "update" again finds it so.
    const auto before = s.pedal->received().size();
    s.controller.sendMessage (new UpdateRequest());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return s.received (MessageType::deviceFound) == 2; }));
    testsupport::drain (3);

    EXPECT_EQ (s.pedal->received().size(), before + 1) << "an identify request, and nothing of the image";
    EXPECT_FALSE (s.updateButtonEnabled());
    EXPECT_EQ (s.verdicts(), juce::StringArray { success });
    EXPECT_EQ (s.controller.getResult(), 0);
}

TEST (UpdateRun, UnattendedUpdatesOnlyAPedalInBootMode)
{
    emulator::PedalConfig running;
    running.bootName = "Bramblet";
    UpdateRig s (true, running);
    s.start();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return s.quits > 0; }));
    testsupport::drain();

    EXPECT_EQ (s.pedal->received().size(), 1u) << "the identify request only";
    EXPECT_TRUE (s.pedal->streamBytes().isEmpty());
    EXPECT_EQ (s.controller.getResult(), -1);
    EXPECT_EQ (s.log.get(), (juce::StringArray { "Pedal found: Bramblet", "Result: failure (the pedal is not in boot mode)" }));
}

TEST (UpdateRun, WithTwoPedalsTheVerdictIsThatOfThePedalThatGotTheImage)
{
    // Beside the pedal in boot mode sits another of the model that already runs this firmware:
    // updated and running, or put into boot mode too. Whatever the order of the ports, the run
    // succeeds only when the pedal that took the image reports the image's revision.
    struct Other
    {
        const char* what;
        juce::String name;
    };

    const std::vector<Other> others { { "a running pedal", "Bramblet" }, { "another pedal in boot mode", "Bramblet boot" } };

    struct Fault
    {
        const char* what;
        std::function<void (emulator::PedalFaults&)> set;
        bool succeeds;
    };

    const std::vector<Fault> faults {
        { "healthy", [] (auto&) {}, true },
        { "never comes back", [] (auto& f) { f.neverComesBack = true; }, false },
        { "comes back silent", [] (auto& f) { f.ignoresRevisionQuery = true; }, false },
        { "reports another revision", [] (auto& f) { f.wrongRevision = releaseRevision - 1; }, false },
    };

    for (const bool otherFirst : { false, true })
        for (auto& other : others)
            for (auto& fault : faults)
            {
                const auto what = juce::String (other.what) + (otherFirst ? " listed first, " : " listed second, ") + fault.what;

                emulator::PedalConfig updatedConfig, otherConfig;
                fault.set (updatedConfig.faults);
                otherConfig.bootName = other.name;
                otherConfig.oldRevision = releaseRevision;

                UpdateRig s (true, updatedConfig);
                std::unique_ptr<emulator::PedalEmulator> otherPedal;

                if (otherFirst)
                {
                    s.replacePedal (std::nullopt);
                    otherPedal = std::make_unique<emulator::PedalEmulator> (s.bus, s.clock, otherConfig);
                    s.replacePedal (updatedConfig);
                }
                else
                {
                    otherPedal = std::make_unique<emulator::PedalEmulator> (s.bus, s.clock, otherConfig);
                }

                // Two pedals in boot mode: the first listed takes the image.
                const bool otherTakesIt = otherFirst && other.name.contains ("boot");
                auto& updated = otherTakesIt ? *otherPedal : *s.pedal;
                auto& bystander = otherTakesIt ? *s.pedal : *otherPedal;

                s.start();
                ASSERT_TRUE (s.runToEnd()) << what;
                testsupport::drain();

                EXPECT_EQ (updated.streamBytes(), s.image()) << what;
                EXPECT_TRUE (bystander.streamBytes().isEmpty()) << what << ": the other pedal is sent no image";
                const bool shouldSucceed = otherTakesIt || fault.succeeds;
                EXPECT_EQ (s.controller.getResult(), shouldSucceed ? 0 : -1) << what;
                otherPedal.reset();
                s.replacePedal (std::nullopt);
            }
}

TEST (UpdateRun, UnattendedRunsSayWhatTheyDoOneLineAStage)
{
    // One line a stage on the program's standard output, for a shop's log: the pedal, the
    // stream in tenths, the search after the restart, the revision, the verdict and its reason.
    UpdateRig s (true);
    s.start();
    ASSERT_TRUE (s.runToVerdicts());
    testsupport::drain();

    const auto n = juce::String ((int)N);
    juce::StringArray expected { "Pedal found: Bramblet boot", "Update started: sending " + n + " messages" };
    for (int tenth = 1; tenth <= 10; ++tenth)
        expected.add ("Sent " + juce::String (((int)N * tenth + 9) / 10) + " of " + n + " messages (" + juce::String (tenth * 10) + "%)");
    expected.addArray ({ "Update stream complete; waiting for the pedal to restart",
                         "Looking for the restarted pedal (search 1)",
                         "Restarted pedal found: Bramblet",
                         "Pedal reports revision " + juce::String (releaseRevision),
                         "Result: success (the pedal reports revision " + juce::String (releaseRevision) + ", this firmware's revision)" });
    EXPECT_EQ (s.log.get(), expected);

    // Each way a run can end closes the log with its own reason, and with only one verdict.
    auto faulty = [] (std::function<void (emulator::PedalFaults&)> set) {
        return [set] (UpdateRig& r) {
            emulator::PedalConfig c;
            set (c.faults);
            r.replacePedal (c);
        };
    };

    struct Case
    {
        const char* what;
        std::function<void (UpdateRig&)> arrange;
        juce::String last;
    };

    const auto image = juce::String (releaseRevision);
    const std::vector<Case> cases {
        { "no pedal", [] (UpdateRig& r) { r.replacePedal (std::nullopt); }, "Result: failure (no pedal found)" },
        { "wrong revision", faulty ([] (auto& f) { f.wrongRevision = 700; }),
          "Result: failure (the pedal reports revision 700; this firmware is " + image + ")" },
        { "never comes back", faulty ([] (auto& f) { f.neverComesBack = true; }),
          "Result: failure (the pedal did not come back after the update (8 searches))" },
        { "silent", faulty ([] (auto& f) { f.ignoresRevisionQuery = true; }),
          "Result: failure (the restarted pedal did not answer the revision query)" },
        { "short reply", faulty ([] (auto& f) { f.shortRevisionReply = true; }),
          "Result: failure (the restarted pedal's revision reply was too short)" },
    };

    for (auto& c : cases)
    {
        UpdateRig r (true);
        c.arrange (r);
        r.start();
        ASSERT_TRUE (r.runToEnd()) << c.what;
        testsupport::drain();

        const auto lines = r.log.get();
        ASSERT_FALSE (lines.isEmpty()) << c.what;
        EXPECT_EQ (lines[lines.size() - 1], c.last) << c.what;

        int verdictLines = 0;
        for (auto& l : lines)
            verdictLines += l.startsWith ("Result: ") ? 1 : 0;
        EXPECT_EQ (verdictLines, 1) << c.what;
    }
}

TEST (UpdateRun, TwoUpdateRequestsBeforeTheWorkerStartsGiveThePedalOneImage)
{
    UpdateRig s (false);
    s.start();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return s.updateButtonEnabled(); }));

    // A double click: both requests are handled before the first package comes back, so two
    // package chains run side by side.
    s.controller.sendMessage (new UpdateRequest());
    s.controller.sendMessage (new UpdateRequest());
    ASSERT_TRUE (s.runToVerdicts());
    testsupport::drain (4);

    EXPECT_EQ (s.pedal->streamBytes(), s.image());
    EXPECT_TRUE (s.pedal->verdict().complete) << s.pedal->verdict().firstError;
    EXPECT_EQ (s.revisionQueries().size(), 1u);
    EXPECT_EQ (s.verdicts(), juce::StringArray { success });
}

TEST (UpdateRun, APackageArrivingWhileTheWorkerSendsNeverReachesThePedal)
{
    // A package response still under way when the worker started (here: the model's first
    // package again, as after a rewind) is handled on the message thread while the worker
    // holds after message 100, so it lands in the middle of the stream.
    UpdateRig s (true);
    std::atomic<bool> handled { false };
    s.pedal->afterMessage (100, [&] {
        juce::Array<juce::uint8> begin;
        for (auto b : s.image())
        {
            begin.add (b);
            if (b == 0xF7)
                break;
        }

        s.downloader->sendMessage (new NextPackageResponse (0, (int)N, begin));
        juce::MessageManager::callAsync ([&handled] { handled = true; }); // after it, in the same queue

        for (int ms = 0; ms < 10000 && ! handled; ++ms)
            juce::Thread::sleep (1);
    });
    s.start();

    ASSERT_TRUE (s.runToEnd());
    testsupport::drain (2);

    EXPECT_TRUE (handled.load());
    EXPECT_EQ (s.pedal->streamBytes(), s.image()) << "no update begin spliced into the stream";
    EXPECT_TRUE (s.pedal->verdict().complete) << s.pedal->verdict().firstError;
    EXPECT_EQ (s.verdicts(), juce::StringArray { success });
}

TEST (UpdateRun, ClosingDuringASearchAmongManyPortsEndsTheWorkerAtOnce)
{
    // Four devices under one name, come during the transfer (the search after the restart
    // skips those there before), make sixteen equal-named pairs, 4.8 s of identify waits for
    // each search: more than the shutdown's 2.5 s.
    for (const bool unattended : { true, false })
    {
        SCOPED_TRACE (unattended ? "unattended" : "interactive");
        emulator::PedalConfig config;
        config.faults.neverComesBack = true;
        UpdateRig s (unattended, config);

        std::atomic<int> identifyRequests { 0 };

        // The window is closed 1000 ms into the first search for the restarted pedal, in the
        // fourth pair's wait; the worker is held there until the shutdown asks it to end.
        const double pacing = unattended ? 40 : 50;
        std::atomic<double> closedAt { -1 };
        std::atomic<int> requestsAtClose { -1 };
        s.pedal->afterMessage (lastStreamMessage, [&] {
            for (int i = 0; i < 4; ++i)
                s.bus.setReceiver (s.bus.addEndpoint ("USB MIDI Device"), [&identifyRequests] (const juce::MidiMessage&) { ++identifyRequests; });

            s.clock.schedule (pacing + 2500 + 1000, [&] {
                closedAt = s.clock.now();
                requestsAtClose = identifyRequests.load();
                s.controller.sendMessage (new CloseRequest());

                for (int ms = 0; ms < 10000 && ! juce::Thread::currentThreadShouldExit(); ++ms)
                    juce::Thread::sleep (1);
            });
        });
        s.start();

        if (! unattended)
        {
            ASSERT_TRUE (s.pressUpdateWhenEnabled());
        }

        ASSERT_TRUE (s.shutDownAfterQuit()) << "the worker outlived the shutdown's time-out";

        EXPECT_EQ (requestsAtClose.load(), 4) << "the close came in the fourth pair's wait";
        EXPECT_EQ (identifyRequests.load(), 4) << "no pair is tried after the close";
        EXPECT_EQ (s.clock.now(), closedAt.load()) << "the wait ended at the close";
        EXPECT_EQ (s.bus.openPorts(), 0);

        // The close itself is posted from the worker's thread, by the event that stands in for it.
        for (auto& p : s.controller.allWorkerPosts())
        {
            if (p.type != MessageType::closeRequest)
            {
                EXPECT_LT (p.time, closedAt.load()) << "the worker reported nothing after the close (type " << p.type << ")";
            }
        }

        EXPECT_EQ (s.verdicts().size(), 0);
        EXPECT_EQ (s.controller.getResult(), unattended ? -1 : 0);
        EXPECT_EQ (s.pedal->streamBytes(), s.image());
    }
}
