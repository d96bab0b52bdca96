#pragma once

#include "controller/Controller.h"
#include "downloader/Downloader.h"
#include "emulator/PedalEmulator.h"
#include "firmware/BuiltInImage.h"
#include "firmware/FirmwareClass.h"
#include "message/Messages.h"
#include "message/RunLog.h"
#include "midi/Midi.h"
#include "midi/SysexProtocol.h"
#include "model/Model.h"
#include "support/MessagePump.h"
#include "support/RecordingLog.h"
#include "virtualmidi/VirtualClock.h"
#include "virtualmidi/VirtualMidiBus.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

namespace testsupport
{
    /** The real controller in a program that ends as the application does: once it has asked
        to quit, later posts to it are refused, while those already queued still arrive. Every
        post it is sent is logged with the virtual time it was made and whether the worker
        made it. */
    class RigController final : public controller::Controller
    {
    public:
        explicit RigController (midi::Clock& c) : clock (c)
        {
            requestQuit = [this] { ++quits; };
            keepAwake = [this] (bool awake) {
                const std::lock_guard<std::mutex> lock (mutex);
                awakeCalls.push_back (awake);
            };
        }

        std::vector<bool> awakeCalls;

        struct Post
        {
            double time;
            int type;
            double value;
            bool fromWorker;
        };

        void sendMessage (message::BaseMessage* m) override
        {
            const double value = payloadOf (*m);
            auto* thread = juce::Thread::getCurrentThread();
            const bool fromWorker = thread != nullptr && thread->getThreadName() == "Downloader";

            {
                const std::lock_guard<std::mutex> lock (mutex);
                posts.push_back ({ clock.now(), m->type, value, fromWorker });
            }

            if (quits > 0)
                juce::Message::Ptr refused (m);
            else
                Controller::sendMessage (m);
        }

        /** The posts of one type that the worker made, in order. */
        std::vector<Post> workerPosts (int type)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            std::vector<Post> r;

            for (auto& p : posts)
                if (p.fromWorker && p.type == type)
                    r.push_back (p);

            return r;
        }

        /** Every post the worker made, in order. */
        std::vector<Post> allWorkerPosts()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            std::vector<Post> r;

            for (auto& p : posts)
                if (p.fromWorker)
                    r.push_back (p);

