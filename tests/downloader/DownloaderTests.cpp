#include "downloader/Downloader.h"
#include "message/Messages.h"
#include "midi/Midi.h"
#include "support/MessagePump.h"
#include "virtualmidi/VirtualMidiBus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>

using namespace message;
using downloader::Downloader;

namespace
{
    /** Time that passes only when someone sleeps; sleeps listed in `blockOn` block until the
        sleeping thread is asked to exit, so a test can hold the worker in one of its states. */
    class InstantClock final : public midi::Clock
    {
    public:
        double now() override
        {
            std::lock_guard<std::mutex> lock (mutex);
            return t;
        }

        void sleep (int ms) override
        {
            std::lock_guard<std::mutex> lock (mutex);
            sleeps.push_back (ms);
            t += ms;
        }

        bool sleepUnlessExit (int ms, juce::Thread& thread) override
        {
            if (thread.threadShouldExit())
                return false;

            if (ms == blockOn)
            {
                blocked = true;
                while (! thread.threadShouldExit())
                    thread.wait (50);
                return false;
            }

            sleep (ms);
            return ! thread.threadShouldExit();
        }

        std::vector<int> sleepsSoFar()
        {
            std::lock_guard<std::mutex> lock (mutex);
            return sleeps;
        }

        int blockOn = -1;
        std::atomic<bool> blocked { false };

    private:
        std::mutex mutex;
        double t = 0;
        std::vector<int> sleeps;
    };

    /** A device link that plays a script and logs every call with the clock's time. */
    class ScriptedLink final : public midi::MidiIf
    {
    public:
        explicit ScriptedLink (midi::Clock& c) : clock (c) {}

        struct Call
        {
            double time;
            juce::String what;
            juce::Array<juce::uint8> bytes;
        };

        bool findDevice (int modelId) override
        {
            log ("find " + juce::String (modelId));
            open = ! findResults.empty() && take (findResults);
            return open;
        }

        // The same search, as far as the script goes.
        bool findRestartedDevice (int modelId) override { return findDevice (modelId); }

        void markUpdatedDevice() override {}

        bool isOpen() override { return open; }

        bool isPresent() override
        {
            log ("present?");
            return open && present;
        }

        juce::StringArray listPorts() override
        {
            std::lock_guard<std::mutex> lock (mutex);
            return ports;
        }

        void setPorts (const juce::StringArray& listing)
        {
            std::lock_guard<std::mutex> lock (mutex);
            ports = listing;
        }

        void close() override
        {
            log ("close");
            open = false;
        }

        void getDeviceName (juce::String& name) override { name = deviceName; }

        bool sendAndReceive (const juce::Array<juce::uint8>& request, juce::Array<juce::uint8>& reply, int polls) override
        {
            log ("query " + juce::String (polls), request);
            for (int i = 0; i < polls && ! answerQuery; ++i)
                clock.sleep (10);
            if (! answerQuery)
                return false;
            reply = queryReply;
            return true;
        }

        bool send (const juce::Array<juce::uint8>& bytes) override
        {
            log ("send", bytes);
            return ++sendsMade != sendFailsAt;
        }

        std::vector<Call> callsSoFar()
        {
            std::lock_guard<std::mutex> lock (mutex);
            return calls;
        }

        std::vector<bool> findResults;
        juce::String deviceName { "Bramblet boot" };
        bool answerQuery = true;
        std::atomic<bool> open { true };    // as after the first search
        std::atomic<bool> present { true }; // the open pair's ports are listed
        int sendFailsAt = 0;                // the send that the link refuses, from 1; 0 for none
        std::atomic<int> sendsMade { 0 };
        juce::Array<juce::uint8> queryReply { 0x00, 0x4b, 0x6e, 0x00, 0x1a, 0x04, 0x40, 0x63, 0x02, 0x00, 0x00 }; // 739

    private:
        static bool take (std::vector<bool>& v)
        {
            const bool b = v.front();
            v.erase (v.begin());
            return b;
        }

        void log (const juce::String& what, const juce::Array<juce::uint8>& bytes = {})
        {
            std::lock_guard<std::mutex> lock (mutex);
            calls.push_back ({ clock.now(), what, bytes });
        }

