/*
 * Emulates the pedal on a virtual MIDI bus. It answers identify requests and revision queries, and
 * checks an update stream for framing, header, model, order and pacing. After the update end it
 * restarts under another port name and reports the new revision only if the stream was good. Every
 * mutable field is guarded by Life's mutex: bus receiver calls and scheduled events reach the
 * emulator only through a weak pointer to Life, lock it and check its owner, so none acts once the
 * emulator is gone. Cable behaviour runs through pull and plugInAgain, and noise through a
 * noiseTick that schedules itself again.
 */
#include "emulator/PedalEmulator.h"

#include <mutex>

namespace emulator
{
    namespace
    {
        using Bytes = juce::Array<juce::uint8>;

        // Also the index of the command byte.
        constexpr int headerEnd = 6; // F0 and the five header bytes
        // Header, command and F7: the exact size of an identify request and of a revision query.
        constexpr int shortMessageSize = 8;
        // Header, command, one payload byte that must be 0x01, and F7.
        constexpr int beginOrEndSize = 9;
        constexpr int dataSize = 599;

        constexpr juce::uint8 identifyCommand = 0x00;
        constexpr juce::uint8 identifyReplyCommand = 0x01;
        constexpr juce::uint8 revisionQueryCommand = 0x03;
        // The same byte as the query; receive tells a query only by its size of 8.
        constexpr juce::uint8 revisionReplyCommand = 0x03;
        constexpr juce::uint8 beginCommand = 0x51;
        // Also the update end's command; the end is told from data by its size, 9 against 599.
        constexpr juce::uint8 dataCommand = 0x52;

        Bytes sysex (std::initializer_list<juce::uint8> dataBytes)
        {
            Bytes b { 0xF0 };
            b.addArray (dataBytes);
            b.add (0xF7);
            return b;
        }

        juce::MidiMessage toMessage (const Bytes& b) { return juce::MidiMessage (b.getRawDataPointer(), b.size()); }

        // Keeps only the low 8 bits of the model id, the same byte receive and checkStream compare
        // against.
        Bytes message (int modelId, juce::uint8 command, const Bytes& payload = {})
        {
            Bytes b { 0xF0, 0x00, 0x4B, 0x6E, 0x00, (juce::uint8) (modelId & 0xFF), command };
            b.addArray (payload);
            b.add (0xF7);
            return b;
        }

        juce::String ms (double t) { return juce::String (t, 1) + " ms"; }
    }

    // Each message is one the link must ignore; the last three carry the pedal's header shape but
    // differ in a fixed byte or the model byte.
    std::vector<juce::MidiMessage> foreignNoise()
    {
        return {
            juce::MidiMessage::noteOn (1, 60, (juce::uint8)100),
            juce::MidiMessage::midiClock(),
            juce::MidiMessage::controllerEvent (1, 7, 64),
            toMessage ({ 0xFE }),                                             // active sensing
            toMessage (sysex ({ 0x00, 0x20, 0x29, 0x00, 0x1A, 0x01 })),       // another maker
            toMessage (sysex ({ 0x7E, 0x7F, 0x06, 0x02, 0x00, 0x20, 0x29 })), // a universal identity reply
            toMessage (sysex ({ 0x00, 0x4B, 0x6E, 0x01, 0x1A, 0x01 })),       // another fixed byte
            toMessage (sysex ({ 0x00, 0x4B, 0x6E, 0x00, 0x1B, 0x01 })),       // another model's identify reply
            toMessage (sysex ({ 0x00, 0x4B, 0x6E, 0x00, 0x1B, 0x03, 0x40, 0x63, 0x02, 0x00, 0x00 })),
        };
    }

    std::vector<juce::MidiMessage> defaultNoise()
    {
        auto noise = foreignNoise();
        noise.push_back (toMessage (sysex ({})));
        return noise;
    }

    // Scheduled events and the bus's receiver reach the emulator through this, so that
    // nothing touches it once it is gone, and everything it holds is guarded by one lock.
    struct PedalEmulator::Life
    {
        std::mutex lock;
        // Null once the emulator is destroyed; callbacks that still hold Life see this and do
        // nothing.
        PedalEmulator* owner = nullptr;
    };

