/*
 * Drives a PedalEmulator on a virtual MIDI bus and clock and checks what an updater would see from
 * it. A Probe opens a port pair on the pedal's current endpoint, sends the updater's messages and
 * records each reply with the virtual time it arrived. PedalRig builds the emulator from its Rig
 * base's bus and clock and replays an update stream with a gap after each message, so every
 * expected time is a sum of clock advances and the pedal's own delays. Once the pedal restarts or
 * is plugged back in, it has a new endpoint, and the probe must be reopened there before it hears
 * anything again.
 */
#include "emulator/PedalEmulator.h"
#include "virtualmidi/TestRig.h"

#include <gtest/gtest.h>

using namespace testrig;
using emulator::PedalConfig;
using emulator::PedalEmulator;
using emulator::PedalFaults;

namespace
{
    const char* const identifyRequest = "F0 00 4B 6E 00 1A 00 F7";
    const char* const identifyReply = "F0 00 4B 6E 00 1A 01 F7";
    const char* const revisionQuery = "F0 00 4B 6E 00 1A 03 F7";
    // The pedal's reply to the revision query while it still runs revision 700, the revision the
    // tests below expect when no update has taken.
    const char* const reply700 = "F0 00 4B 6E 00 1A 03 40 3C 02 00 00 F7";

    /** The pedal's reply to the revision query when it runs `revision`, packed as the pedal
        packs it (the fault table pins that packing with a revision of its own); without the
        packed revision's last byte when `whole` is false. */
    juce::String revisionReply (int revision, bool whole = true)
    {
        // The reply is the query's header, then the packed revision, then the closing F7.
        auto reply = bytes ("F0 00 4B 6E 00 1A 03");
        auto packed = PedalEmulator::packRevision (revision);

        // Dropping the last packed byte builds the truncated reply that the shortRevisionReply
        // fault is expected to send.
        if (! whole)
            packed.removeLast();

        reply.addArray (packed);
        reply.add (0xF7);
        return hex (reply);
    }

    /** Plays the updater directly on the bus: one port pair on the pedal's current device,
        and what comes back, with the virtual time it arrived at. */
    struct Probe final : juce::MidiInputCallback
    {
        explicit Probe (Rig& r) : rig (r) {}

        // Opened by the endpoint number as text. Callers open again after a restart or a re-plug
        // because the old ports no longer reach the pedal.
        void open (int endpoint)
        {
            in = rig.bus.openInput (juce::String (endpoint), this);
            out = rig.bus.openOutput (juce::String (endpoint));
            // ASSERT_TRUE in a void helper only returns from open, so the test goes on and later
            // sends would dereference a null port.
            ASSERT_TRUE (in != nullptr && out != nullptr);
            in->start();
        }

        // Each message is stamped with the clock's time when the callback runs, which is the
        // virtual time the pedal's reply was delivered.
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m) override
        {
            // The lock guards heard between this callback and take.
            const std::lock_guard<std::mutex> l (lock);
            heard.push_back ({ rig.clock.now(), hex (m) });
        }

        void send (const Bytes& b) { out->sendMessageNow (message (b)); }

        /** What was heard since the last call, as "time:bytes". */
        juce::StringArray take()
        {
            // Taking under the same lock and then clearing means each call returns only what
            // arrived since the previous take.
            const std::lock_guard<std::mutex> l (lock);
            juce::StringArray s;

            for (const auto& [time, text] : heard)
                s.add (juce::String (time) + ":" + text);

            heard.clear();
            return s;
        }

