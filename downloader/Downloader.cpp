#include "downloader/Downloader.h"

#include "message/Messages.h"
#include "midi/SysexProtocol.h"

namespace downloader
{
    using namespace message;

    namespace
    {
        // The pedal erases its flash after the update begin: 40 rounds of 500 ms.
        constexpr juce::uint32 waitRoundsAfterFirst = 40;
        constexpr int waitRoundMs = 500;

        // Each data message is a flash write; the pedal needs this long between two.
        constexpr int interactivePacingMs = 50;
        constexpr int unattendedPacingMs = 40;

        // The pedal restarts after the update end; it is looked for again after each pause.
        constexpr int restartPauseMs = 2500;

        // The progress bar's budget: the erase wait fills it to 10 %, the stream carries it on
        // to 60 %, each message its share, and each failed search for the restarted pedal adds
        // 5 %, so that the eighth fills it. The bar only shows: the searches are counted.
        constexpr double progressPerWaitRound = 0.0025; // 40 rounds: 10 %
        constexpr double streamStartPercent = 10.0;
        constexpr double streamEndPercent = 60.0;
        constexpr double progressPerFailedSearch = 0.05;

        constexpr int revisionPolls = 20;
    }

    Downloader::Downloader (controller::ControllerIF* controllerToReportTo, midi::MidiIf* deviceLink, bool runsUnattended,
                            midi::Clock& clockToUse)
        : DownloaderInterface (controllerToReportTo),
          juce::Thread ("Downloader"),
          link (deviceLink),
          unattended (runsUnattended),
          clock (clockToUse)
    {
    }

    Downloader::~Downloader()
    {
        stopTimer();

        // Every wait of the worker, the link's included, ends as soon as it is asked to exit,
        // so this returns promptly and the worker is never killed.
        stopThread (2500);
    }

    void Downloader::processMessage (BaseMessage* message)
    {
        switch (message->type)
        {
            case MessageType::updateRequest:
                onUpdateRequest();
                break;

            case MessageType::nextPackageResponse:
            {
                auto* response = static_cast<NextPackageResponse*> (message);
                onPackage (response->index, response->count, response->data);
                break;
            }

            case MessageType::modelIdResponse:
                onModelId (static_cast<ModelIdResponse*> (message)->modelId);
                break;

            default:
                break;
        }
    }

    void Downloader::watchPorts (int intervalMs)
    {
        watchInterval = intervalMs;
    }

    void Downloader::waitForPedal (int seconds)
    {
        pedalWaitSeconds = seconds;
    }

    bool Downloader::transferUnderWay() const
    {
        return isThreadRunning() && job.load() == transferJob;
    }

    void Downloader::onUpdateRequest()
    {
        // A second request while the worker streams would restart its states and refill
        // the queue it is sending from: the pedal would get a broken image.
        if (transferUnderWay())
            return;

        if (isThreadRunning())
        {
            // A search of the watch runs: its answer, still to come, is the one the controller
            // waits for, and it asks again when that answer is a pedal in boot mode.
            {
                const juce::ScopedLock lock (answerLock);

                if (answerOwed)
                    return;
            }

            // Answered already; the worker is only ending.
            waitForThreadToExit (-1);
        }

        // A run starts on a live link. The pair of the last run was closed when it ended (the
        // pedal restarted meanwhile), no pedal was found, or its ports went away since (a
        // cable pulled and plugged in again): it is looked for again first, and the controller
        // asks anew once it has seen what the search found.
        if (link == nullptr || ! link->isOpen() || ! link->isPresent())
        {
            startSearch();
            return;
        }

        packageQueue.clearQuick();
        collecting = true;
        post (controller, new NextPackageRequest());
        state = sendFirst;
    }

    void Downloader::onPackage (juce::uint32 index, juce::uint32 count, const juce::Array<juce::uint8>& package)
    {
        // Packages count only while a chain gathers them, never while the worker sends from
        // the queue: a response still under way when the worker started could otherwise
        // refill it, or splice an update begin into the stream.
        if (! collecting || isThreadRunning())
            return;

        if (index < count)
        {
            // The model rewinds on every update request; a package 0 starts the image over,
            // so the queue never holds part of an image twice.
            if (index == 0)
                packageQueue.clearQuick();

            packageCount = count;
            packageQueue.add (package);
            post (controller, new NextPackageRequest());
        }
        else
        {
            collecting = false;

            // The restarted pedal is looked for among new ports and the pedal's own, never on
            // another device that is on the computer now.
            link->markUpdatedDevice();

            // After the run the pedal is another device: the watch looks for it afresh.
            listingSearched = false;

            // A worker that cannot start would leave the run waiting forever, its button dead.
            job = transferJob;

            if (! startWorker())
            {
                link->close();
                post (controller, new UpdateStatus (1, "the update could not be started"));
            }
        }
    }

