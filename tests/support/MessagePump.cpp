/*
 * Test helpers that drive the real message loop: pumpUntil runs it in 2 ms slices until a
 * predicate holds or time runs out, and drain uses it to push one sentinel per hop through the
 * queue so that everything posted earlier is delivered first. Recorders number their deliveries
 * through nextDeliverySequence, and payloadOf reads the number out of a worker's report.
 */
#include "support/MessagePump.h"

#include "message/Messages.h"

namespace testsupport
{
    namespace
    {
        class Sentinel final : public message::Listener
        {
        public:
            void processMessage (message::BaseMessage*) override { arrived = true; }
            bool arrived = false;
        };

        class Ping final : public message::BaseMessage
        {
        public:
            Ping() : BaseMessage (-1000) {}
        };
    }

    bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (! done())
        {
            // The deadline is only checked after done() fails, so a condition that already holds
            // returns true even when the time is up.
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }

        return true;
    }

    void drain (int hops)
    {
        for (int i = 0; i < hops; ++i)
        {
            Sentinel sentinel;
            sentinel.sendMessage (new Ping());
            // Whether the sentinel arrived is not checked: a hop that times out after 10 s still
            // lets drain go on.
            pumpUntil ([&] { return sentinel.arrived; });
        }
    }

    int nextDeliverySequence()
    {
        static int sequence = 0;
        // The counter is shared by every recorder and starts at 1.
        return ++sequence;
    }

    double payloadOf (const message::BaseMessage& m)
    {
        using namespace message;

        switch (m.type)
        {
            case MessageType::progressUpdate:
                return static_cast<const ProgressUpdate&> (m).value;
            case MessageType::svnUpdate:
                return static_cast<const SVNUpdate&> (m).revision;
            case MessageType::updateStatus:
                return static_cast<const UpdateStatus&> (m).failed;
            default:
                return 0;
        }
    }
}