        Rig& rig;
        std::unique_ptr<midi::InputPort> in;
        std::unique_ptr<midi::OutputPort> out;
        std::mutex lock;
        // Each entry is an arrival time in virtual milliseconds and the message as hex text, in
        // arrival order.
        std::vector<std::pair<double, juce::String>> heard;
    };

    struct PedalRig : Rig
    {
        // Rig is a base, so its bus and clock exist before pedal is built from them. The probe is
        // built before this body runs and only opens ports when the pedal is already present at
        // time zero.
        explicit PedalRig (PedalConfig config = {}) : pedal (bus, clock, config)
        {
            // A pedal plugged in late has no port to open yet.
            if (config.appearAfterMs <= 0)
                probe.open (pedal.endpoint());
        }

        /** Sends each message of the stream and then waits the gap given for it (40 ms
            where none is given, nothing after the begin), as an unattended update does. */
        void sendStream (const std::vector<Bytes>& stream, std::map<size_t, double> gaps = {})
        {
            for (size_t i = 0; i < stream.size(); ++i)
            {
                probe.send (stream[i]);
                const auto g = gaps.find (i);
                // Message 0 is the update begin, so by default the first data follows it at once.
                // For example, with N data messages the default end is sent at N × 40 ms. A gap
                // entry keyed by a message's index replaces the wait after that message.
                clock.advance (g != gaps.end() ? g->second : (i == 0 ? 0.0 : 40.0));
            }
        }

        // Lists the names of the bus's inputs, which is how the tests see whether the pedal is
        // present and which name it shows.
        juce::StringArray names()
        {
            juce::StringArray s;

            for (const auto& p : bus.getInputs())
                s.add (p.name);

            return s;
        }

        PedalEmulator pedal;
        // Declared after pedal, so it is built after the emulator exists.
        Probe probe { *this };
    };
}

TEST (PedalEmulator, InBootModeAnswersTheIdentifyRequestAndTheRevisionQuery)
{
    PedalRig r;
    // A pedal present from the start shows its boot-mode name on both its input and its output.
    EXPECT_EQ (r.names().joinIntoString ("|"), "Bramblet boot");
    EXPECT_EQ (r.bus.getOutputs()[0].name, "Bramblet boot");
    EXPECT_EQ (r.pedal.phase(), PedalEmulator::Phase::boot);

    r.probe.send (bytes (identifyRequest));
    // This request carries model 1B rather than the pedal's own, so the pedal records it but
    // neither answers nor counts it.
    r.probe.send (bytes ("F0 00 4B 6E 00 1B 00 F7")); // another model's
    r.clock.advance (100);
    r.probe.send (bytes (revisionQuery));
    r.clock.advance (100);

    // The identify request at 0 is answered after the default 5 ms delay. The query sent at 100 is
    // answered at 105.
    EXPECT_EQ (r.probe.take().joinIntoString ("|"), juce::String ("5:") + identifyReply + "|105:" + reply700);

    const auto received = r.pedal.received();
    // All three messages are logged, including the foreign one, each with the time it was
    // received.
    ASSERT_EQ (received.size(), 3u);
    EXPECT_EQ (received[0].time, 0.0);
    EXPECT_EQ (hex (received[1].bytes), "F0 00 4B 6E 00 1B 00 F7");
    EXPECT_EQ (received[2].time, 100.0);
    EXPECT_EQ (r.pedal.identifyRequests(), 1) << "another model's request is not for it";
    EXPECT_EQ (r.pedal.revisionQueries(), 1);

    PedalConfig c;
    c.bootName = "Bramblet Mk2 boot";
    c.modelId = 0x1B;
    c.identifyDelayMs = 40;
    // A second pedal with another model id, another boot name and a 40 ms identify delay answers
    // its own model's request at 40.
    PedalRig other (c);
    other.probe.send (bytes ("F0 00 4B 6E 00 1B 00 F7"));
    other.clock.advance (100);
    EXPECT_EQ (other.names().joinIntoString ("|"), "Bramblet Mk2 boot");
    EXPECT_EQ (other.probe.take().joinIntoString ("|"), "40:F0 00 4B 6E 00 1B 01 F7");
}