            return r;
        }

        std::atomic<int> quits { 0 };

    private:
        midi::Clock& clock;
        std::mutex mutex;
        std::vector<Post> posts;
    };

    /** The program's components wired as the application wires them (the real controller,
        model, downloader and MIDI link), on virtual MIDI ports in virtual time, against the
        emulated pedal: a whole 42-second update, interrupted or disturbed at any point, runs
        in a few milliseconds, always the same way, and every wait lands on an exact virtual
        millisecond. */
    struct UpdateRig
    {
        explicit UpdateRig (bool runsUnattended, emulator::PedalConfig config = {})
            : unattended (runsUnattended)
        {
            clock.setSettle ([this] { bus.waitUntilIdle(); });
            pedal = std::make_unique<emulator::PedalEmulator> (bus, clock, config);
            downloader = std::make_unique<downloader::Downloader> (&controller, &link, unattended, clock);
            model = std::make_unique<model::Model> (&controller, &firmware);
            controller.model = model.get();
            controller.view = &view;
            controller.downloader = downloader.get();
            controller.runLog = &log;
            downloader->runLog = &log;
        }

        ~UpdateRig()
        {
            downloader.reset(); // the worker stops before the link and the pedal go
        }

        void start() { controller.start (unattended ? 0 : 1); }

        /** Another pedal takes the place of the one plugged in (none: unplugged), and is
            listed after every other device. */
        void replacePedal (std::optional<emulator::PedalConfig> config)
        {
            pedal.reset();

            if (config)
                pedal = std::make_unique<emulator::PedalEmulator> (bus, clock, *config);
        }

        /** One look of the downloader's watch at the ports, as its timer makes it. */
        void watchTick() { downloader->checkPorts(); }

        /** Unattended: lets the run wait `seconds` for a pedal in boot mode. */
        void waitForPedal (int seconds)
        {
            controller.pedalWaitSeconds = seconds;
            downloader->waitForPedal (seconds);
        }

        /** Interactive runs: waits for the update button, then presses it. */
        bool pressUpdateWhenEnabled()
        {
            if (! pumpUntil ([this] { return updateButtonEnabled(); }))
                return false;

            controller.sendMessage (new message::UpdateRequest());
            return true;
        }

        /** Pumps until `n` verdicts have been shown and the worker has ended. */
        bool runToVerdicts (int n = 1)
        {
            return pumpUntil ([this, n] { return verdicts().size() >= n; }, 30000) && pumpUntil ([this] { return ! downloader->isThreadRunning(); });
        }

        /** Pumps until the outcome is settled: unattended, the program asked to end; interactive,
            a verdict is shown or the search came back empty. */
        bool runToEnd()
        {
            const bool settled = pumpUntil ([this] {
                if (unattended)
                    return quits > 0;

                return verdicts().size() > 0 || received (message::MessageType::deviceNotFound) > 0;
            },
                                            30000);

            return settled && pumpUntil ([this] { return ! downloader->isThreadRunning(); });
        }

        /** What the application does once its window is closed: the quit ends the loop, and
            its destructor stops the worker by deleting the downloader. True when the worker
            ended within the destructor's time-out rather than being left to be killed. */
        bool shutDownAfterQuit()
        {
            if (! pumpUntil ([this] { return quits > 0; }))
                return false;

            const bool stopped = downloader->stopThread (2500);
            downloader.reset();
            drain (2);
            return stopped;
        }

        int received (int type) const
        {
            return (int)std::count_if (view.received.begin(), view.received.end(), [type] (auto& r) { return r.type == type; });
        }

        juce::StringArray verdicts() const
        {
            juce::StringArray texts;

            for (auto& r : view.received)
                if (r.type == message::MessageType::textMessage)
                    if (auto& text = static_cast<const message::TextMessage*> (r.object.get())->text; text.isNotEmpty())
                        texts.add (text);

            return texts;
        }

        /** Off until the controller first enables it, as the window shows it. */
        bool updateButtonEnabled() const
        {
            bool enabled = false;

            for (auto& r : view.received)
                if (r.type == message::MessageType::updateButtonEnable || r.type == message::MessageType::updateButtonDisable)
                    enabled = r.type == message::MessageType::updateButtonEnable;

            return enabled;
        }

        /** The progress values the view was shown, in order. */
        std::vector<double> progress() const
        {
            std::vector<double> values;

            for (auto& r : view.received)
                if (r.type == message::MessageType::progressUpdate)
                    values.push_back (static_cast<const message::ProgressUpdate*> (r.object.get())->value);

            return values;
        }

        /** The lengths of the worker's sleeps, in order. */
        std::vector<int> workerSleeps() const
        {
            std::vector<int> lengths;

            for (auto& s : clock.timeline())
                if (s.thread == "Downloader")
                    lengths.push_back (s.length);

            return lengths;
        }

        juce::Array<juce::uint8> image() const { return { firmware.getData(), (int)firmware.getSize() }; }

        /** What the pedal took as update stream is the image, or a true beginning of it. */
        bool streamIsImageOrItsStart() const
        {
            const auto stream = pedal->streamBytes();
            const auto whole = image();
            return stream.size() <= whole.size() && std::equal (stream.begin(), stream.end(), whole.begin());
        }

        /** The 1-based numbers of the messages the pedal received that were revision queries. */
        std::vector<int> revisionQueries() const
        {
            const auto query = midi::protocol::frame (midi::protocol::revisionQuery (firmware::builtin::modelId));
            const auto arrivals = pedal->received();
            std::vector<int> numbers;

            for (size_t i = 0; i < arrivals.size(); ++i)
                if (arrivals[i].bytes == query)
                    numbers.push_back ((int)i + 1);

            return numbers;
        }

        const bool unattended;
        virtualmidi::VirtualClock clock;
        virtualmidi::VirtualMidiBus bus;
        RecordingLog log; // before the downloader, whose worker writes to it
        std::unique_ptr<emulator::PedalEmulator> pedal;
        midi::Midi link { bus, clock };
        FirmwareClass firmware;
        RigController controller { clock };
        Recorder<view::ViewInterface> view { nullptr };
        std::unique_ptr<downloader::Downloader> downloader;
        std::unique_ptr<model::Model> model;
        std::atomic<int>& quits = controller.quits;
    };

    inline const juce::String success = "Firmware upgrade successful";
    inline const juce::String failure = "Firmware upgrade failed. Please try again";

    /** Message numbers at the pedal in a healthy run: the identify request, the messages of
        the image, then the identify request and the revision query after the restart. */
    constexpr int firstStreamMessage = 2;
    constexpr int lastStreamMessage = 1 + (int)firmware::builtin::messageCount;
    constexpr int revisionQueryMessage = lastStreamMessage + 2;
}
