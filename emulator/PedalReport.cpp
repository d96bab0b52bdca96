/*
 * Builds a script-readable summary of what an emulated pedal received. of() gathers state from a
 * PedalEmulator and its config, and countArrivals() sorts each arrival by command and measures the
 * gaps between update messages. toText() turns every field into one key=value line, which
 * writeTo() saves to a file. countArrivals() reads pluggedInMs and vanishedMs, so those must be
 * set before it runs; calling it again with other arrivals replaces, not adds to, the counts it
 * owns.
 */
#include "emulator/PedalReport.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>

namespace emulator
{
    namespace
    {
        // Each enumerator returns its own name inside the switch, so "unknown" is reached only for
        // a value outside them.
        juce::String phaseName (PedalEmulator::Phase p)
        {
            switch (p)
            {
                case PedalEmulator::Phase::boot:
                    return "boot";
                case PedalEmulator::Phase::updating:
                    return "updating";
                case PedalEmulator::Phase::restarting:
                    return "restarting";
                case PedalEmulator::Phase::running:
                    return "running";
                case PedalEmulator::Phase::unplugged:
                    return "unplugged";
            }

            return "unknown";
        }

        /** The command of a message addressed to this model, or -1. */
        int commandOf (const juce::Array<juce::uint8>& b, int modelId)
        {
            // A message is this model's only when it is at least 8 bytes, framed by F0 and F7,
            // carries 00 4B 6E 00 after F0, and has the low byte of modelId at index 5; for
            // example, modelId 0x1A0 matches byte 0xA0. Index 6 is then the command.
            const bool ours = b.size() >= 8 && b[0] == 0xF0 && b.getLast() == 0xF7 && b[1] == 0x00 && b[2] == 0x4B && b[3] == 0x6E && b[4] == 0x00 && b[5] == (juce::uint8) (modelId & 0xFF);
            return ours ? (int)b[6] : -1;
        }

        // Three decimals, so 12.5 becomes "12.500".
        juce::String ms (double v) { return juce::String (v, 3); }
    }

    // No stream outranks every other outcome, and incompleteness outranks pacing, so a stream that
    // is both incomplete and badly paced reads "incomplete".
    juce::String PedalReport::verdictOf (const PedalEmulator::Verdict& v, bool updateBegan)
    {
        if (! updateBegan)
            return "no-update";

        if (! v.complete)
            return "incomplete";

        return v.paced ? "updated" : "badly-paced";
    }

    void PedalReport::countArrivals (const std::vector<PedalEmulator::Arrival>& arrivals, int modelId)
    {
        // Resets everything this method owns, so a second call, for a buffered pedal, replaces the
        // figures of() put there.
        messages = bytes = identifyRequests = revisionQueries = otherMessages = 0;
        gapMin = gapMedian = gapMax = 0;
        std::vector<double> times;
        arrivalTimes.clear();

        messagesWhileUnplugged = 0;

        // Out from a pull until the next plug-in, if any.
        const auto whileOut = [this] (double t) {
            // For each pull before t, the first plug-in at or after that pull ends the outage; t
            // is out when no such plug-in exists or t falls before it. With pulls {100} and
            // plug-ins {0, 250}, t=200 is out and t=300 is not. An arrival at the very instant of
            // the pull counts as in.
            for (auto pulled : vanishedMs)
            {
                if (t <= pulled)
                    continue;

                const auto back = std::find_if (pluggedInMs.begin(), pluggedInMs.end(), [pulled] (double in) { return in >= pulled; });

                if (back == pluggedInMs.end() || t < *back)
                    return true;
            }

            return false;
        };

        for (const auto& a : arrivals)
        {
            arrivalTimes.push_back (a.time);
            messagesWhileUnplugged += whileOut (a.time) ? 1 : 0;
            ++messages;
            bytes += a.bytes.size();
            const auto command = commandOf (a.bytes, modelId);

            // Identify and revision commands count only at exactly 8 bytes, and longer ones fall
            // to otherMessages. 0x51 and 0x52 are firmware::image's update begin and data commands
            // and are timed at any length. Messages for another model get -1 and land in
            // otherMessages.
            if (command == 0x00 && a.bytes.size() == 8)
                ++identifyRequests;
            else if (command == 0x03 && a.bytes.size() == 8)
                ++revisionQueries;
            else if (command == 0x51 || command == 0x52)
                times.push_back (a.time);
            else
                ++otherMessages;
        }

        updateMessages = (int)times.size();

        // With fewer than two update messages there is no gap, and the three figures keep the
        // zeros set above.
        if (times.size() >= 2)
        {
            std::vector<double> gaps;

            // Gaps between consecutive update messages in the order they arrived.
            for (size_t i = 1; i < times.size(); ++i)
                gaps.push_back (times[i] - times[i - 1]);

            std::sort (gaps.begin(), gaps.end());
            const auto n = gaps.size();
            gapMin = gaps.front();
            gapMax = gaps.back();
            // An odd count takes the middle gap and an even count averages the two middle ones:
            // for sorted gaps {2, 3, 5, 9}, n=4 gives (3+5)/2 = 4.
            gapMedian = n % 2 == 1 ? gaps[n / 2] : (gaps[n / 2 - 1] + gaps[n / 2]) / 2;
        }
    }