    // currentRevision reads config.oldRevision, which is valid because config is declared, and so
    // built, before it.
    PedalEmulator::PedalEmulator (virtualmidi::VirtualMidiBus& b, virtualmidi::Scheduler& s, PedalConfig c)
        : bus (b), scheduler (s), config (std::move (c)), life (std::make_shared<Life>()), currentRevision (config.oldRevision)
    {
        // Held for the whole constructor, so a receiver call or scheduled event that fires before
        // construction ends waits on this lock.
        const std::lock_guard<std::mutex> l (life->lock);
        life->owner = this;

        if (config.appearAfterMs > 0)
        {
            currentPhase = Phase::unplugged;

            // Unless the cable was pulled before it ever went in.
            later (config.appearAfterMs, [] (PedalEmulator& p) {
                // Example: unplug() before the delay has passed finds plugIns empty, so pull
                // records a time in pulls without scheduling a return; this event then sees pulls
                // non-empty and leaves the pedal out.
                if (p.currentPhase != Phase::unplugged || ! p.plugIns.empty() || ! p.pulls.empty())
                    return;

                p.currentPhase = Phase::boot;
                p.plugIns.push_back (p.scheduler.now());
                p.plugIn (p.config.bootName);
            });
        }
        else
        {
            plugIns.push_back (scheduler.now());
            plugIn (config.bootName);
        }

        // Noise starts only with a positive interval and a non-empty list; each tick schedules the
        // next.
        if (config.faults.noiseIntervalMs > 0 && ! config.faults.noise.empty())
            later (config.faults.noiseIntervalMs, [] (PedalEmulator& p) { p.noiseTick(); });
    }

    // Clearing owner under the lock means a callback already waiting on it finds null and does
    // nothing. Once Life is freed, the callbacks' weak pointers fail to lock.
    PedalEmulator::~PedalEmulator()
    {
        const std::lock_guard<std::mutex> l (life->lock);
        life->owner = nullptr;
        bus.setReceiver (port, nullptr);
        bus.removeEndpoint (port);
    }

    virtualmidi::VirtualMidiBus::EndpointId PedalEmulator::endpoint() const
    {
        const std::lock_guard<std::mutex> l (life->lock);
        return port;
    }

    PedalEmulator::Phase PedalEmulator::phase() const
    {
        const std::lock_guard<std::mutex> l (life->lock);
        return currentPhase;
    }

    int PedalEmulator::revision() const
    {
        const std::lock_guard<std::mutex> l (life->lock);
        return currentRevision;
    }

    std::vector<PedalEmulator::Arrival> PedalEmulator::received() const
    {
        const std::lock_guard<std::mutex> l (life->lock);
        return arrivals;
    }

    juce::Array<juce::uint8> PedalEmulator::streamBytes() const
    {
        const std::lock_guard<std::mutex> l (life->lock);
        return stream;
    }

    // complete is worked out at read time: end seen and no structure error.
    PedalEmulator::Verdict PedalEmulator::verdict() const
    {
        const std::lock_guard<std::mutex> l (life->lock);
        auto v = result;
        v.dataMessages = dataCount;
        v.complete = endSeen && ! streamBroken;
        return v;
    }

    // k counts every arrival, identify requests and noise included; hooks with the same k all run.
    void PedalEmulator::afterMessage (int k, std::function<void()> hook)
    {
        const std::lock_guard<std::mutex> l (life->lock);
        hooks.emplace_back (k, std::move (hook));
    }

    // pull expects the lock to be held, so it is taken here.
    void PedalEmulator::unplug()
    {
        const std::lock_guard<std::mutex> l (life->lock);
        pull();
    }

    std::vector<double> PedalEmulator::pluggedInAt() const
    {
        const std::lock_guard<std::mutex> l (life->lock);
        return plugIns;
    }

    std::vector<double> PedalEmulator::vanishedAt() const
    {
        const std::lock_guard<std::mutex> l (life->lock);
        return pulls;
    }

    int PedalEmulator::updatesBegun() const
    {
        const std::lock_guard<std::mutex> l (life->lock);
        return begins;
    }

    int PedalEmulator::identifyRequests() const
    {
        const std::lock_guard<std::mutex> l (life->lock);
        return identifies;
    }

    int PedalEmulator::revisionQueries() const
    {
        const std::lock_guard<std::mutex> l (life->lock);
        return queries;
    }