        midi::Clock& clock;
        std::mutex mutex;
        std::vector<Call> calls;
        juce::StringArray ports { "in 1 Bramblet boot", "out 1 Bramblet boot" };
    };

    /** Stands in for the controller and the model: logs what the downloader reports, with the
        clock's time at the post, and answers package requests from a small image. */
    class ControllerAndModel final : public controller::ControllerIF
    {
    public:
        explicit ControllerAndModel (midi::Clock& c) : clock (c)
        {
            for (int i = 0; i < 380; ++i)
                image.add ({ 0xf0, (juce::uint8) (i & 0x7f), (juce::uint8) (i >> 7), 0xf7 });
        }

        struct Post
        {
            double time;
            int type;
            double value;
        };

        void sendMessage (BaseMessage* m) override
        {
            {
                std::lock_guard<std::mutex> lock (mutex);
                posts.push_back ({ clock.now(), m->type, testsupport::payloadOf (*m) });
            }

            // A busy machine: posting takes time, on the thread that posts.
            if (m->type == MessageType::progressUpdate && progressCostMs > 0)
                clock.sleep (progressCostMs);

            ControllerIF::sendMessage (m);
        }

        void processMessage (BaseMessage* m) override
        {
            if (m->type == MessageType::nextPackageRequest && downloader != nullptr)
            {
                if (nextIndex == rewindAt)
                {
                    rewindAt = -1;
                    nextIndex = 0; // the model got a second update request
                }

                const int i = nextIndex++;
                downloader->sendMessage (new NextPackageResponse ((juce::uint32)i, (juce::uint32)image.size(),
                                                                  i < image.size() ? image[i] : juce::Array<juce::uint8>()));
            }
            else if (m->type == MessageType::deviceFound)
            {
                foundName = static_cast<DeviceFound*> (m)->name;
            }
        }

        int getResult() override { return 0; }

        std::vector<Post> postsOf (int type)
        {
            std::lock_guard<std::mutex> lock (mutex);
            std::vector<Post> r;
            for (auto& p : posts)
                if (p.type == type)
                    r.push_back (p);
            return r;
        }

        std::vector<int> types()
        {
            std::lock_guard<std::mutex> lock (mutex);
            std::vector<int> r;
            for (auto& p : posts)
                r.push_back (p.type);
            return r;
        }

        Downloader* downloader = nullptr;
        juce::Array<juce::Array<juce::uint8>> image;
        int nextIndex = 0;
        int rewindAt = -1;
        int progressCostMs = 0; // set before the worker starts
        juce::String foundName;

    private:
        midi::Clock& clock;
        std::mutex mutex;
        std::vector<Post> posts;
    };

    struct Rig
    {
        explicit Rig (bool unattended) : link (clock), hub (clock), d (&hub, &link, unattended, clock)
        {
            hub.downloader = &d;
        }

        /** The search the model id starts, on the worker, until it has answered. */
        void searchAtStart()
        {
            d.sendMessage (new ModelIdResponse (0x1a));
            waitForAnAnswer (0);
        }

        /** Pumps until the `n`-th search has answered and its worker has ended. */
        void waitForAnAnswer (size_t answeredBefore)
        {
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return answers() > answeredBefore; }));
            ASSERT_TRUE (testsupport::pumpUntil ([this] { return ! d.isThreadRunning(); }));
            testsupport::drain();
        }

        size_t answers() { return hub.postsOf (MessageType::deviceFound).size() + hub.postsOf (MessageType::deviceNotFound).size(); }

        /** Runs an update until the worker has ended. With no pair open the downloader first
            looks for the pedal, and the update is asked for again, as the controller does. */
        void update()
        {
            if (! link.isOpen())
            {
                const auto before = answers();
                d.sendMessage (new UpdateRequest());
                waitForAnAnswer (before);
            }

            d.sendMessage (new UpdateRequest());
            waitForTheWorkerToEnd();
        }

        /** The model answering past the image only posts the end: until the downloader has
            taken it, the worker has not started and "not running" says nothing. Some message
            loops (Wine's) leave it queued for a while, so it is delivered before asking. */
        void waitForTheWorkerToEnd()
        {
            ASSERT_TRUE (testsupport::pumpUntil ([this] { return hub.nextIndex > hub.image.size(); }));
            testsupport::drain (1);
            ASSERT_TRUE (testsupport::pumpUntil ([this] { return ! d.isThreadRunning(); }));
        }

        std::vector<ScriptedLink::Call> sends()
        {
            std::vector<ScriptedLink::Call> r;
            for (auto& c : link.callsSoFar())
                if (c.what == "send")
                    r.push_back (c);
            return r;
        }

        InstantClock clock;
        ScriptedLink link;
        ControllerAndModel hub;
        Downloader d;
    };

    bool sentNothing (ScriptedLink& link)
    {
        for (auto& c : link.callsSoFar())
            if (c.what == "send")
                return false;
        return true;
    }

    double sendingProgress (int remaining) { return (60.0 - remaining * 50.0 / 380.0) / 100.0; }
}