    // The plug and pull times are copied before countArrivals() because its outage test reads
    // them. An update counts as begun when the pedal's stream holds any bytes. fault, portsShown,
    // the buffer figures and endedBy keep their defaults here for the caller to set.
    PedalReport PedalReport::of (const PedalEmulator& pedal, const PedalConfig& config)
    {
        PedalReport r;
        const auto stream = pedal.streamBytes();
        const auto v = pedal.verdict();
        r.pluggedInMs = pedal.pluggedInAt();
        r.vanishedMs = pedal.vanishedAt();
        r.updatesBegun = pedal.updatesBegun();
        r.countArrivals (pedal.received(), config.modelId);
        r.phase = phaseName (pedal.phase());
        r.verdict = verdictOf (v, ! stream.isEmpty());
        r.firstError = v.firstError;
        r.complete = v.complete;
        r.paced = v.paced;
        r.dataMessages = v.dataMessages;
        r.streamBytes = stream.size();
        // An empty stream hashes to the same digest as the field's default.
        r.streamSha256 = digestOf (stream.getRawDataPointer(), (size_t)stream.size());
        r.revisionInstalled = pedal.revision();
        // The configured wrong revision when that fault is set, otherwise the revision actually
        // installed.
        r.revisionReported = config.faults.wrongRevision.value_or (r.revisionInstalled);
        return r;
    }

    juce::String PedalReport::digestOf (const void* data, size_t size)
    {
        return juce::SHA256 (data, size).toHexString();
    }

    // Written without a Unicode header, with "\n" line endings; false when the file could not be
    // replaced.
    bool PedalReport::writeTo (const juce::File& file) const { return file.replaceWithText (toText(), false, false, "\n"); }

    juce::String PedalReport::toText() const
    {
        // Each time to three decimals, joined by commas; an empty list gives an empty value.
        const auto times = [] (const std::vector<double>& list) {
            juce::StringArray t;

            for (auto v : list)
                t.add (ms (v));

            return t.joinIntoString (",");
        };

        const auto number = [] (int v) { return juce::String (v); };
        const auto flag = [] (bool v) { return juce::String (v ? "1" : "0"); };

        // The array fixes the order of the lines; toText() writes them exactly as listed.
        const std::pair<const char*, juce::String> lines[] = {
            { "fault", fault },
            { "verdict", verdict },
            { "phase", phase },
            { "revision_installed", number (revisionInstalled) },
            { "revision_reported", number (revisionReported) },
            { "messages_received", number (messages) },
            { "bytes_received", number (bytes) },
            { "identify_requests", number (identifyRequests) },
            { "revision_queries", number (revisionQueries) },
            { "update_messages", number (updateMessages) },
            { "other_messages", number (otherMessages) },
            { "data_messages", number (dataMessages) },
            { "updates_begun", number (updatesBegun) },
            { "stream_bytes", number (streamBytes) },
            { "stream_sha256", streamSha256 },
            { "gap_ms_min", ms (gapMin) },
            { "gap_ms_median", ms (gapMedian) },
            { "gap_ms_max", ms (gapMax) },
            { "complete", flag (complete) },
            { "paced", flag (paced) },
            { "first_error", firstError },
            { "input_buffer", number (inputBuffer) },
            { "lost_messages", number (lostMessages) },
            { "buffer_peak", number (bufferPeak) },
            { "ports_shown", portsShown.joinIntoString (";") },
            { "plugged_in_ms", times (pluggedInMs) },
            { "vanished_ms", times (vanishedMs) },
            { "messages_while_unplugged", number (messagesWhileUnplugged) },
            { "ended_by", endedBy },
            { "arrival_ms", times (arrivalTimes) },
        };

        juce::String text;

        // One line each: a value never holds a line break.
        for (const auto& [key, value] : lines)
            text << key << "=" << value.replaceCharacters ("\r\n", "  ") << "\n";

        return text;
    }
}
