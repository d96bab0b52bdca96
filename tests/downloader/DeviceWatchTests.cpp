// The window follows the pedal: found when plugged in late, gone when pulled out, ready again
// for a retry after any failure; an unattended run may wait for a pedal. Whole runs on the
// update rig in virtual time, with the watch's timer replaced by explicit looks at the ports.

#include "support/UpdateRig.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace message;

namespace
{
    int answers (const UpdateRig& s) { return s.received (MessageType::deviceFound) + s.received (MessageType::deviceNotFound); }

    bool searchEnded (UpdateRig& s, int answersBefore)
    {
        return pumpUntil ([&] { return answers (s) > answersBefore; }) && pumpUntil ([&] { return ! s.downloader->isThreadRunning(); });
    }

    /** One look of the watch, and the search it starts, until it has answered. */
    bool lookAgain (UpdateRig& s)
    {
        const int before = answers (s);
        s.watchTick();
        return searchEnded (s, before);
    }

    /** The device line as the window shows it. */
    juce::String deviceLine (const UpdateRig& s)
    {
        juce::String line;

        for (auto& r : s.view.received)
            if (r.type == MessageType::deviceFound)
                line = static_cast<const DeviceFound*> (r.object.get())->name;
            else if (r.type == MessageType::deviceNotFound)
                line = "Not found";

        return line;
    }

    /** The times at which the pedal was asked to identify itself. */
    std::vector<double> identifyRequests (const emulator::PedalEmulator& pedal)
    {
        const auto request = midi::protocol::frame (midi::protocol::identifyRequest (firmware::builtin::modelId));
        std::vector<double> times;

        for (auto& a : pedal.received())
            if (a.bytes == request)
                times.push_back (a.time);

        return times;
    }
}

TEST (DeviceWatch, APedalPluggedInAfterTheWindowOpenedIsShownAndUpdated)
{
    UpdateRig s (false);
    s.replacePedal (std::nullopt);
    s.start();
    ASSERT_TRUE (searchEnded (s, 0));
    EXPECT_EQ (deviceLine (s), "Not found");

    s.watchTick();
    drain();
    EXPECT_EQ (answers (s), 1) << "nothing changed: nothing is looked for";

    s.replacePedal (emulator::PedalConfig {});
    ASSERT_TRUE (lookAgain (s));
    EXPECT_EQ (deviceLine (s), "Bramblet boot");
    EXPECT_TRUE (s.updateButtonEnabled());

    for (int i = 0; i < 3; ++i)
        s.watchTick();
    drain();
    EXPECT_EQ (identifyRequests (*s.pedal).size(), 1u) << "a pedal that stays is asked once";

    // Looks during the run find it under way and search nothing.
    s.pedal->afterMessage (100, [&s] { juce::MessageManager::callAsync ([&s] { s.watchTick(); }); });
    ASSERT_TRUE (s.pressUpdateWhenEnabled());
    ASSERT_TRUE (s.runToVerdicts());
    EXPECT_EQ (s.verdicts(), juce::StringArray { success });
    EXPECT_EQ (s.pedal->streamBytes(), s.image());
    const auto streamEnd = s.pedal->received()[lastStreamMessage - 1].time;
    const auto asked = identifyRequests (*s.pedal);
    EXPECT_EQ (std::count_if (asked.begin(), asked.end(), [&] (double t) { return t <= streamEnd; }), 1) << "no search during the stream";

    // After the run the watch looks for the restarted pedal: not in boot mode, no button.
    ASSERT_TRUE (lookAgain (s));
    EXPECT_EQ (deviceLine (s), "Bramblet");
    EXPECT_FALSE (s.updateButtonEnabled());

    s.replacePedal (std::nullopt);
    ASSERT_TRUE (lookAgain (s));
    EXPECT_EQ (deviceLine (s), "Not found");
    EXPECT_FALSE (s.updateButtonEnabled());
}

