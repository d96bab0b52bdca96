/*
 * Tests three parts of the pedal program: PedalReport's SHA-256 digest, counts, gap statistics,
 * verdict and key=value text; PedalOptions::parse, which turns command-line words into a
 * PedalConfig and program settings or refuses them with an error; and the report of a
 * PedalEmulator on a Rig's virtual bus and clock. Updater plays the computer, sending a message
 * and then advancing virtual time, so every gap the report measures is set by the test.
 * PedalReport::of reads what the pedal itself heard, and countArrivals adds what reached its
 * InputBuffer, including messages sent after it was pulled.
 */
#include "emulator/PedalReport.h"
#include "pedal/InputBuffer.h"
#include "pedal/PedalOptions.h"
#include "virtualmidi/TestRig.h"

#include <gtest/gtest.h>

using namespace testrig;
using emulator::PedalConfig;
using emulator::PedalEmulator;
using emulator::PedalReport;
using pedal::PedalOptions;

TEST (PedalReport, StreamDigestsAreTheStandardSha256)
{
    // Inputs range from empty through a single block to a million bytes, so padding and the
    // many-block path are both exercised.
    const std::pair<std::string, const char*> cases[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        // 56 bytes: the length no longer fits the first block.
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { std::string (1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };

    // The failure message gives the size rather than the text, as the last input is a million
    // characters.
    for (const auto& [text, digest] : cases)
        EXPECT_EQ (PedalReport::digestOf (text.data(), text.size()), digest) << text.size() << " bytes";
}

TEST (PedalOptions, ReadTheCommandLineAndRefuseWhatMakesNoSense)
{
    // A row either checks the parsed options or, with check null, expects parse to fail with an
    // error beginning with the row's error.
    struct Row
    {
        juce::StringArray args;
        std::function<void (const PedalOptions&)> check; // null: the line is refused
        const char* error = "";
    };

    // Taken once so the --report row can expect a relative path resolved against the working
    // directory.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const std::vector<Row> rows {
        { {}, [] (const PedalOptions& o) {
             EXPECT_EQ (o.fault, "healthy");
             EXPECT_TRUE (o.present);
             EXPECT_EQ (o.config.bootName, "Bramblet boot");
             EXPECT_EQ (o.config.nameAfterRestart, "Bramblet");
             EXPECT_EQ (o.config.restartMs, 1500);
             EXPECT_EQ (o.report, juce::File());
             EXPECT_LT (o.exitAfterRestart, 0);
             EXPECT_LT (o.timeout, 0);
             EXPECT_EQ (o.inputBuffer, 32);
             EXPECT_FALSE (o.help);
         } },
        { { "--fault", "never-comes-back" }, [] (const PedalOptions& o) { EXPECT_TRUE (o.config.faults.neverComesBack); } },
        { { "--fault=absent" }, [] (const PedalOptions& o) { EXPECT_FALSE (o.present); } },
        { { "--fault", "wrong-revision" }, [] (const PedalOptions& o) { EXPECT_EQ (o.config.faults.wrongRevision.value_or (0), releaseRevision - 1); } },
        { { "--fault", "noisy" }, [] (const PedalOptions& o) { EXPECT_EQ (o.config.faults.noiseIntervalMs, 7); } },
        // A timing option wins over the fault's own setting, before it or after it.
        { { "--noise-interval-ms", "3", "--fault", "noisy" }, [] (const PedalOptions& o) { EXPECT_EQ (o.config.faults.noiseIntervalMs, 3); } },
        { { "--fault", "noisy", "--noise-interval-ms=0" }, [] (const PedalOptions& o) { EXPECT_EQ (o.config.faults.noiseIntervalMs, 0); } },
        { { "--restart-ms", "2500", "--identify-delay-ms", "250.5", "--revision-delay-ms", "20", "--min-data-gap-ms", "35", "--erase-time-ms", "0" }, [] (const PedalOptions& o) {
             EXPECT_EQ (o.config.restartMs, 2500);
             // Delays accept a fraction such as 250.5, while --vanish-after and --input-buffer
             // refuse 1.5.
             EXPECT_EQ (o.config.identifyDelayMs, 250.5);
             EXPECT_EQ (o.config.revisionDelayMs, 20);
             EXPECT_EQ (o.config.minDataGapMs, 35);
             EXPECT_EQ (o.config.eraseTimeMs, 0);
         } },
        { { "--name", "Bramblet boot 2", "--name-after-restart=Bramblet 2" }, [] (const PedalOptions& o) {
             EXPECT_EQ (o.config.bootName, "Bramblet boot 2");
             EXPECT_EQ (o.config.nameAfterRestart, "Bramblet 2");
         } },
        { { "--report", "out/report.txt", "--stream", "/tmp/stream.syx", "--exit-after-restart", "10", "--timeout", "600" }, [cwd] (const PedalOptions& o) {
             // The relative report path becomes absolute against cwd; the absolute stream path is
             // kept as given.
             EXPECT_EQ (o.report, cwd.getChildFile ("out/report.txt"));
             EXPECT_EQ (o.stream, juce::File ("/tmp/stream.syx"));
             EXPECT_EQ (o.exitAfterRestart, 10);
             EXPECT_EQ (o.timeout, 600);
         } },
        { { "--input-buffer", "0" }, [] (const PedalOptions& o) { EXPECT_EQ (o.inputBuffer, 0); } },
        // The cable: plugged in late, pulled mid-stream, back in boot mode; by name or by option.
        { {}, [] (const PedalOptions& o) {
             EXPECT_EQ (o.config.appearAfterMs, 0);
             EXPECT_EQ (o.config.vanishAfterData, 0);
             // backAfterMs defaults below zero, yet --back-after -1 is refused further down, so
             // that value comes only from the default, never from the command line.
             EXPECT_LT (o.config.backAfterMs, 0);
         } },
        { { "--fault", "late" }, [] (const PedalOptions& o) { EXPECT_EQ (o.config.appearAfterMs, 3000); } },
        { { "--fault", "pulled-mid-stream" }, [] (const PedalOptions& o) {
             // pulled-mid-stream and replugged both pull the pedal after 120 data messages; only a
             // --back-after value brings it back, 500 ms in the next row.
             EXPECT_EQ (o.config.vanishAfterData, 120);
             EXPECT_LT (o.config.backAfterMs, 0);
         } },
        { { "--fault=replugged", "--back-after", "500" }, [] (const PedalOptions& o) {
             EXPECT_EQ (o.config.vanishAfterData, 120);
             EXPECT_EQ (o.config.backAfterMs, 500);
         } },
        { { "--appear-after", "4000", "--vanish-after=7", "--back-after", "0" }, [] (const PedalOptions& o) {
             // Cable options on their own change the timings but leave the fault name at healthy.
             EXPECT_EQ (o.fault, "healthy");
             EXPECT_EQ (o.config.appearAfterMs, 4000);
             EXPECT_EQ (o.config.vanishAfterData, 7);
             EXPECT_EQ (o.config.backAfterMs, 0);
         } },
        { { "--vanish-after", "1.5" }, nullptr, "--vanish-after needs a whole number" },
        { { "--vanish-after", "-3" }, nullptr, "--vanish-after needs a whole number" },
        { { "--back-after", "-1" }, nullptr, "--back-after needs a number" },
        { { "--appear-after" }, nullptr, "--appear-after needs a value" },
        { { "--help" }, [] (const PedalOptions& o) { EXPECT_TRUE (o.help); } },
        { { "--fault", "broken" }, nullptr, "unknown fault \"broken\"" },
        { { "--fault" }, nullptr, "--fault needs a value" },
        { { "--restart-ms", "-5" }, nullptr, "--restart-ms needs a number" },
        { { "--timeout", "soon" }, nullptr, "--timeout needs a number" },
        { { "--timeout", "1.2.3" }, nullptr, "--timeout needs a number" },
        { { "--name", " " }, nullptr, "--name needs a port name" },
        { { "--input-buffer", "1.5" }, nullptr, "--input-buffer needs a whole number" },
        { { "--bogus" }, nullptr, "unknown option \"--bogus\"" },
        { { "healthy" }, nullptr, "unknown option \"healthy\"" },
    };

    for (const auto& row : rows)
    {
        // A fresh PedalOptions per row, so no setting leaks from one row into the next.
        PedalOptions options;
        juce::String error;
        const bool ok = PedalOptions::parse (row.args, options, error);
        // Traced with the whole command line, so a failing row shows which words it was.
        SCOPED_TRACE (row.args.joinIntoString (" "));

        if (row.check != nullptr)
        {
            // ASSERT ends the whole test at the first line that should have parsed but did not,
            // before its check runs on half-filled options.
            ASSERT_TRUE (ok) << error;
            row.check (options);
        }
        else
        {
            EXPECT_FALSE (ok);
            // Only a prefix is compared, so the error may say more after it.
            EXPECT_TRUE (error.startsWith (row.error)) << error;
        }
    }
}

namespace
{
    /** Plays the updater on the pedal's own port in virtual time. */
    struct Updater final : juce::MidiInputCallback
    {
        // Opens both directions on the pedal's endpoint and starts the input, so the pedal's
        // replies land in the empty handler below.
        Updater (Rig& r, PedalEmulator& pedal) : rig (r)
        {
            in = rig.bus.openInput (juce::String (pedal.endpoint()), this);
            out = rig.bus.openOutput (juce::String (pedal.endpoint()));
            in->start();
        }

        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}

        // Sends at the current virtual time, then advances the clock by thenWait, which becomes
        // the gap before the next send.
        void send (const Bytes& b, double thenWait = 0)
        {
            out->sendMessageNow (message (b));
            rig.clock.advance (thenWait);
        }

        Rig& rig;
        std::unique_ptr<midi::InputPort> in;
        std::unique_ptr<midi::OutputPort> out;
    };
}