TEST (PedalEmulator, AWellPacedCompleteStreamRestartsItIntoTheNewRevision)
{
    PedalRig r;
    const auto stream = updateStream();
    // The zero gap after the last message, the update end, leaves the clock exactly at the moment
    // the end was sent.
    r.sendStream (stream, { { stream.size() - 1, 0.0 } });

    const auto v = r.pedal.verdict();
    EXPECT_TRUE (v.complete);
    EXPECT_TRUE (v.paced);
    EXPECT_EQ (v.dataMessages, imageDataMessages);
    EXPECT_EQ (v.firstError, "");

    Bytes all;

    for (const auto& m : stream)
        all.addArray (m);

    // The recorded stream bytes are the concatenation of every message sent, in order.
    EXPECT_TRUE (r.pedal.streamBytes() == all);

    // Gone at once after the update end, back 1500 ms later without "boot".
    const double end = r.clock.now();
    // Begin and first data both go at 0, and each of the N data messages is followed by 40 ms, so
    // the end goes at N × 40.
    EXPECT_EQ (end, imageDataMessages * 40.0);
    EXPECT_EQ (r.pedal.phase(), PedalEmulator::Phase::restarting);
    EXPECT_TRUE (r.names().isEmpty());
    // The pedal is absent for the whole 1500 ms restart, and reappears only on the final
    // millisecond.
    r.clock.advance (1499);
    EXPECT_TRUE (r.names().isEmpty());
    r.clock.advance (1);
    EXPECT_EQ (r.names().joinIntoString ("|"), "Bramblet");
    EXPECT_EQ (r.pedal.phase(), PedalEmulator::Phase::running);

    // The old ports are dead; the restarted pedal answers on its new ones.
    r.probe.send (bytes (revisionQuery));
    // The probe still holds the boot-mode ports, so the query sent at end + 1500 gets no reply.
    r.clock.advance (100);
    EXPECT_TRUE (r.probe.take().isEmpty());

    r.probe.open (r.pedal.endpoint());
    r.probe.send (bytes (identifyRequest));
    r.probe.send (bytes (revisionQuery));
    r.clock.advance (100);
    // Back at end + 1500, asked 100 ms later, answered after 5 ms.
    const auto answeredAt = juce::String (end + 1605) + ":";
    // Both replies come at end + 1605: the requests are sent at end + 1600, after the 100 ms wait
    // above, and answered after the default 5 ms delay.
    EXPECT_EQ (r.probe.take().joinIntoString ("|"), answeredAt + identifyReply + "|" + answeredAt + revisionReply (releaseRevision));
    EXPECT_EQ (r.pedal.revision(), releaseRevision);
}