    // Example: 200 is C8 00 00 00; only C8 has its high bit set, so highBits is 0x40 and the
    // result is 40 48 00 00 00. A negative revision is packed as its two's-complement bytes.
    juce::Array<juce::uint8> PedalEmulator::packRevision (int revision)
    {
        const auto r = (juce::uint32)revision;
        const juce::uint8 bytes[] = { (juce::uint8) (r & 0xFF), (juce::uint8) ((r >> 8) & 0xFF),
                                      (juce::uint8) ((r >> 16) & 0xFF), (juce::uint8) ((r >> 24) & 0xFF) };
        juce::uint8 highBits = 0;

        // Byte i sets bit 0x40 >> i: byte 0 gives 0x40 and byte 3 gives 0x08.
        for (int i = 0; i < 4; ++i)
            if ((bytes[i] & 0x80) != 0)
                highBits |= (juce::uint8) (0x40 >> i);

        Bytes packed { highBits };

        for (auto b : bytes)
            packed.add ((juce::uint8) (b & 0x7F));

        return packed;
    }

    // Each plug-in makes a new endpoint and overwrites port; earlier ports are removed by pull or
    // restart.
    void PedalEmulator::plugIn (const juce::String& name)
    {
        port = bus.addEndpoint (name, virtualmidi::VirtualMidiBus::Sides::duplex);
        std::weak_ptr<Life> weak = life;

        bus.setReceiver (port, [weak] (const juce::MidiMessage& m) {
            std::vector<std::function<void()>> due;

            if (auto l = weak.lock())
            {
                const std::lock_guard<std::mutex> g (l->lock);

                if (l->owner != nullptr)
                    l->owner->receive (m, due);
            }

            // Hooks run after the lock is released: std::mutex is not recursive, so a hook calling
            // unplug() under it would deadlock.
            for (auto& hook : due)
                hook();
        });
    }

    // The event runs with the lock held, so events call private members directly and must not take
    // the lock themselves.
    void PedalEmulator::later (double delay, std::function<void (PedalEmulator&)> event)
    {
        std::weak_ptr<Life> weak = life;

        scheduler.schedule (delay, [weak, event = std::move (event)] {
            if (auto l = weak.lock())
            {
                const std::lock_guard<std::mutex> g (l->lock);

                if (l->owner != nullptr)
                    event (*l->owner);
            }
        });
    }

    void PedalEmulator::reply (double delay, const juce::Array<juce::uint8>& bytes)
    {
        const auto to = port;
        // answersTwice makes every reply go out twice, identify and revision alike.
        const int copies = config.faults.answersTwice ? 2 : 1;

        // Sent from where it was asked: a pedal that restarted or was pulled meanwhile is silent.
        later (delay, [to, bytes, copies] (PedalEmulator& p) {
            for (int i = 0; i < copies; ++i)
                p.bus.sendFromDevice (to, toMessage (bytes));
        });
    }

    // Runs under the lock, from the bus receiver. Every message is logged with the scheduler's
    // time before anything else is decided.
    void PedalEmulator::receive (const juce::MidiMessage& m, std::vector<std::function<void()>>& due)
    {
        const Bytes bytes (m.getRawData(), m.getRawDataSize());
        const double time = scheduler.now();
        arrivals.push_back ({ time, bytes });

        for (const auto& [k, hook] : hooks)
            if (k == (int)arrivals.size())
                due.push_back (hook);

        const bool sysexFromUs = bytes.size() >= shortMessageSize && bytes[0] == 0xF0 && bytes.getLast() == 0xF7 && bytes[1] == 0x00 && bytes[2] == 0x4B && bytes[3] == 0x6E && bytes[4] == 0x00 && bytes[5] == (juce::uint8) (config.modelId & 0xFF);
        const auto command = sysexFromUs ? bytes[6] : (juce::uint8)0xFF;

        // Identify requests and revision queries are answered in any phase with a port, so the
        // link can find the pedal in boot mode and after its restart.
        if (sysexFromUs && bytes.size() == shortMessageSize && command == identifyCommand)
        {
            ++identifies;

            if (! config.faults.neverAnswersIdentify)
                reply (config.faults.lateIdentifyMs > 0 ? config.faults.lateIdentifyMs : config.identifyDelayMs,
                       message (config.modelId, identifyReplyCommand));
            return;
        }

        if (sysexFromUs && bytes.size() == shortMessageSize && command == revisionQueryCommand)
        {
            ++queries;

            if (! config.faults.ignoresRevisionQuery)
            {
                // wrongRevision overrides the installed revision; a short reply drops the last
                // packed byte, leaving 4 of the 5.
                auto packed = packRevision (config.faults.wrongRevision.value_or (currentRevision));

                if (config.faults.shortRevisionReply)
                    packed.removeLast();

                reply (config.revisionDelayMs, message (config.modelId, revisionReplyCommand, packed));
            }
            return;
        }

        // Only a pedal in boot mode takes an update; anything else it ignores.
        if (currentPhase == Phase::boot || currentPhase == Phase::updating)
            checkStream (bytes, time);

        // The cable comes out once the flash has taken that message, in the first update only.
        if (config.vanishAfterData > 0 && begins == 1 && currentPhase == Phase::updating && dataCount == config.vanishAfterData)
            pull();
    }

