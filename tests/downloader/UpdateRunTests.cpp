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

    // 40 rounds, N - 1 paces, the restart pause, one identify wait, then the revision polls.
    auto sleeps = s.workerSleeps();
    ASSERT_GE (sleeps.size(), 40u + N - 1 + 2u);
    EXPECT_EQ (std::vector<int> (sleeps.begin(), sleeps.begin() + (long)(40 + N - 1 + 2)),
               concat ({ repeated (500, 40), repeated (50, (int)N - 1), { 2500, 300 } }));

    auto revision = s.controller.workerPosts (MessageType::svnUpdate);
    ASSERT_EQ (revision.size(), 1u);
    EXPECT_EQ (revision[0].value, releaseRevision);

    EXPECT_EQ (s.verdicts(), juce::StringArray { success });
    EXPECT_TRUE (s.updateButtonEnabled());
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
    EXPECT_EQ (s.quits.load(), 2) << "the full bar and the verdict each ask to end the program";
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

TEST (UpdateRun, ASecondUpdateAfterAFailedOneStartsFromTheFirstMessage)
{
    emulator::PedalConfig config;
    config.faults.ignoresRevisionQuery = true;
    UpdateRig s (false, config);
    s.start();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return s.updateButtonEnabled(); }));

    s.controller.sendMessage (new UpdateRequest());
    ASSERT_TRUE (s.runToVerdicts());
    EXPECT_EQ (s.verdicts(), juce::StringArray { failure });
    ASSERT_TRUE (s.updateButtonEnabled()) << "the user may try again";

    const auto before = s.pedal->received().size();
    s.controller.sendMessage (new UpdateRequest());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return s.verdicts().size() == 2; }, 30000));

    auto arrivals = s.pedal->received();
    ASSERT_GE (arrivals.size(), before + N);
    const auto image = s.image();
    juce::Array<juce::uint8> second;
    for (size_t i = before; i < arrivals.size() && second.size() < image.size(); ++i)
        if (arrivals[i].bytes.size() >= 9) // the stream's messages; requests are 8 bytes
            second.addArray (arrivals[i].bytes);
    EXPECT_EQ (second, image) << "the second stream is the whole image again";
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
    // Four other devices under one name make sixteen equal-named pairs, 4.8 s of identify
    // waits for each search: more than the shutdown's 2.5 s.
    for (const bool unattended : { true, false })
    {
        SCOPED_TRACE (unattended ? "unattended" : "interactive");
        emulator::PedalConfig config;
        config.faults.neverComesBack = true;
        UpdateRig s (unattended, config);

        std::atomic<int> identifyRequests { 0 };
        for (int i = 0; i < 4; ++i)
            s.bus.setReceiver (s.bus.addEndpoint ("USB MIDI Device"), [&identifyRequests] (const juce::MidiMessage&) { ++identifyRequests; });

        // The window is closed 1000 ms into the first search for the restarted pedal, in the
        // fourth pair's wait; the worker is held there until the shutdown asks it to end.
        const double pacing = unattended ? 40 : 50;
        std::atomic<double> closedAt { -1 };
        std::atomic<int> requestsAtClose { -1 };
        s.pedal->afterMessage (lastStreamMessage, [&] {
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