TEST (PedalEmulator, ChecksTheStreamsOrderFormAndPacing)
{
    // Each row changes a well-paced default stream, its gaps or the pedal's config. It gives the
    // expected completeness, pacing, a substring of the first error, and whether the pedal ends up
    // running or still in boot mode.
    struct Row
    {
        const char* what;
        std::function<void (std::vector<Bytes>&, std::map<size_t, double>&, PedalConfig&)> change;
        bool complete, paced;
        juce::String error; // a part of the first error
        bool restarts = true;
    };

    // Inserts a message at index i. The cast turns the unsigned index into a signed iterator
    // offset.
    const auto insertAt = [] (std::vector<Bytes>& s, size_t i, Bytes b) { s.insert (s.begin() + (long)i, std::move (b)); };

    const std::vector<Row> rows {
        { "well paced", [] (auto&, auto&, auto&) {}, true, true, "" },
        { "flash erase time given after the begin",
          [] (auto&, auto& gaps, auto& c) {
              // Both a 20 s erase time and a 20 s wait after the begin are set, so the first data
              // comes after erasing has finished.
              c.eraseTimeMs = 20000;
              gaps[0] = 20000;
          },
          true, true, "" },
        { "data faster than the flash writes",
          [] (auto&, auto& gaps, auto&) {
              // Indices 1 to N − 1 are data 1 to N − 1. The wait after data 1 being 20 ms makes
              // data 2 the first one reported as too fast.
              for (size_t i = 1; i < (size_t)imageDataMessages; ++i)
                  gaps[i] = 20;
          },
          true, false, "update data 2 came 20.0 ms after the one before; a flash write takes 30.0 ms" },
        { "one gap a little short",
          [] (auto&, auto& gaps, auto&) { gaps[199] = 29; },
          true, false, "update data 200 came 29.0 ms" },
        { "the end too soon after the last data",
          [] (auto&, auto& gaps, auto&) { gaps[(size_t)imageDataMessages] = 10; },
          true, false, "the update end came 10.0 ms after the last update data" },
        { "no time to erase the flash",
          [] (auto&, auto&, auto& c) { c.eraseTimeMs = 20000; },
          true, false, "the first update data came 0.0 ms after the update begin; erasing the flash takes 20000.0 ms" },
        { "a data message missing",
          [] (auto& s, auto&, auto&) { s.erase (s.begin() + 100); },
          false, true, "update end after " + juce::String (imageDataMessages - 1) + " of " + juce::String (imageDataMessages) + " update data messages" },
        { "a data message too many",
          [=] (auto& s, auto&, auto&) { insertAt (s, 100, s[100]); },
          false, true, "more than " + juce::String (imageDataMessages) + " update data messages" },
        { "a second update begin",
          [=] (auto& s, auto&, auto&) { insertAt (s, 10, s[0]); },
          false, true, "a second update begin" },
        { "no update begin",
          [] (auto& s, auto&, auto&) { s.erase (s.begin()); },
          false, true, "update data before the update begin", false },
        { "a data message for another model",
          [] (auto& s, auto&, auto&) { s[5].set (5, 0x1B); },
          false, true, "message 6 is for model 1B" },
        { "another maker's header",
          [] (auto& s, auto&, auto&) { s[3].set (2, 0x4C); },
          false, true, "message 4 has a wrong header" },
        { "a data message a byte short",
          [] (auto& s, auto&, auto&) { s[7].remove (100); },
          false, true, "unexpected message: command 52, 598 bytes" },
        { "a byte above 7F in the payload",
          [] (auto& s, auto&, auto&) { s[9].set (50, 0x80); },
          false, true, "message 10 has a byte above 7F" },
        { "a message without its F7",
          [] (auto& s, auto&, auto&) { s[4].removeLast(); },
          false, true, "message 5 is not a complete SysEx message" },
        { "an update end with another payload",
          [] (auto& s, auto&, auto&) { s.back().set (7, 0x02); },
          false, true, "unexpected message: command 52, 9 bytes", false },
    };

    for (const auto& row : rows)
    {
        // Each row starts from a fresh stream, gap map and config, so no row's change leaks into
        // the next.
        auto stream = updateStream();
        std::map<size_t, double> gaps;
        PedalConfig config;
        row.change (stream, gaps, config);

        PedalRig r (config);
        r.sendStream (stream, gaps);
        // 1500 ms covers the restart that follows the update end.
        r.clock.advance (1500);

        const auto v = r.pedal.verdict();
        EXPECT_EQ (v.complete, row.complete) << row.what;
        EXPECT_EQ (v.paced, row.paced) << row.what;
        EXPECT_TRUE (row.error.isEmpty() ? v.firstError.isEmpty() : v.firstError.contains (row.error))
            << row.what << ": " << v.firstError;

        EXPECT_EQ (r.names().joinIntoString ("|"), row.restarts ? "Bramblet" : "Bramblet boot") << row.what;
        // A restart alone does not change the revision. Only a stream that is both complete and
        // paced moves it to releaseRevision; any other stream keeps 700.
        EXPECT_EQ (r.pedal.revision(), row.complete && row.paced ? releaseRevision : 700) << row.what;
    }
}