TEST (DownloaderSearch, ReportsThePedalByItsPortNameOrThatThereIsNone)
{
    for (bool present : { true, false })
    {
        Rig rig (false);
        rig.link.findResults = { present };
        rig.searchAtStart();

        EXPECT_EQ (rig.link.callsSoFar().at (1).what, "find 26") << "after closing the pair it may have held";
        EXPECT_EQ (rig.hub.types(), std::vector<int> { present ? MessageType::deviceFound : MessageType::deviceNotFound });
        EXPECT_EQ (rig.hub.foundName, present ? "Bramblet boot" : "");
    }
}

TEST (DownloaderTransfer, UnattendedSendsTheWholeImageInOrderFortyMillisecondsApart)
{
    Rig rig (true);
    rig.link.findResults = { true, true };
    rig.searchAtStart();
    rig.update();

    auto sends = rig.sends();
    ASSERT_EQ (sends.size(), 380u);
    for (int i = 0; i < 380; ++i)
        EXPECT_EQ (sends[(size_t)i].bytes, rig.hub.image[i]) << "message " << i;

    EXPECT_EQ (sends[1].time, sends[0].time) << "no wait after the update begin when unattended";
    for (size_t i = 2; i < sends.size(); ++i)
        EXPECT_EQ (sends[i].time - sends[i - 1].time, 40.0) << "message " << i;

    auto progress = rig.hub.postsOf (MessageType::progressUpdate);
    ASSERT_EQ (progress.size(), 379u);
    EXPECT_DOUBLE_EQ (progress.front().value, sendingProgress (378));
    EXPECT_NEAR (progress.front().value, 0.1026, 0.0001);
    EXPECT_EQ (progress.back().value, 0.6);

    // After the last message: 2.5 s, the pedal looked for again, its revision asked with 20 polls.
    auto calls = rig.link.callsSoFar();
    EXPECT_EQ (calls.back().what, "close") << "the run's pair is closed at its end";
    auto query = calls[calls.size() - 2];
    EXPECT_EQ (query.what, "query 20");
    EXPECT_EQ (query.bytes, (juce::Array<juce::uint8> { 0x00, 0x4b, 0x6e, 0x00, 0x1a, 0x03 }));
    EXPECT_EQ (calls[calls.size() - 4].what, "close");
    EXPECT_EQ (calls[calls.size() - 3].what, "find 26");
    EXPECT_EQ (calls[calls.size() - 3].time - sends.back().time, 40.0 + 2500.0);

    auto revision = rig.hub.postsOf (MessageType::svnUpdate);
    ASSERT_EQ (revision.size(), 1u);
    EXPECT_EQ (revision[0].value, 739);
    EXPECT_TRUE (rig.hub.postsOf (MessageType::updateStatus).empty()) << "the controller judges, not the downloader";
}

TEST (DownloaderTransfer, InteractiveWaitsTwentySecondsAfterTheBeginThenPacesAtFifty)
{
    Rig rig (false);
    rig.link.findResults = { true, true };
    rig.searchAtStart();
    rig.update();

    auto sends = rig.sends();
    ASSERT_EQ (sends.size(), 380u);
    EXPECT_EQ (sends[1].time - sends[0].time, 20000.0);
    for (size_t i = 2; i < sends.size(); ++i)
        ASSERT_EQ (sends[i].time - sends[i - 1].time, 50.0) << "message " << i;

    auto progress = rig.hub.postsOf (MessageType::progressUpdate);
    ASSERT_EQ (progress.size(), 40u + 379u);
    for (int round = 0; round < 40; ++round)
    {
        EXPECT_NEAR (progress[(size_t)round].value, 0.0025 * (round + 1), 1e-12);
        EXPECT_EQ (progress[(size_t)round].time, 500.0 * round);
    }
    EXPECT_NEAR (progress[39].value, 0.1, 1e-12);
    EXPECT_EQ (progress.back().value, 0.6);
}