TEST (DeviceWatch, ARetryAfterAnyFailureStreamsTheWholeImageAndSucceeds)
{
    struct Case
    {
        const char* what;
        std::function<void (emulator::PedalConfig&)> firstPedal;
        std::function<void (UpdateRig&)> beforeTheClick; // with the button enabled
        juce::StringArray firstVerdicts;
    };

    const std::vector<Case> cases {
        { "no pedal at the click", [] (auto&) {}, [] (UpdateRig& s) { s.replacePedal (std::nullopt); }, { failure } },
        { "not in boot mode at the click", [] (auto&) {}, [] (UpdateRig& s) {
             emulator::PedalConfig running;
             running.bootName = "Bramblet";
             s.replacePedal (running); }, {} },
        { "pulled mid-stream", [] (auto&) {}, [] (UpdateRig& s) { s.pedal->afterMessage (120, [&s] { s.pedal->unplug(); }); }, { failure } },
        { "did not come back", [] (auto& c) { c.faults.neverComesBack = true; }, [] (UpdateRig&) {}, { failure } },
        { "wrong revision", [] (auto& c) { c.faults.wrongRevision = 700; }, [] (UpdateRig&) {}, { failure } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        emulator::PedalConfig first;
        c.firstPedal (first);
        UpdateRig s (false, first);
        s.start();
        ASSERT_TRUE (pumpUntil ([&] { return s.updateButtonEnabled(); }));

        c.beforeTheClick (s);
        s.controller.sendMessage (new UpdateRequest()); // the "update" button
        ASSERT_TRUE (pumpUntil ([&] { return s.verdicts().size() == c.firstVerdicts.size() && (! c.firstVerdicts.isEmpty() || answers (s) >= 2); }, 30000));
        ASSERT_TRUE (pumpUntil ([&] { return ! s.downloader->isThreadRunning(); }));
        drain (2);
        EXPECT_EQ (s.verdicts(), c.firstVerdicts);
        EXPECT_FALSE (s.updateButtonEnabled()) << "no pedal in boot mode is there now";

        // The pedal back in boot mode: the watch shows it, and one click updates it whole.
        s.replacePedal (emulator::PedalConfig {});
        ASSERT_TRUE (lookAgain (s));
        ASSERT_TRUE (s.pressUpdateWhenEnabled());
        ASSERT_TRUE (s.runToVerdicts (c.firstVerdicts.size() + 1));

        auto expected = c.firstVerdicts;
        expected.add (success);
        EXPECT_EQ (s.verdicts(), expected);
        EXPECT_EQ (s.pedal->streamBytes(), s.image());
        EXPECT_TRUE (s.pedal->verdict().complete);
        EXPECT_EQ (s.controller.getResult(), 0);
    }
}

TEST (DeviceWatch, AnUnattendedRunWaitsForAPedalOnlyAsLongAsAskedTo)
{
    UpdateRig s (true);
    s.replacePedal (std::nullopt);
    s.waitForPedal (10);
    s.start();
    ASSERT_TRUE (searchEnded (s, 0));
    s.clock.advance (3000);
    s.watchTick();
    drain();
    EXPECT_EQ (s.quits.load(), 0);

    s.replacePedal (emulator::PedalConfig {});
    s.watchTick();
    ASSERT_TRUE (s.runToVerdicts());
    EXPECT_EQ (s.verdicts(), juce::StringArray { success });
    EXPECT_EQ (s.pedal->streamBytes(), s.image());
    auto lines = s.log.get();
    EXPECT_EQ (lines[0], "No pedal found");
    EXPECT_EQ (lines[1], "Waiting up to 10 s for a pedal in boot mode");
    EXPECT_EQ (lines[2], "Pedal found: Bramblet boot");
    EXPECT_TRUE (lines[lines.size() - 1].startsWith ("Result: success"));

    UpdateRig late (true);
    late.replacePedal (std::nullopt);
    late.waitForPedal (10);
    late.start();
    ASSERT_TRUE (searchEnded (late, 0));
    late.clock.advance (9999);
    late.watchTick();
    drain();
    EXPECT_EQ (late.quits.load(), 0) << "not yet";
    late.clock.advance (1);
    late.watchTick();
    ASSERT_TRUE (pumpUntil ([&] { return late.quits > 0; }));
    lines = late.log.get();
    EXPECT_EQ (lines[lines.size() - 1], "Result: failure (no pedal in boot mode within 10 s)");
    EXPECT_EQ (late.controller.getResult(), -1);
}
