#pragma once

#include "emulator/PedalEmulator.h"

namespace emulator
{
    /** What the pedal received and what it made of it, as `key=value` lines for scripts: the one
        report of every program that plays the pedal (flashwell-pedal, flashwell-demo, the
        pacing benchmark). */
    struct PedalReport
    {
        juce::String fault = "healthy";
        juce::String phase = "absent"; // boot, updating, restarting, running, unplugged or absent
        juce::String verdict = "no-update";
        juce::String firstError;
        int revisionInstalled = 0, revisionReported = 0;

        int messages = 0, bytes = 0; // everything that arrived at the pedal's ports
        int identifyRequests = 0, revisionQueries = 0;
        int updateMessages = 0; // update begin, data and end, as they arrived
        int otherMessages = 0;
        int dataMessages = 0; // as the pedal counted them in its stream, in its last update
        int updatesBegun = 0; // update begins it took, the ones cut short too

        int streamBytes = 0; // the update stream the pedal took, begin to end
        juce::String streamSha256 = digestOf (nullptr, 0);

        // Gaps between one update message and the next, in milliseconds; 0 with fewer than two.
        double gapMin = 0, gapMedian = 0, gapMax = 0;

        bool complete = false, paced = true;

        int inputBuffer = 0;  // messages its input buffer holds; 0: none
        int lostMessages = 0; // lost to a full input buffer
        int bufferPeak = 0;   // the most messages that waited at once

        juce::StringArray portsShown; // every name under which the pedal's ports appeared

        // When its cable went in and came out (not its restart), in milliseconds of its clock,
        // and the messages that reached its ports while it was out: sent after the pull, before
        // the computer saw the ports go.
        std::vector<double> pluggedInMs, vanishedMs;
        int messagesWhileUnplugged = 0;
        juce::String endedBy;

        // When each message arrived, in milliseconds of the pedal's clock, for pacing figures.
        std::vector<double> arrivalTimes;

        /** What `pedal`, configured with `config`, has received so far. */
        static PedalReport of (const PedalEmulator& pedal, const PedalConfig& config);

        /** Counts the messages and times the gaps from these arrivals instead, for a pedal
            that received them through an input buffer; pluggedInMs and vanishedMs tell which
            came while it was out. */
        void countArrivals (const std::vector<PedalEmulator::Arrival>& arrivals, int modelId);

        /** verdict: "updated" when the stream was complete and well paced, "incomplete",
            "badly-paced", or "no-update" when no update began. */
        static juce::String verdictOf (const PedalEmulator::Verdict& v, bool updateBegan);

        juce::String toText() const;

        /** Writes toText() to the file, replacing it. */
        bool writeTo (const juce::File& file) const;

        /** The SHA-256 of the bytes in lower-case hex, as sha256sum prints it. */
        static juce::String digestOf (const void* data, size_t size);
    };
}