TEST (DownloaderTransfer, ThePaceCountsFromEachSendSoReportingProgressNeverLengthensIt)
{
    // The pace is the pedal's floor: the 3 ms that each progress post takes here come out of
    // the wait after the message, never on top of it.
    for (const auto& [unattended, pace] : { std::pair { true, 40.0 }, { false, 50.0 } })
    {
        Rig rig (unattended);
        rig.hub.progressCostMs = 3;
        rig.link.findResults = { true, true };
        rig.searchAtStart();
        rig.update();

        auto sends = rig.sends();
        ASSERT_EQ (sends.size(), 380u);
        for (size_t i = 2; i < sends.size(); ++i)
            ASSERT_EQ (sends[i].time - sends[i - 1].time, pace) << (unattended ? "unattended" : "interactive") << ", message " << i;
    }
}

TEST (DownloaderTransfer, GivesUpAfterEightSearchesForAPedalThatNeverComesBack)
{
    Rig rig (true);
    rig.link.findResults = { true }; // found at start only
    rig.searchAtStart();
    rig.update();

    auto progress = rig.hub.postsOf (MessageType::progressUpdate);
    std::vector<double> retries;
    for (size_t i = 379; i < progress.size(); ++i)
        retries.push_back (progress[i].value);

    ASSERT_EQ (retries.size(), 8u);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_NEAR (retries[i], 0.65 + 0.05 * (double)i, 1e-9);
    EXPECT_GE (retries[7], 1.0);
    EXPECT_LT (retries[7], 1.0 + 1e-9);

    int searches = 0;
    for (auto& c : rig.link.callsSoFar())
        searches += c.what.startsWith ("find") ? 1 : 0;
    EXPECT_EQ (searches, 1 + 8);

    auto status = rig.hub.postsOf (MessageType::updateStatus);
    ASSERT_EQ (status.size(), 1u);
    EXPECT_EQ (status[0].value, 1);
    EXPECT_EQ (rig.hub.types().back(), (int)MessageType::updateStatus);
}

TEST (DownloaderTransfer, AFailedOrUnreadableRevisionQueryIsAFailure)
{
    struct Case
    {
        const char* what;
        bool answers;
        juce::Array<juce::uint8> reply;
    };

    const std::vector<Case> cases {
        { "no answer within the polls", false, {} },
        { "a reply too short for four bytes", true, { 0x00, 0x4b, 0x6e, 0x00, 0x1a, 0x04, 0x40, 0x63, 0x02 } },
        { "a header alone", true, { 0x00, 0x4b, 0x6e, 0x00, 0x1a } },
    };

    for (auto& c : cases)
    {
        Rig rig (true);
        rig.link.findResults = { true, true };
        rig.link.answerQuery = c.answers;
        rig.link.queryReply = c.reply;
        rig.searchAtStart();
        rig.update();

        EXPECT_TRUE (rig.hub.postsOf (MessageType::svnUpdate).empty()) << c.what;
        auto status = rig.hub.postsOf (MessageType::updateStatus);
        ASSERT_EQ (status.size(), 1u) << c.what;
        EXPECT_EQ (status[0].value, 1) << c.what;
    }
}