    bool Downloader::startWorker()
    {
        return startThread();
    }

    void Downloader::onModelId (juce::uint8 id)
    {
        modelId = id;
        pedalDeadline = clock.now() + pedalWaitSeconds * 1000.0;

        startSearch();

        if (watchInterval > 0)
            startTimer (watchInterval);
    }

    void Downloader::timerCallback()
    {
        checkPorts();
    }

    void Downloader::checkPorts()
    {
        // Nothing is looked for during a run, nor while a search still runs.
        if (link == nullptr || collecting || isThreadRunning())
            return;

        if (listingSearched && link->listPorts() == listing)
        {
            endPedalWaitIfDue();
            return;
        }

        startSearch();
    }

    void Downloader::endPedalWaitIfDue()
    {
        if (pedalWaitSeconds <= 0 || pedalWaitOver || bootPedalFound.load() || clock.now() < pedalDeadline)
            return;

        pedalWaitOver = true;
        stopTimer();
        post (controller, new UpdateStatus (1, "no pedal in boot mode within " + juce::String (pedalWaitSeconds) + " s"));
    }

    // The search runs on the worker: 300 ms a port pair would freeze the window, and a close
    // must be able to cut it short.
    void Downloader::startSearch()
    {
        // What the search will see; the watch looks again only when the ports differ from it.
        if (link != nullptr)
        {
            listing = link->listPorts();
            listingSearched = true;
        }

        {
            const juce::ScopedLock lock (answerLock);
            answerOwed = true;
        }

        job = searchJob;

        if (link == nullptr || ! startWorker())
        {
            {
                const juce::ScopedLock lock (answerLock);
                answerOwed = false;
            }

            post (controller, new DeviceNotFound());
        }
    }

    void Downloader::run()
    {
        if (job.load() == searchJob)
        {
            searchForPedal();
            return;
        }

        progress = 0.0;
        searches = 0;
        tenthsShown = 0;
        lastPresenceCheck = clock.now();
        runStates();

        // The pedal restarted during the run, so the pair it began on is not to be trusted
        // for the next: a new run looks for the pedal again.
        link->close();
    }

    void Downloader::searchForPedal()
    {
        if (link->isOpen())
            link->close();

        const bool found = link->findDevice (modelId.load());

        juce::String name;

        if (found)
            link->getDeviceName (name);

        const juce::ScopedLock lock (answerLock);
        answerOwed = false;

        // A search cut short by the close reports nothing: the program is ending.
        if (threadShouldExit())
            return;

        bootPedalFound = found && name.containsIgnoreCase ("boot");

        if (found)
            post (controller, new DeviceFound (name));
        else
            post (controller, new DeviceNotFound());
    }

    // Whether the pedal's ports are still listed, looked at twice a second and once more before
    // the last message, after which the pedal's going is its restart; a pulled cable ends the
    // run at once, before anything more is sent into nothing.
    bool Downloader::pedalStillThere (int sent, bool beforeLast)
    {
        const auto now = clock.now();

        if (! beforeLast && now - lastPresenceCheck < presenceCheckMs)
            return true;

        lastPresenceCheck = now;

        if (link->isPresent())
            return true;

        log ("The pedal's ports went away after " + juce::String (sent) + " of " + juce::String ((int)packageCount.load()) + " messages");
        post (controller, new DeviceNotFound());
        fail ("the pedal was disconnected during the update");
        return false;
    }

    void Downloader::runStates()
    {
        while (! threadShouldExit())
        {
            switch (state.load())
            {
                case sendFirst:
                    if (! sendFirstPackage())
                        return;
                    break;

                case waitAfterFirst:
                    if (! waitAfterFirstPackage())
                        return;
                    break;

                case sendRest:
                    if (! sendNextPackage())
                        return;
                    break;

                case findAgain:
                    if (! findRestartedPedal())
                        return;
                    break;

                case verify:
                    queryRevision();
                    return;

                default:
                    return;
            }
        }
    }