TEST (PedalEmulator, EachFaultSwitchChangesWhatTheUpdaterSees)
{
    // Each row sets one fault and gives what is heard after an identify request at 0, whether the
    // pedal comes back after an update, and the revision reply (without its time) from the
    // restarted pedal.
    struct Row
    {
        const char* what;
        std::function<void (PedalFaults&)> set;
        const char* identify; // heard after an identify request at 0
        bool comesBack;
        juce::String revision = {}; // heard after a revision query to the restarted pedal
    };

    const auto reply = revisionReply (releaseRevision);
    const std::vector<Row> rows {
        { "none", [] (auto&) {}, "5:F0 00 4B 6E 00 1A 01 F7", true, reply },
        { "never answers identify", [] (auto& f) { f.neverAnswersIdentify = true; }, "", true, reply },
        { "answers identify late", [] (auto& f) { f.lateIdentifyMs = 400; }, "400:F0 00 4B 6E 00 1A 01 F7", true, reply },
        { "never comes back", [] (auto& f) { f.neverComesBack = true; }, "5:F0 00 4B 6E 00 1A 01 F7", false },
        { "ignores the revision query", [] (auto& f) { f.ignoresRevisionQuery = true; }, "5:F0 00 4B 6E 00 1A 01 F7", true, "" },
        { "a wrong revision", [] (auto& f) { f.wrongRevision = 738; }, "5:F0 00 4B 6E 00 1A 01 F7", true, "F0 00 4B 6E 00 1A 03 40 62 02 00 00 F7" },
        { "a too-short revision reply", [] (auto& f) { f.shortRevisionReply = true; }, "5:F0 00 4B 6E 00 1A 01 F7", true, revisionReply (releaseRevision, false) },
        { "every answer twice",
          [] (auto& f) { f.answersTwice = true; },
          "5:F0 00 4B 6E 00 1A 01 F7|5:F0 00 4B 6E 00 1A 01 F7",
          true,
          reply + "|" + reply },
    };

    for (const auto& row : rows)
    {
        PedalConfig config;
        row.set (config.faults);
        PedalRig r (config);

        r.probe.send (bytes (identifyRequest));
        // 1000 ms leaves room for the 400 ms late answer.
        r.clock.advance (1000);
        EXPECT_EQ (r.probe.take().joinIntoString ("|"), row.identify) << row.what;

        r.sendStream (updateStream());
        r.clock.advance (1500);
        EXPECT_EQ (r.names().joinIntoString ("|"), row.comesBack ? "Bramblet" : "") << row.what;

        if (! row.comesBack)
        {
            // A pedal that does not come back is checked again a minute later, to show it stays
            // gone.
            r.clock.advance (60000);
            EXPECT_TRUE (r.names().isEmpty()) << row.what;
            continue;
        }

        r.probe.open (r.pedal.endpoint());
        r.probe.send (bytes (revisionQuery));
        r.clock.advance (1000);

        juce::StringArray heard;

        // Arrival times are stripped, keeping the text after the first colon, so only the replies'
        // bytes are compared.
        for (const auto& h : r.probe.take())
            heard.add (h.fromFirstOccurrenceOf (":", false, false));

        EXPECT_EQ (heard.joinIntoString ("|"), row.revision) << row.what;
    }
}