TEST (DownloaderTransfer, AMessageTheLinkCannotSendEndsTheRunAtOnce)
{
    // The link refuses a message (its pair is gone): the run fails there, with no more sends,
    // no search, and progress only for what went out.
    for (const int failsAt : { 1, 2, 200, 380 })
    {
        Rig rig (true);
        rig.link.sendFailsAt = failsAt;
        rig.update();

        const auto sends = rig.sends();
        EXPECT_EQ (sends.size(), (size_t)failsAt) << failsAt;

        auto progress = rig.hub.postsOf (MessageType::progressUpdate);
        ASSERT_EQ (progress.size(), (size_t)juce::jmax (0, failsAt - 2)) << failsAt << ": one a data message sent";
        if (! progress.empty())
        {
            EXPECT_DOUBLE_EQ (progress.back().value, sendingProgress (380 - (failsAt - 1))) << failsAt;
        }

        auto status = rig.hub.postsOf (MessageType::updateStatus);
        ASSERT_EQ (status.size(), 1u) << failsAt;
        EXPECT_EQ (status[0].value, 1) << failsAt;
        EXPECT_EQ (status[0].time, sends.back().time) << failsAt << ": at once, not after the pacing";

        auto calls = rig.link.callsSoFar();
        EXPECT_EQ (std::count_if (calls.begin(), calls.end(), [] (auto& c) { return c.what.startsWith ("find") || c.what.startsWith ("query"); }), 0) << failsAt;
        EXPECT_EQ (calls.back().what, "close") << failsAt;
    }
}

TEST (DownloaderPackages, ASecondUpdateStartsFromTheFirstMessageAgain)
{
    Rig rig (true);
    // Found at start, lost after the first run, found again for the second and after it.
    rig.link.findResults = { true, false, false, false, false, false, false, false, false, true, true };
    rig.searchAtStart();
    rig.update();
    ASSERT_EQ (rig.hub.postsOf (MessageType::updateStatus).size(), 1u);

    rig.hub.nextIndex = 0; // the model rewinds on the update request
    rig.update();

    auto sends = rig.sends();
    ASSERT_EQ (sends.size(), 760u);
    for (int i = 0; i < 380; ++i)
        ASSERT_EQ (sends[380 + (size_t)i].bytes, rig.hub.image[i]) << "second run, message " << i;
    EXPECT_EQ (rig.hub.postsOf (MessageType::svnUpdate).size(), 1u);
}

TEST (DownloaderPackages, AModelRewoundMidChainRefillsTheQueueFromTheStart)
{
    Rig rig (true);
    rig.link.findResults = { true, true };
    rig.searchAtStart();
    rig.hub.rewindAt = 5; // a second update request reaches the model after five packages
    rig.d.sendMessage (new UpdateRequest());
    rig.waitForTheWorkerToEnd();

    auto sends = rig.sends();
    ASSERT_EQ (sends.size(), 380u);
    for (int i = 0; i < 380; ++i)
        ASSERT_EQ (sends[(size_t)i].bytes, rig.hub.image[i]) << "message " << i;
}

TEST (DownloaderPackages, RequestsWhileTheWorkerRunsChangeNothing)
{
    Rig rig (true);
    rig.clock.blockOn = 2500; // hold the worker in its pause before the search
    rig.link.findResults = { true };
    rig.searchAtStart();
    rig.d.sendMessage (new UpdateRequest());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return rig.clock.blocked.load(); }));

    const auto postsBefore = rig.hub.types().size();
    rig.d.sendMessage (new UpdateRequest());
    rig.d.sendMessage (new NextPackageResponse (380, 380, {}));
    // Responses of a chain still under way: the first package again, as after a rewind, and
    // one from the middle.
    rig.d.sendMessage (new NextPackageResponse (0, 380, rig.hub.image[0]));
    rig.d.sendMessage (new NextPackageResponse (7, 380, rig.hub.image[7]));
    testsupport::drain();

    EXPECT_EQ (rig.hub.types().size(), postsBefore) << "no package request while a transfer runs";
    EXPECT_EQ (rig.d.getState(), Downloader::findAgain);
}

TEST (DownloaderPackages, AWorkerThatCannotStartIsAFailedUpdate)
{
    class UnstartableDownloader final : public Downloader
    {
    public:
        using Downloader::Downloader;

    protected:
        bool startWorker() override { return false; }
    };

    InstantClock clock;
    ScriptedLink link (clock);
    ControllerAndModel hub (clock);
    UnstartableDownloader d (&hub, &link, false, clock);
    hub.downloader = &d;
    link.findResults = { true };

    d.sendMessage (new ModelIdResponse (0x1a));
    d.sendMessage (new UpdateRequest());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return hub.nextIndex > hub.image.size(); }));
    testsupport::drain();

    auto status = hub.postsOf (MessageType::updateStatus);
    ASSERT_EQ (status.size(), 1u) << "the run must end, not wait forever";
    EXPECT_EQ (status[0].value, 1);
    EXPECT_TRUE (sentNothing (link));
}

