/*
 * Tests for the message vocabulary and its delivery: the type code of each message class, equals
 * comparing type and then payload, and posting through sendMessage, forward and post. Probe counts
 * its live instances in liveProbes, so a test can check that the queue freed every message it was
 * given. Recorder keeps each delivery with whether it ran on the message thread and a reference to
 * the object. drain and pumpUntil run the message loop, so queued messages arrive before the
 * checks.
 */
#include "message/Messages.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

using namespace message;
using testsupport::drain;
using testsupport::Recorder;

namespace
{
    // Shared by every test in the file, so a Probe left alive by one test would break the later
    // checks that expect zero.
    std::atomic<int> liveProbes { 0 };

    /** A message that counts its instances, to see when the queue lets it go. */
    class Probe final : public BaseMessage
    {
    public:
        // The type -7 is none of the codes checked in TypeCodesAreTheProtocolsNumbers.
        explicit Probe (int n = 0) : BaseMessage (-7), number (n) { ++liveProbes; }
        ~Probe() override { --liveProbes; }
        const int number;
    };

    class PlainListener final : public Listener
    {
    public:
        // The cast is unchecked, so only Probes may be sent to this listener.
        void processMessage (BaseMessage* m) override { numbers.push_back (static_cast<Probe*> (m)->number); }
        std::vector<int> numbers;
    };

    /** Passes everything on to another listener, as the controller and the window do. */
    class Forwarder final : public Listener
    {
    public:
        explicit Forwarder (Listener& t) : target (t) {}
        // Hands the same object on to target, with no copy;
        // AForwardedMessageArrivesAsTheSameObjectAndIsFreedOnceAfterwards checks the pointer.
        void processMessage (BaseMessage* m) override { forward (&target, m); }
        Listener& target;
    };
}

TEST (MessageVocabulary, TypeCodesAreTheProtocolsNumbers)
{
    const std::vector<std::pair<int, int>> codes {
        { HelpRequest().type, 0 },
        { HelpResponse ("").type, 1 },
        { CloseRequest().type, 2 },
        { UpdateRequest().type, 3 },
        { ProductInfoRequest().type, 4 },
        { ProductInfoResponse ("").type, 5 },
        { UpdateButtonEnable().type, 6 },
        { UpdateButtonDisable().type, 7 },
        { TextMessage ("").type, 10 },
        { NextPackageRequest().type, 11 },
        { NextPackageResponse (0, 0, {}).type, 12 },
        { ProgressUpdate (0).type, 13 },
        { ModelIdRequest().type, 14 },
        { ModelIdResponse (0).type, 15 },
        { SVNUpdate (0, 0).type, 16 },
        { SVNNumberRequest().type, 17 },
        { DeviceNotFound().type, 19 },
        { DeviceFound ("").type, 20 },
        { UpdateStatus (0).type, 21 },
    };

    for (auto [actual, expected] : codes)
        EXPECT_EQ (actual, expected);
}

TEST (MessageVocabulary, EqualsComparesTypeThenPayload)
{
    // other differs from bytes in one byte; shorter drops the middle byte, so it differs in
    // length.
    const juce::Array<juce::uint8> bytes { 0xf0, 0x01, 0xf7 }, other { 0xf0, 0x02, 0xf7 }, shorter { 0xf0, 0xf7 };
    // NaN never compares equal to itself, so two ProgressUpdates holding NaN are expected to be
    // unequal.
    const double nan = std::nan ("");

    struct Case
    {
        const char* what;
        // Reference-counted pointers, so every message in cases is freed when the vector goes out
        // of scope.
        juce::Message::Ptr a, b;
        bool equal;
    };

    const std::vector<Case> cases {
        { "same plain class", new UpdateRequest(), new UpdateRequest(), true },
        { "different plain classes", new UpdateButtonEnable(), new UpdateButtonDisable(), false },
        { "texts of different classes", new HelpResponse ("x"), new TextMessage ("x"), false },
        { "same text", new TextMessage ("Status"), new TextMessage ("Status"), true },
        { "text differing in case", new TextMessage ("boot"), new TextMessage ("Boot"), false },
        { "packages alike", new NextPackageResponse (3, 380, bytes), new NextPackageResponse (3, 380, bytes), true },
        { "packages, other byte", new NextPackageResponse (3, 380, bytes), new NextPackageResponse (3, 380, other), false },
        { "packages, other length", new NextPackageResponse (3, 380, bytes), new NextPackageResponse (3, 380, shorter), false },
        { "packages, other index", new NextPackageResponse (3, 380, bytes), new NextPackageResponse (4, 380, bytes), false },
        { "packages, other count", new NextPackageResponse (3, 380, bytes), new NextPackageResponse (3, 381, bytes), false },
        { "progress alike", new ProgressUpdate (0.6), new ProgressUpdate (0.6), true },
        { "progress NaN", new ProgressUpdate (nan), new ProgressUpdate (nan), false },
        { "model ids", new ModelIdResponse (0x1a), new ModelIdResponse (0x1b), false },
        { "revisions alike", new SVNUpdate (739, 2), new SVNUpdate (739, 2), true },
        { "revision sources", new SVNUpdate (739, 2), new SVNUpdate (739, 3), false },
        { "device names", new DeviceFound ("Bramblet boot"), new DeviceFound ("Bramblet boot"), true },
        { "status", new UpdateStatus (0), new UpdateStatus (1), false },
        { "status vs progress", new UpdateStatus (0), new ProgressUpdate (0), false },
    };

    for (auto& c : cases)
    {
        auto& a = *static_cast<BaseMessage*> (c.a.get());
        auto& b = *static_cast<BaseMessage*> (c.b.get());
        // Each pair is compared both ways, so equals must give the same answer whichever side
        // calls it.
        EXPECT_EQ (a.equals (b), c.equal) << c.what;
        EXPECT_EQ (b.equals (a), c.equal) << c.what << " (reversed)";
    }
}