    bool Downloader::sendFirstPackage()
    {
        juce::Array<juce::uint8> first;

        {
            const juce::ScopedLock lock (packageQueue.getLock());

            if (! packageQueue.isEmpty())
                first = packageQueue.removeAndReturn (0);
        }

        const auto total = (int)packageCount.load();
        log ("Update started: sending " + juce::String (total) + " messages");

        // A message the link cannot send ends the run: the rest would go nowhere.
        if (! link->send (first))
        {
            fail ("the link could not send message 1 of " + juce::String (total));
            return false;
        }

        logStreamProgress (1);
        waitRounds = 0;
        state = unattended ? sendRest : waitAfterFirst;
        return true;
    }

    bool Downloader::waitAfterFirstPackage()
    {
        if (! pedalStillThere (1))
            return false;

        if (waitRounds >= waitRoundsAfterFirst)
        {
            state = sendRest;
            return true;
        }

        ++waitRounds;
        progress += progressPerWaitRound;
        postProgress();
        pause (waitRoundMs);
        return true;
    }

    bool Downloader::sendNextPackage()
    {
        juce::Array<juce::uint8> package;
        int remaining = 0;

        {
            const juce::ScopedLock lock (packageQueue.getLock());

            if (packageQueue.isEmpty())
            {
                log ("Update stream complete; waiting for the pedal to restart");
                state = findAgain;
                return true;
            }

            package = packageQueue.removeAndReturn (0);
            remaining = packageQueue.size();
        }

        const auto total = (int)packageCount.load();

        if (! link->send (package))
        {
            fail ("the link could not send message " + juce::String (total - remaining) + " of " + juce::String (total));
            return false;
        }

        // Progress moves only for messages that were sent.
        progress = (streamEndPercent - remaining * (streamEndPercent - streamStartPercent) / (double)total) / 100.0;
        postProgress();
        logStreamProgress (total - remaining);

        // Looked at within the pace, so that it never lengthens a gap.
        if (! pedalStillThere (total - remaining, remaining == 1))
            return false;

        pause (unattended ? unattendedPacingMs : interactivePacingMs);
        return true;
    }

    // One search for the restarted pedal; false when the worker is to end.
    bool Downloader::findRestartedPedal()
    {
        if (! pause (restartPauseMs))
            return false;

        link->close();
        ++searches;
        log ("Looking for the restarted pedal (search " + juce::String (searches) + ")");

        if (link->findRestartedDevice (modelId.load()))
        {
            juce::String name;
            link->getDeviceName (name);
            log ("Restarted pedal found: " + name);
            state = verify;
            return true;
        }

        // A search cut short by the close is no failed search: nothing more is reported.
        if (threadShouldExit())
            return false;

        addRetryProgress();

        if (searches >= restartSearches)
        {
            fail ("the pedal did not come back after the update (" + juce::String (searches) + " searches)");
            return false;
        }

        return true;
    }

    void Downloader::addRetryProgress()
    {
        progress += progressPerFailedSearch;
        postProgress();
    }

    void Downloader::queryRevision()
    {
        juce::Array<juce::uint8> reply;

        if (! link->sendAndReceive (midi::protocol::revisionQuery (modelId.load()), reply, revisionPolls))
        {
            // A query cut short by the close reports nothing: the program is ending.
            if (! threadShouldExit())
                fail ("the restarted pedal did not answer the revision query");

            return;
        }

        // A reply too short to carry a revision is a failed query, not revision 0.
        int revision = 0;

        if (! midi::protocol::unpackRevision (reply, revision))
        {
            fail ("the restarted pedal's revision reply was too short");
            return;
        }

        log ("Pedal reports revision " + juce::String (revision));
        post (controller, new SVNUpdate (revision, SVNUpdate::fromDevice));
    }

    void Downloader::postProgress()
    {
        post (controller, new ProgressUpdate (progress));
    }

    void Downloader::fail (const juce::String& reason)
    {
        post (controller, new UpdateStatus (1, reason));
    }

    void Downloader::log (const juce::String& text)
    {
        if (runLog != nullptr)
            runLog->line (text);
    }

    // Each tenth of the stream once, the last message included.
    void Downloader::logStreamProgress (int sent)
    {
        const auto total = (int)packageCount.load();

        if (total <= 0 || sent * 10 / total <= tenthsShown)
            return;

        tenthsShown = sent * 10 / total;
        log ("Sent " + juce::String (sent) + " of " + juce::String (total) + " messages (" + juce::String (tenthsShown * 10) + "%)");
    }

    bool Downloader::pause (int milliseconds)
    {
        return clock.sleepUnlessExit (milliseconds, *this);
    }
}