TEST (DownloaderLifetime, ClosingInAnyWaitingStateEndsTheWorkerPromptly)
{
    struct Case
    {
        bool unattended;
        int blockOn;
        int state;
    };

    for (auto c : { Case { false, 500, Downloader::waitAfterFirst }, Case { false, 50, Downloader::sendRest },
                    Case { true, 40, Downloader::sendRest }, Case { true, 2500, Downloader::findAgain } })
    {
        auto rig = std::make_unique<Rig> (c.unattended);
        rig->clock.blockOn = c.blockOn;
        rig->link.findResults = { true, true };
        rig->searchAtStart();
        rig->d.sendMessage (new UpdateRequest());
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return rig->clock.blocked.load(); }));
        EXPECT_EQ (rig->d.getState(), c.state);

        // Closing the pair is all the worker may still do.
        auto uses = [&rig] {
            auto calls = rig->link.callsSoFar();
            return std::count_if (calls.begin(), calls.end(), [] (auto& call) { return call.what != "close"; });
        };
        const auto usesBefore = uses();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        rig->d.stopThread (2500); // what the destructor does
        const auto took = juce::Time::getMillisecondCounterHiRes() - started;

        EXPECT_LT (took, 1000.0) << "state " << c.state << ": the worker must not wait out its pause";
        EXPECT_FALSE (rig->d.isThreadRunning());
        EXPECT_EQ (uses(), usesBefore) << "nothing is sent once asked to exit";
    }
}

TEST (DownloaderLifetime, ClosingDuringASearchAmongManyPortsNeverKillsTheWorker)
{
    // Real time, the real link over virtual ports: the pedal is found at start and then
    // unplugged, so that after the transfer the worker searches four other devices under one
    // name, sixteen pairs of 300 ms: 4.8 s, more than the shutdown's 2.5 s.
    auto& clock = midi::Clock::system();
    virtualmidi::VirtualMidiBus bus;
    const auto pedal = bus.addEndpoint ("Bramblet boot");
    bus.setReceiver (pedal, [&bus, pedal] (const juce::MidiMessage& m) {
        if (m.isSysEx() && m.getSysExDataSize() == 6 && m.getSysExData()[5] == 0x00)
            bus.sendFromDevice (pedal, juce::MidiMessage::createSysExMessage (juce::Array<juce::uint8> { 0x00, 0x4b, 0x6e, 0x00, 0x1a, 0x01 }.getRawDataPointer(), 6));
    });

    std::atomic<int> identifyRequests { 0 };

    midi::Midi link (bus, clock);
    ControllerAndModel hub (clock);
    hub.image.removeRange (2, hub.image.size()); // the update begin and one message: a short transfer
    auto d = std::make_unique<Downloader> (&hub, &link, true, clock);
    hub.downloader = d.get();

    d->sendMessage (new ModelIdResponse (0x1a));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return hub.foundName == "Bramblet boot" && ! d->isThreadRunning(); }));

    // The devices come during the transfer: the search after the restart skips those that
    // were there before it.
    d->sendMessage (new UpdateRequest());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! hub.postsOf (MessageType::progressUpdate).empty(); }));
    bus.removeEndpoint (pedal);
    for (int i = 0; i < 4; ++i)
        bus.setReceiver (bus.addEndpoint ("USB MIDI Device"), [&identifyRequests] (const juce::MidiMessage&) { ++identifyRequests; });

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return identifyRequests >= 2; }, 10000)) << "the search after the transfer";
    const auto postsAtClose = hub.types().size();

    const auto started = clock.now();
    const bool stopped = d->stopThread (2500); // what the destructor does
    const auto took = clock.now() - started;

    EXPECT_TRUE (stopped) << "the worker was killed";
    EXPECT_LT (took, 100.0) << "the search's wait must end at once";
    EXPECT_FALSE (d->isThreadRunning());
    testsupport::drain();
    EXPECT_EQ (hub.types().size(), postsAtClose) << "nothing is reported after the close";
    d.reset();
}