TEST (PedalEmulator, MakesNoiseAtItsIntervalInThePhasesAskedFor)
{
    const struct
    {
        // before and after turn noise on while the pedal waits for an update and after it
        // restarts. The counts give how many messages are expected in each 100 ms window. Noise
        // during an update is expected in every case.
        bool before, after;
        int heardBefore, heardDuring, heardAfter;
    } cases[] = {
        { false, false, 0, 10, 0 },
        { true, false, 10, 10, 0 },
        { false, true, 0, 10, 10 },
    };

    for (const auto& c : cases)
    {
        PedalConfig config;
        config.faults.noiseIntervalMs = 10;
        config.faults.noiseBeforeUpdate = c.before;
        config.faults.noiseAfterRestart = c.after;
        // The two noise messages alternate: F8 for MIDI clock, then FE.
        config.faults.noise = { juce::MidiMessage::midiClock(), juce::MidiMessage (0xFE) };
        PedalRig r (config);

        r.clock.advance (100);
        // With a 10 ms interval, noise before the update falls at 10, 20, … 100, which is ten
        // messages.
        EXPECT_EQ (r.probe.take().size(), c.heardBefore);

        // Noise in the update: at 110, 120, ... 200, alternating through the list.
        const auto stream = updateStream();
        r.probe.send (stream.front());
        r.clock.advance (105);
        const auto during = r.probe.take();
        EXPECT_EQ (during.size(), c.heardDuring);
        EXPECT_EQ (during[0], "110:F8");
        EXPECT_EQ (during[1], "120:FE");

        // The remaining stream follows the begin with the default gaps, then the 1500 ms restart.
        // The take discards everything heard up to there, before reopening on the new endpoint.
        r.sendStream ({ stream.begin() + 1, stream.end() });
        r.clock.advance (1500);
        r.probe.take();
        r.probe.open (r.pedal.endpoint());
        r.clock.advance (100);
        EXPECT_EQ (r.probe.take().size(), c.heardAfter);
    }

    // By default the noise holds, besides foreign traffic, an empty SysEx message.
    EXPECT_EQ (hex (emulator::defaultNoise().back()), "F0 F7");
    // The default noise is the foreign noise plus that one SysEx message.
    EXPECT_EQ (emulator::defaultNoise().size(), emulator::foreignNoise().size() + 1);
}

TEST (PedalEmulator, AHookAfterTheKthMessageCanPullThePlug)
{
    PedalRig r;
    int fired = 0;
    // The hook runs once the pedal has received its third message, and pulls the plug from inside
    // the callback.
    r.pedal.afterMessage (3, [&] {
        ++fired;
        r.pedal.unplug();
    });

    r.sendStream (updateStream (10));
    r.clock.advance (5000);

    EXPECT_EQ (fired, 1);
    // Only the begin and the first two data messages reach the pedal. Everything sent after the
    // pull is lost.
    EXPECT_EQ (r.pedal.received().size(), 3u);
    EXPECT_EQ (r.pedal.phase(), PedalEmulator::Phase::unplugged);
    EXPECT_TRUE (r.names().isEmpty());
}

TEST (PedalEmulator, WhatItLeftScheduledDoesNothingOnceItIsGone)
{
    virtualmidi::VirtualMidiBus bus;
    virtualmidi::VirtualClock clock;
    // Each clock advance lets the bus finish delivering first, so events that the pedal schedules
    // in response are in place before time moves on.
    clock.setSettle ([&] { bus.waitUntilIdle(); });

    PedalConfig config;
    config.faults.noiseIntervalMs = 10;
    config.faults.noiseBeforeUpdate = true;
    auto pedal = std::make_unique<PedalEmulator> (bus, clock, config);
    const auto endpoint = pedal->endpoint();

    {
        auto out = bus.openOutput (juce::String (endpoint));
        out->sendMessageNow (message (bytes (identifyRequest)));
    }

    // The identify reply and the noise leave events pending on the clock.
    EXPECT_GT (clock.pendingEvents(), 0);
    // Destroying the pedal removes its ports at once. The events it left still fire as the clock
    // advances, but they send nothing and schedule nothing further.
    pedal = nullptr;
    EXPECT_TRUE (bus.getInputs().isEmpty());
    clock.advance (1000);
    EXPECT_EQ (clock.pendingEvents(), 0);
}