TEST (PedalReport, CountsWhatArrivedTimesTheUpdateAndGivesTheVerdict)
{
    struct Row
    {
        const char* what;
        std::vector<double> gaps; // after each of begin, three data messages, end
        int skipped;              // index of a stream message not sent, or -1
        const char* verdict;
        // Statistics of the gaps between consecutive update messages: for the well-paced row, 10,
        // 40, 50 and 30 give min 10, median (30 + 40) / 2 = 35 and max 50; with message 2 skipped
        // the sent ones are 10, 90 and 30 apart, giving 10, 30 and 90.
        double min, median, max;
        // The revision the pedal answers to the final query: releaseRevision only after an update
        // judged updated.
        int revisionReported;
    };

    // The pedal takes three data messages and needs 30 ms between update messages.
    const std::vector<Row> rows {
        { "a well paced update", { 10, 40, 50, 30, 0 }, -1, "updated", 10, 35, 50, releaseRevision },
        { "the end too soon", { 10, 40, 50, 20, 0 }, -1, "badly-paced", 10, 30, 50, 700 },
        { "a data message missing", { 10, 40, 50, 30, 0 }, 2, "incomplete", 10, 30, 90, 700 },
        { "no update at all", {}, -1, "no-update", 0, 0, 0, 700 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        Rig rig;
        PedalConfig config;
        // Three data messages make the stream begin, three data and end, one per gap in each row.
        config.dataMessages = 3;
        PedalEmulator pedal (rig.bus, rig.clock, config);
        Updater updater (rig, pedal);

        // An identify request and a note-on come before the update, so the report must count them
        // as an identify request and an other message.
        updater.send (bytes ("F0 00 4B 6E 00 1A 00 F7"), 5);
        updater.send (bytes ("90 3C 64"));
        Bytes sent;
        // 8 bytes of identify request and 3 of note-on; update bytes and the final query are added
        // as they go out.
        int bytesSent = 8 + 3;
        const auto stream = updateStream (3);

        for (size_t i = 0; i < row.gaps.size(); ++i)
        {
            // A skipped message still spends its gap, so the messages after it keep their times.
            if ((int)i == row.skipped)
            {
                rig.clock.advance (row.gaps[i]);
                continue;
            }

            updater.send (stream[i], row.gaps[i]);
            sent.addArray (stream[i]);
            bytesSent += stream[i].size();
        }

        // Answered after the restart, or in boot mode when there was none.
        rig.clock.advance (2000);
        // Opened after the wait, so it uses pedal.endpoint() as it is now, after any restart.
        auto after = std::make_unique<Updater> (rig, pedal);
        after->send (bytes ("F0 00 4B 6E 00 1A 03 F7"), 10);
        bytesSent += 8;
        // Its ports close before waitUntilIdle, so the report is read only once the bus has
        // delivered everything.
        after = nullptr;
        rig.bus.waitUntilIdle();

        const auto r = PedalReport::of (pedal, config);
        // 0 when nothing was sent, 4 when one of the five was skipped, else 5.
        const int updateMessages = row.gaps.empty() ? 0 : (row.skipped >= 0 ? 4 : 5);
        // In the "end too soon" row the end comes 20 ms after the last data message, under the 30
        // ms the pedal needs, hence badly-paced.
        EXPECT_EQ (r.verdict, row.verdict);
        // The 3 are the identify request, the note-on and the revision query.
        EXPECT_EQ (r.messages, 3 + updateMessages);
        EXPECT_EQ (r.bytes, bytesSent);
        EXPECT_EQ (r.identifyRequests, 1);
        EXPECT_EQ (r.revisionQueries, 1);
        EXPECT_EQ (r.otherMessages, 1);
        EXPECT_EQ (r.updateMessages, updateMessages);
        EXPECT_EQ (r.gapMin, row.min);
        EXPECT_EQ (r.gapMedian, row.median);
        EXPECT_EQ (r.gapMax, row.max);
        EXPECT_EQ (r.revisionReported, row.revisionReported);
        EXPECT_EQ (r.streamSha256, PedalReport::digestOf (sent.getRawDataPointer(), (size_t)sent.size()));
        // Only a complete, well-paced update or none at all leaves firstError empty.
        EXPECT_EQ (r.firstError.isEmpty(), juce::String (row.verdict) == "updated" || juce::String (row.verdict) == "no-update") << r.firstError;
    }
}

TEST (PedalReport, IsOneKeyValueLineEachWithTheRevisionThePedalReports)
{
    Rig rig;
    PedalConfig config;
    // The pedal answers 738 while its installed revision stays 700, and the report keeps both
    // apart.
    config.faults.wrongRevision = 738;
    PedalEmulator pedal (rig.bus, rig.clock, config);

    auto r = PedalReport::of (pedal, config);
    r.fault = "wrong-revision";
    r.portsShown = { "Bramblet boot", "Bramblet" };
    r.endedBy = "SIGTERM";
    // A first error with a line break must still come out as one key=value line, or the '=' check
    // below fails on its second half.
    r.firstError = "two\nlines";

    // trimEnd drops the closing newline so fromLines yields no empty last line.
    const auto lines = juce::StringArray::fromLines (r.toText().trimEnd());
    juce::StringArray keys;

    for (const auto& l : lines)
    {
        ASSERT_TRUE (l.containsChar ('=')) << l;
        keys.add (l.upToFirstOccurrenceOf ("=", false, false));
    }

    const juce::StringArray expectedKeys { "fault", "verdict", "phase", "revision_installed", "revision_reported",
                                           "messages_received", "bytes_received", "identify_requests", "revision_queries",
                                           "update_messages", "other_messages", "data_messages", "updates_begun", "stream_bytes", "stream_sha256",
                                           "gap_ms_min", "gap_ms_median", "gap_ms_max", "complete", "paced", "first_error",
                                           "input_buffer", "lost_messages", "buffer_peak", "ports_shown", "plugged_in_ms",
                                           "vanished_ms", "messages_while_unplugged", "ended_by", "arrival_ms" };
    // Key order is part of the format: every key once, in this order.
    EXPECT_EQ (keys, expectedKeys);
    EXPECT_TRUE (lines.contains ("revision_installed=700"));
    EXPECT_TRUE (lines.contains ("revision_reported=738"));
    EXPECT_TRUE (lines.contains ("phase=boot"));
    EXPECT_TRUE (lines.contains ("verdict=no-update"));
    // A list value is joined with ';' on its one line.
    EXPECT_TRUE (lines.contains ("ports_shown=Bramblet boot;Bramblet"));
    EXPECT_TRUE (lines.contains ("stream_sha256=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));

    // Nobody plugged in: the report still says so in full.
    PedalReport absent;
    // A default report, for a pedal never plugged in, still prints every key, with phase absent.
    EXPECT_TRUE (absent.toText().contains ("\nphase=absent\n"));
    EXPECT_EQ (juce::StringArray::fromLines (absent.toText().trimEnd()).size(), expectedKeys.size());
}

TEST (PedalReport, CountsWhatReachedAPulledPedalsPortsBeforeTheComputerSawThemGo)
{
    struct Row
    {
        const char* what;
        int sentWhileOut; // update messages the computer still sent to the pulled pedal's ports
        bool back;
        const char* pluggedIn; // plugged_in_ms
    };

    // Pulled after 3 update data messages, at 120 ms; back, where it comes back, at 1120 ms.
    const std::vector<Row> rows {
        { "the computer stopped at once", 0, false, "0.000" },
        { "two more went out before the ports went", 2, false, "0.000" },
        { "two more, then back in boot mode and asked again", 2, true, "0.000,1120.000" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        Rig rig;
        PedalConfig config;
        // Messages go out 40 ms apart from 0, so the begin at 0 and data at 40, 80 and 120 put the
        // pull at 120 ms.
        config.vanishAfterData = 3;
        // Back 1000 ms after the pull, at 1120, the second plugged_in_ms value; -1 keeps it away.
        config.backAfterMs = row.back ? 1000 : -1;
        PedalEmulator pedal (rig.bus, rig.clock, config);

        // As in flashwell-pedal: the computer's messages reach the pedal through its input buffer.
        pedal::InputBuffer buffer (rig.bus, rig.clock, 32, config);
        // The computer writes through the buffer, which records each arrival even once the pedal
        // no longer hears it.
        auto toPedal = buffer.openOutput (juce::String (pedal.endpoint()));
        const auto stream = updateStream (10);

        // Four messages reach the pull; sentWhileOut more follow into ports the pedal no longer
        // reads.
        for (int i = 0; i < 4 + row.sentWhileOut; ++i)
        {
            toPedal->sendMessageNow (message (stream[(size_t)i]));
            rig.clock.advance (40);
        }

        // Long enough for the return 1000 ms after the pull.
        rig.clock.advance (2000);

        if (row.back)
        {
            // An identify request through a newly opened output, the one extra message the
            // returned pedal hears.
            auto again = buffer.openOutput (juce::String (pedal.endpoint()));
            again->sendMessageNow (message (bytes ("F0 00 4B 6E 00 1A 00 F7")));
            rig.clock.advance (40);
        }

        // The pedal's own view: only what it heard while plugged in.
        auto r = PedalReport::of (pedal, config);
        EXPECT_EQ (r.messagesWhileUnplugged, 0) << "the pedal itself hears nothing once pulled";
        EXPECT_EQ (r.messages, 4 + (row.back ? 1 : 0));

        // Adds the buffer's arrivals, so the messages sent to the pulled pedal count in messages
        // and in messagesWhileUnplugged.
        r.countArrivals (buffer.arrivals(), config.modelId);
        EXPECT_EQ (r.messages, 4 + row.sentWhileOut + (row.back ? 1 : 0));
        EXPECT_EQ (r.messagesWhileUnplugged, row.sentWhileOut);

        const auto lines = juce::StringArray::fromLines (r.toText());
        EXPECT_TRUE (lines.contains ("vanished_ms=120.000")) << r.toText();
        EXPECT_TRUE (lines.contains (juce::String ("plugged_in_ms=") + row.pluggedIn)) << r.toText();
        // One update begun in every row, cut short or not.
        EXPECT_TRUE (lines.contains ("updates_begun=1"));
        // Back in boot mode it waits for an update anew: the one cut short is over.
        EXPECT_TRUE (lines.contains (row.back ? "verdict=no-update" : "verdict=incomplete"));
    }
}