TEST (MessageDelivery, ArrivesOnTheMessageThreadInPostingOrderFromEveryThread)
{
    Recorder<Listener> listener;
    std::mutex postingOrder;
    std::vector<int> posted;
    std::atomic<int> nextNumber { 0 };

    // The lock makes "posting order" well defined across the two threads.
    auto postOne = [&] {
        std::lock_guard<std::mutex> lock (postingOrder);
        const int n = nextNumber++;
        posted.push_back (n);
        // The send happens under the same lock as push_back, so the order in posted is the order
        // the queue saw.
        listener.sendMessage (new Probe (n));
    };

    // A thread of our own, joined: juce::Thread::launch's thread deletes itself, and can do so
    // while the launching thread still holds its start lock (ThreadSanitizer sees it).
    std::thread other ([&] { for (int i = 0; i < 500; ++i) postOne(); });

    for (int i = 0; i < 500; ++i)
        postOne();

    other.join();

    // ASSERT stops the test if not all 1000 arrived, before the loop reads the recorded
    // deliveries.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return listener.received.size() == 1000; }));

    std::vector<int> delivered;
    for (auto& r : listener.received)
    {
        EXPECT_TRUE (r.onMessageThread);
        delivered.push_back (static_cast<Probe*> (r.object.get())->number);
    }

    std::lock_guard<std::mutex> lock (postingOrder);
    // Equal vectors mean each thread's messages kept their order, and so did the interleaving of
    // the two threads.
    EXPECT_EQ (delivered, posted);
}

TEST (MessageDelivery, AListenerGoneBeforeDeliveryIsNeverCalledAndTheMessageIsFreed)
{
    PlainListener survivor;
    auto doomed = std::make_unique<PlainListener>();

    doomed->sendMessage (new Probe (1));
    survivor.sendMessage (new Probe (2));
    // The listener is destroyed while its message is still queued, so delivery must skip it.
    doomed.reset();
    drain();

    EXPECT_EQ (survivor.numbers, std::vector<int> { 2 });
    // Zero here means both Probes were freed: the undelivered one and the one delivered to
    // survivor.
    EXPECT_EQ (liveProbes.load(), 0);
}

TEST (MessageDelivery, AForwardedMessageArrivesAsTheSameObjectAndIsFreedOnceAfterwards)
{
    Recorder<Listener> finalReceiver;
    Forwarder first (finalReceiver);
    // The cast makes overload resolution pick Forwarder's Listener& constructor; the implicit copy
    // constructor would win for a plain Forwarder lvalue.
    Forwarder second (static_cast<Listener&> (first));

    auto* sent = new Probe (42);
    second.sendMessage (sent);
    drain();

    ASSERT_EQ (finalReceiver.received.size(), 1u);
    EXPECT_EQ (finalReceiver.received[0].object.get(), sent);
    EXPECT_EQ (static_cast<Probe*> (finalReceiver.received[0].object.get())->number, 42);

    // Only the recorder's reference is left; dropping it frees the message.
    EXPECT_EQ (sent->getReferenceCount(), 1);
    // Clearing drops the last reference, so the Probe must be destroyed here.
    finalReceiver.received.clear();
    EXPECT_EQ (liveProbes.load(), 0);
}

TEST (MessageDelivery, PostingToANullPeerFreesANewMessageAndLeavesADeliveredOneAlone)
{
    // With no peer, post frees a message nobody else holds, at once.
    post (nullptr, new Probe());
    EXPECT_EQ (liveProbes.load(), 0);

    juce::Message::Ptr held (new Probe());
    // forward to no peer must not free a message that held still refers to; its count stays at 1.
    forward (nullptr, static_cast<BaseMessage*> (held.get()));
    EXPECT_EQ (liveProbes.load(), 1);
    EXPECT_EQ (held->getReferenceCount(), 1);
}