TEST (PedalEmulator, PluggedInLateItShowsNothingUntilThenAndIsThenAWholePedal)
{
    PedalConfig config;
    config.appearAfterMs = 3000;
    config.faults.noiseIntervalMs = 100;
    config.faults.noiseBeforeUpdate = true;
    config.faults.noise = { juce::MidiMessage::midiClock() };
    PedalRig r (config);

    EXPECT_EQ (r.pedal.phase(), PedalEmulator::Phase::unplugged);
    r.clock.advance (2999);
    EXPECT_TRUE (r.names().isEmpty());
    // No plug-in is recorded before the appearance time.
    EXPECT_TRUE (r.pedal.pluggedInAt().empty());

    r.clock.advance (1);
    EXPECT_EQ (r.names().joinIntoString ("|"), "Bramblet boot");
    EXPECT_EQ (r.pedal.phase(), PedalEmulator::Phase::boot);
    EXPECT_EQ (r.pedal.pluggedInAt(), std::vector<double> { 3000 });

    // Its noise, which had no port to go to, starts with it: at 3100, 3200, 3300.
    r.probe.open (r.pedal.endpoint());
    r.probe.send (bytes (identifyRequest));
    r.clock.advance (300);
    // The request sent at 3000 is answered at 3005. The noise interval counts from the appearance,
    // so noise falls at 3100, 3200 and 3300.
    EXPECT_EQ (r.probe.take().joinIntoString ("|"), juce::String ("3005:") + identifyReply + "|3100:F8|3200:F8|3300:F8");
    EXPECT_EQ (r.pedal.identifyRequests(), 1);

    r.sendStream (updateStream());
    r.clock.advance (1500);
    EXPECT_TRUE (r.pedal.verdict().complete);
    EXPECT_EQ (r.pedal.revision(), releaseRevision);
    EXPECT_EQ (r.names().joinIntoString ("|"), "Bramblet");
    EXPECT_TRUE (r.pedal.vanishedAt().empty());
}