    // In boot mode, unframed, wrongly headed or other-model messages are dropped silently; once
    // updating, they break the stream. The later checks break it in either phase.
    void PedalEmulator::checkStream (const juce::Array<juce::uint8>& bytes, double time)
    {
        const bool framed = bytes.size() >= 2 && bytes[0] == 0xF0 && bytes.getLast() == 0xF7;

        if (! framed)
        {
            if (currentPhase == Phase::updating)
                structureError ("message " + juce::String (arrivals.size()) + " is not a complete SysEx message");
            return;
        }

        if (bytes.size() < shortMessageSize || bytes[1] != 0x00 || bytes[2] != 0x4B || bytes[3] != 0x6E || bytes[4] != 0x00)
        {
            if (currentPhase == Phase::updating)
                structureError ("message " + juce::String (arrivals.size()) + " has a wrong header");
            return;
        }

        if (bytes[5] != (juce::uint8) (config.modelId & 0xFF))
        {
            if (currentPhase == Phase::updating)
                structureError ("message " + juce::String (arrivals.size()) + " is for model " + juce::String::toHexString ((int)bytes[5]).toUpperCase());
            return;
        }

        // Skips the F0 and F7 at the ends.
        for (int i = 1; i < bytes.size() - 1; ++i)
        {
            if (bytes[i] >= 0x80)
            {
                structureError ("message " + juce::String (arrivals.size()) + " has a byte above 7F");
                return;
            }
        }

        const auto command = bytes[headerEnd];
        const bool isBegin = command == beginCommand && bytes.size() == beginOrEndSize && bytes[7] == 0x01;
        const bool isData = command == dataCommand && bytes.size() == dataSize;
        const bool isEnd = command == dataCommand && bytes.size() == beginOrEndSize && bytes[7] == 0x01;

        if (! (isBegin || isData || isEnd))
        {
            structureError ("unexpected message: command " + juce::String::toHexString ((int)command).toUpperCase() + ", " + juce::String (bytes.size()) + " bytes");
            return;
        }

        // A second begin breaks the stream and is not stored.
        if (isBegin)
        {
            if (beginSeen)
            {
                structureError ("a second update begin");
                return;
            }

            beginSeen = true;
            ++begins;
            currentPhase = Phase::updating;
        }
        else if (! beginSeen)
        {
            structureError ("update data before the update begin");
            return;
        }
        else if (isData)
        {
            ++dataCount;
            // lastStreamTime is the time of the previous stored begin or data message.
            const double gap = time - lastStreamTime;

            // An extra data message breaks the stream but is still counted and stored.
            if (dataCount > config.dataMessages)
                structureError ("more than " + juce::String (config.dataMessages) + " update data messages");

            // eraseTimeMs defaults to 0, so this check passes unless a config sets it. With
            // minDataGapMs 30, data at 100 ms and 125 ms gives a gap of 25, so paced becomes
            // false.
            if (dataCount == 1 && gap < config.eraseTimeMs)
                pacingError ("the first update data came " + ms (gap) + " after the update begin; erasing the flash takes " + ms (config.eraseTimeMs));

            if (dataCount > 1 && gap < config.minDataGapMs)
                pacingError ("update data " + juce::String (dataCount) + " came " + ms (gap) + " after the one before; a flash write takes " + ms (config.minDataGapMs));
        }
        else
        {
            const double gap = time - lastStreamTime;

            // A wrong count breaks the stream, yet the end is still recorded and the pedal
            // restarts.
            if (dataCount != config.dataMessages)
                structureError ("update end after " + juce::String (dataCount) + " of " + juce::String (config.dataMessages) + " update data messages");

            if (dataCount > 0 && gap < config.minDataGapMs)
                pacingError ("the update end came " + ms (gap) + " after the last update data; a flash write takes " + ms (config.minDataGapMs));

            endSeen = true;
        }

        // Pacing errors and excess data do not stop a message from being stored; only those
        // rejected above are left out.
        stream.addArray (bytes);
        lastStreamTime = time;

        if (endSeen)
            restart();
    }

