/*
 * Holds back each message sent to a device so that the pedal takes messages no faster than its
 * flash allows. openOutput wraps the device's output in a Port. The computer's input thread calls
 * sendMessageNow, which queues the message under the State's lock and, when no delivery is
 * scheduled, schedules one for the moment the pedal stops being busy. deliver runs on the
 * scheduler's thread: it passes on the oldest message, sets busyUntil from busyAfter and schedules
 * itself again while messages wait. Stats are shared by the buffer and all its ports.
 */
#include "pedal/InputBuffer.h"

#include <deque>

namespace pedal
{
    namespace
    {
        /** How long the pedal is busy with a message once it has taken it. */
        double busyAfter (const juce::MidiMessage& m, double eraseTimeMs, double writeTimeMs)
        {
            const auto* b = m.getRawData();
            // A message counts as an update message only when it has at least 8 bytes, which also
            // keeps b[6] in range, and its first five bytes match this prefix.
            const bool update = m.getRawDataSize() >= 8 && b[0] == 0xF0 && b[1] == 0x00 && b[2] == 0x4B && b[3] == 0x6E && b[4] == 0x00;

            if (update && b[6] == 0x51)
                return eraseTimeMs;

            if (update && b[6] == 0x52)
                return writeTimeMs;

            // Any other message leaves the pedal free at once, so the next waiting message follows
            // with no delay.
            return 0;
        }
    }

    class InputBuffer::Port final : public midi::OutputPort
    {
    public:
        Port (std::unique_ptr<midi::OutputPort> device, InputBuffer& owner)
            : scheduler (owner.scheduler), capacity (owner.capacity), stats (owner.stats), state (std::make_shared<State>())
        {
            // The device and the timings go into the State because the static deliver sees nothing
            // else.
            state->device = std::move (device);
            state->eraseTimeMs = owner.eraseTimeMs;
            state->writeTimeMs = owner.writeTimeMs;
        }

        ~Port() override
        {
            // Taking the lock waits out a deliver that is sending. A later deliver finds no device
            // and clears `delivering`.
            const std::lock_guard<std::mutex> l (state->lock);
            state->device = nullptr; // a delivery still scheduled finds nothing to send to
            state->waiting.clear();
        }

        // The computer's input thread.
        void sendMessageNow (const juce::MidiMessage& message) override
        {
            const auto now = scheduler.now();
            bool lost = false;
            int waiting = 0;
            double startDeliveryIn = -1;

            {
                const std::lock_guard<std::mutex> l (state->lock);

                // The capacity is at least 1. With capacity 4 and 4 messages waiting, the fifth
                // message is dropped and counted as lost.
                if ((int)state->waiting.size() >= capacity)
                {
                    lost = true;
                }
                else
                {
                    state->waiting.push_back (message);
                    waiting = (int)state->waiting.size();

                    // Only one delivery chain runs per port; later messages join the queue that
                    // chain drains.
                    if (! state->delivering)
                    {
                        state->delivering = true;
                        // With busyUntil at 100 and now at 60, delivery starts in 40 ms. When
                        // busyUntil is already past, it starts at once.
                        startDeliveryIn = juce::jmax (0.0, state->busyUntil - now);
                    }
                }
            }

            {
                const std::lock_guard<std::mutex> l (stats->lock);
                // Lost messages are recorded too. `waiting` stays 0 for a lost message, so the
                // peak is unchanged.
                stats->arrivals.push_back ({ now, juce::Array<juce::uint8> (message.getRawData(), message.getRawDataSize()) });
                stats->lost += lost ? 1 : 0;
                stats->peak = juce::jmax (stats->peak, waiting);
            }

            // -1 means a chain was already running or the message was lost.
            if (startDeliveryIn >= 0)
                deliverLater (scheduler, state, startDeliveryIn);
        }

    private:
        struct State
        {
            std::mutex lock;
            std::unique_ptr<midi::OutputPort> device;
            std::deque<juce::MidiMessage> waiting;
            bool delivering = false; // a delivery is scheduled
            double busyUntil = 0;    // when the pedal can take the next message
            double eraseTimeMs = 0, writeTimeMs = 0;
        };

        static void deliverLater (virtualmidi::Scheduler& s, std::weak_ptr<State> weak, double delay)
        {
            // Only a weak reference is captured, so a pending delivery does not keep a destroyed
            // port's State alive.
            s.schedule (delay, [&s, weak] { deliver (s, weak); });
        }

        // The scheduler's thread: takes the oldest message on to the device and, while more
        // wait, comes back once the pedal is done with it.
        static void deliver (virtualmidi::Scheduler& s, const std::weak_ptr<State>& weak)
        {
            const auto st = weak.lock();

            if (st == nullptr)
                return;

            const std::lock_guard<std::mutex> l (st->lock);

            if (st->device == nullptr || st->waiting.empty())
            {
                st->delivering = false;
                return;
            }

            const auto message = st->waiting.front();
            st->waiting.pop_front();

            // Under the lock, so that the port cannot go while it sends; the time is taken
            // once the pedal has the message, so the next one comes at least the busy time later.
            st->device->sendMessageNow (message);
            // If the pedal takes a write message at 200 with writeTimeMs 40, busyUntil becomes
            // 240, and the next delivery is scheduled 240 minus now later.
            st->busyUntil = s.now() + busyAfter (message, st->eraseTimeMs, st->writeTimeMs);

            if (st->waiting.empty())
                st->delivering = false;
            else
                deliverLater (s, weak, st->busyUntil - s.now());
        }

        virtualmidi::Scheduler& scheduler;
        const int capacity;
        std::shared_ptr<Stats> stats;
        std::shared_ptr<State> state;
    };

    // The capacity is raised to at least 1. The write time comes from minDataGapMs.
    InputBuffer::InputBuffer (midi::PortSystem& d, virtualmidi::Scheduler& s, int c, const emulator::PedalConfig& pace)
        : devices (d), scheduler (s), capacity (juce::jmax (1, c)), eraseTimeMs (pace.eraseTimeMs),
          writeTimeMs (pace.minDataGapMs), stats (std::make_shared<Stats>())
    {
    }

    juce::Array<midi::PortInfo> InputBuffer::getInputs() { return devices.getInputs(); }
    juce::Array<midi::PortInfo> InputBuffer::getOutputs() { return devices.getOutputs(); }

    std::unique_ptr<midi::InputPort> InputBuffer::openInput (const juce::String& identifier, juce::MidiInputCallback* callback)
    {
        return devices.openInput (identifier, callback);
    }

    std::unique_ptr<midi::OutputPort> InputBuffer::openOutput (const juce::String& identifier)
    {
        // Only outputs are buffered. When the device's output cannot be opened, null is passed on.
        if (auto device = devices.openOutput (identifier))
            return std::make_unique<Port> (std::move (device), *this);

        return nullptr;
    }

    std::vector<emulator::PedalEmulator::Arrival> InputBuffer::arrivals() const
    {
        const std::lock_guard<std::mutex> l (stats->lock);
        return stats->arrivals;
    }

    int InputBuffer::lost() const
    {
        const std::lock_guard<std::mutex> l (stats->lock);
        return stats->lost;
    }

    int InputBuffer::peak() const
    {
        const std::lock_guard<std::mutex> l (stats->lock);
        return stats->peak;
    }
}