TEST (PedalEmulator, PulledMidStreamItTakesNothingMoreAndBackInBootModeOnlyAWholeUpdate)
{
    struct Row
    {
        const char* what;
        double backAfterMs;
        size_t resumeFrom; // what the updater sends once it is back: the stream from this message
        bool skipsTheSent; // ... and without the data messages it had taken before the pull
        bool updated;      // the last stream it took was whole and well paced
        bool restarts;     // it took an update end
        juce::String error = {};
    };

    // The pedal vanishes right after taking its 120th data message.
    constexpr int pulledAfter = 120;
    // Each row gives how long the pedal stays out (−1 for never), which part of the stream the
    // updater resends once the pedal is back, and the expected outcome.
    const std::vector<Row> rows {
        { "pulled for good", -1, 0, false, false, false },
        { "back, a whole update", 3000, 0, false, true, true },
        // The cut-off stream, carried on where it stopped, or with only its begin again, is no update.
        { "back, the old stream carried on", 3000, pulledAfter + 1, false, false, false, "update data before the update begin" },
        { "back, the old rest after a new begin", 3000, 0, true, false, true,
          "update end after " + juce::String (imageDataMessages - pulledAfter) + " of " + juce::String (imageDataMessages) },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        PedalConfig config;
        config.vanishAfterData = pulledAfter;
        config.backAfterMs = row.backAfterMs;
        PedalRig r (config);

        // Ten more go out after the pull: they reach no pedal.
        const auto stream = updateStream();
        // Sends the begin and 130 data messages. After the pull, the last ten reach no pedal.
        r.sendStream ({ stream.begin(), stream.begin() + pulledAfter + 11 });
        // Data 120 is sent at 119 × 40 = 4760 ms. The begin and data 1 both go at 0.
        const double pulledAt = (pulledAfter - 1) * 40.0;
        // The begin plus 120 data messages are received.
        EXPECT_EQ (r.pedal.received().size(), (size_t)pulledAfter + 1);
        EXPECT_EQ (r.pedal.vanishedAt(), std::vector<double> { pulledAt });
        EXPECT_EQ (r.pedal.verdict().dataMessages, pulledAfter);
        EXPECT_FALSE (r.pedal.verdict().complete);

        // The clock stands at 5200 after 131 messages, so this advance stops at 7759, one
        // millisecond before the 3000 ms return.
        r.clock.advance (pulledAt + 3000 - r.clock.now() - 1);
        EXPECT_TRUE (r.names().isEmpty());
        EXPECT_EQ (r.pedal.phase(), PedalEmulator::Phase::unplugged);
        r.clock.advance (1);

        if (row.backAfterMs < 0)
        {
            r.clock.advance (60000);
            EXPECT_TRUE (r.names().isEmpty());
            EXPECT_EQ (r.pedal.revision(), 700);
            EXPECT_EQ (r.pedal.pluggedInAt().size(), 1u);
            continue;
        }

        EXPECT_EQ (r.names().joinIntoString ("|"), "Bramblet boot");
        EXPECT_EQ (r.pedal.phase(), PedalEmulator::Phase::boot);
        EXPECT_EQ (r.pedal.pluggedInAt(), (std::vector<double> { 0, pulledAt + 3000 }));

        r.probe.open (r.pedal.endpoint());
        // Resuming from 121 sends data 121 onward with no begin. Resuming from 0 sends the whole
        // stream again.
        std::vector<Bytes> sent (stream.begin() + (long)row.resumeFrom, stream.end());

        // Removing data 1 to 120 after the new begin leaves N − 120 data messages before the end.
        if (row.skipsTheSent)
            sent.erase (sent.begin() + 1, sent.begin() + 1 + pulledAfter);

        r.sendStream (sent);
        r.clock.advance (1500);

        const auto v = r.pedal.verdict();
        EXPECT_EQ (v.complete && v.paced, row.updated) << v.firstError;
        EXPECT_TRUE (v.firstError.contains (row.error)) << v.firstError;
        EXPECT_EQ (r.pedal.revision(), row.updated ? releaseRevision : 700);
        EXPECT_EQ (r.names().joinIntoString ("|"), row.restarts ? "Bramblet" : "Bramblet boot");
        // It is pulled in its first update only.
        EXPECT_EQ (r.pedal.vanishedAt().size(), 1u);

        if (row.updated)
        {
            Bytes all;

            for (const auto& m : stream)
                all.addArray (m);

            EXPECT_TRUE (r.pedal.streamBytes() == all) << "the stream it took is the second one alone";
            // Two begins are counted, the cut-off stream's and the resent one's.
            EXPECT_EQ (r.pedal.updatesBegun(), 2);
        }
    }
}

TEST (PedalEmulator, PulledByHandItComesBackOnlyWhenAskedTo)
{
    // Out for good, back at once, and back after 500 ms, each pulled by hand at 100.
    for (const double back : { -1.0, 0.0, 500.0 })
    {
        SCOPED_TRACE (back);
        PedalConfig config;
        config.backAfterMs = back;
        PedalRig r (config);
        r.clock.advance (100);
        r.pedal.unplug();
        // A second unplug while already out adds no vanish time and schedules no second return.
        r.pedal.unplug(); // out already: no second pull
        EXPECT_TRUE (r.names().isEmpty());

        r.clock.advance (10000);
        EXPECT_EQ (r.names().joinIntoString ("|"), back < 0 ? "" : "Bramblet boot");
        EXPECT_EQ (r.pedal.vanishedAt(), std::vector<double> { 100 });
        // A pedal that comes back logs a second plug-in after the one at 0.
        EXPECT_EQ (r.pedal.pluggedInAt().size(), back < 0 ? 1u : 2u);
    }

    // Pulled before it ever went in, it never does.
    PedalConfig late;
    late.appearAfterMs = 1000;
    late.backAfterMs = 0;
    PedalRig r (late);
    // An unplug before the 1000 ms appearance cancels the appearance, even though backAfterMs asks
    // for an immediate return.
    r.pedal.unplug();
    r.clock.advance (5000);
    EXPECT_TRUE (r.names().isEmpty());
    EXPECT_TRUE (r.pedal.pluggedInAt().empty());
}