    // A structure error clears complete; a pacing error only clears paced. Either kind keeps just
    // the first text.
    void PedalEmulator::structureError (const juce::String& text)
    {
        streamBroken = true;

        if (result.firstError.isEmpty())
            result.firstError = text;
    }

    void PedalEmulator::pacingError (const juce::String& text)
    {
        result.paced = false;

        if (result.firstError.isEmpty())
            result.firstError = text;
    }

    void PedalEmulator::pull()
    {
        // Only an unplugged pedal that has been in before returns here; one never plugged in still
        // records the pull, so its late appearance is called off.
        if (currentPhase == Phase::unplugged && ! plugIns.empty())
            return; // out already

        const bool wasIn = currentPhase != Phase::unplugged;
        currentPhase = Phase::unplugged;
        bus.removeEndpoint (port);
        pulls.push_back (scheduler.now());

        // A pedal pulled before it ever went in is not plugged in again.
        if (wasIn && config.backAfterMs >= 0)
            later (config.backAfterMs, [] (PedalEmulator& p) { p.plugInAgain(); });
    }

    void PedalEmulator::plugInAgain()
    {
        if (currentPhase != Phase::unplugged)
            return;

        // Back in boot mode with what it runs: an update cut short installed nothing, and the
        // next one is judged from its begin.
        currentPhase = Phase::boot;
        // Per-update state is reset, but arrivals, counters, begins and currentRevision stay.
        beginSeen = endSeen = streamBroken = false;
        dataCount = 0;
        lastStreamTime = 0;
        result = {};
        stream.clear();
        plugIns.push_back (scheduler.now());
        plugIn (config.bootName);
    }

    // The revision changes at the restart itself, before the port comes back; with neverComesBack
    // the pedal stays restarting with that revision.
    void PedalEmulator::restart()
    {
        currentPhase = Phase::restarting;
        bus.removeEndpoint (port);

        if (! streamBroken && result.paced)
            currentRevision = config.newRevision;

        if (config.faults.neverComesBack)
            return;

        later (config.restartMs, [] (PedalEmulator& p) {
            // Stops here if the pedal was pulled during the restart.
            if (p.currentPhase != Phase::restarting)
                return;

            p.currentPhase = Phase::running;
            p.plugIn (p.config.nameAfterRestart);
        });
    }

    void PedalEmulator::noiseTick()
    {
        const bool noisy = currentPhase == Phase::updating || (currentPhase == Phase::boot && config.faults.noiseBeforeUpdate) || (currentPhase == Phase::running && config.faults.noiseAfterRestart);

        if (noisy)
        {
            bus.sendFromDevice (port, config.faults.noise[nextNoise]);
            // Wraps around: with nine messages, the tenth tick sends the first again.
            nextNoise = (nextNoise + 1) % config.faults.noise.size();
        }

        // A pedal that is gone for good makes no more noise; one still to be plugged in will.
        const bool stillToComeIn = (plugIns.empty() && pulls.empty()) || config.backAfterMs >= 0;

        if ((currentPhase == Phase::unplugged && ! stillToComeIn) || (currentPhase == Phase::restarting && config.faults.neverComesBack))
            return;

        // It keeps ticking through quiet phases such as restarting, so noise resumes when the
        // phase allows it.
        later (config.faults.noiseIntervalMs, [] (PedalEmulator& p) { p.noiseTick(); });
    }
}
