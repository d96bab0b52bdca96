#include "controller/Controller.h"

#include "controller/KeepAwake.h"
#include "message/Messages.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace controller
{
    using namespace message;

    namespace
    {
        void requestApplicationQuit()
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        }

        const juce::String closedReason = "the program was closed before the update ended";
    }

    Controller::Controller() : requestQuit (requestApplicationQuit), keepAwake (KeepAwake::set) {}

    void Controller::start (int interactiveMode)
    {
        interactive = interactiveMode;
        post (view, new UpdateButtonDisable());
        post (model, new ProductInfoRequest());
        post (model, new SVNNumberRequest());
        sendMessage (new ModelIdRequest());
    }

    int Controller::getResult()
    {
        // A script reads 0 as "pedal updated": an unattended run that ended before any
        // verdict (window closed early, no pedal) must not say so.
        if (interactive == 0 && ! verdictReached)
            return -1;

        return result;
    }

    void Controller::processMessage (BaseMessage* message)
    {
        // After the close nothing changes: not the exit code, the log or the window.
        if (closed)
            return;

        switch (message->type)
        {
            case MessageType::helpRequest:
            case MessageType::nextPackageRequest:
            case MessageType::modelIdRequest:
                forward (model, message);
                break;

            case MessageType::helpResponse:
            case MessageType::productInfoResponse:
            case MessageType::textMessage:
                forward (view, message);
                break;

            case MessageType::closeRequest:
                requestClose (closedReason);
                break;

            case MessageType::updateRequest:
                onUpdateRequest();
                break;

            case MessageType::nextPackageResponse:
                onPackage (message);
                break;

            case MessageType::progressUpdate:
                // Display only: the run's end is decided by its verdict, never by the bar.
                forward (view, message);
                break;

            case MessageType::modelIdResponse:
                forward (downloader, message);
                break;

            case MessageType::svnUpdate:
            {
                auto* update = static_cast<SVNUpdate*> (message);
                onRevision (update->revision, update->source);
                break;
            }

            case MessageType::deviceNotFound:
                forward (view, message);
                onDeviceNotFound();
                break;

            case MessageType::deviceFound:
                onDeviceFound (static_cast<DeviceFound*> (message)->name);
                break;

            case MessageType::updateStatus:
            {
                auto* status = static_cast<UpdateStatus*> (message);
                conclude (status->failed != 0, status->reason);
                break;
            }

            default:
                break;
        }
    }

    void Controller::onUpdateRequest()
    {
        // Until the first package arrives, a search may come first: the downloader looks for
        // the pedal again when the last run closed its link or its ports went away.
        searchingBeforeUpdate = true;
        runOpen = true;
        deviceRevision = -1;
        post (downloader, new UpdateRequest());
        post (model, new UpdateRequest());
        post (view, new TextMessage (juce::String()));
    }

    void Controller::onPackage (BaseMessage* message)
    {
        searchingBeforeUpdate = false;

        // The pedal restarts after the stream: what it is then, the watch finds out, and until
        // it has, there is no pedal in boot mode to offer "update" for.
        streaming = true;
        bootPedalShown = false;
        setAwake (true);

        forward (downloader, message);
        post (view, new UpdateButtonDisable());
    }

    void Controller::requestClose (const juce::String& reason)
    {
        if (closed)
            return;

        closed = true;

        if (interactive == 0 && ! verdictReached)
        {
            verdictReached = true;
            result = -1;
            logResult (true, reason);
        }

        setAwake (false);

        downloader = nullptr;
        view = nullptr;
        model = nullptr;

        if (requestQuit)
            requestQuit();
    }

    void Controller::onDeviceFound (const juce::String& name)
    {
        post (view, new DeviceFound (name));

        // Only a pedal in boot mode takes firmware; any other would be sent nothing.
        const bool bootMode = name.containsIgnoreCase ("boot");
        bootPedalShown = bootMode;

        if (streaming)
            return;

        log ("Pedal found: " + name);

        if (searchingBeforeUpdate)
        {
            // The search an update request began with: the run goes on with a pedal in boot
            // mode, asked anew until its first package (a search of the watch may answer
            // first); otherwise the window says the pedal is not in boot mode.
            if (bootMode)
            {
                post (downloader, new UpdateRequest());
                post (model, new UpdateRequest());
            }
            else
            {
                searchingBeforeUpdate = false;
                runOpen = false;
            }
        }
        else if (interactive == 0 && ! updateStarted)
        {
            if (bootMode)
            {
                updateStarted = true;
                runOpen = true;
                post (downloader, new UpdateRequest());
            }
            else if (pedalWaitSeconds > 0)
            {
                waitForPedal();
            }
            else
            {
                updateStarted = true;
                conclude (true, "the pedal is not in boot mode", false);
            }
        }

        showUpdateButton();
    }

    void Controller::onDeviceNotFound()
    {
        bootPedalShown = false;

        // Lost mid-stream: the downloader's failure follows and decides.
        if (streaming)
            return;

        log ("No pedal found");

        if (searchingBeforeUpdate)
        {
            // The update request found no pedal to send to: a failed run, and a button that
            // stays off while there is no pedal.
            conclude (true, "no pedal found");
        }
        else if (interactive == 0 && ! updateStarted)
        {
            if (pedalWaitSeconds > 0)
            {
                waitForPedal();
            }
            else
            {
                updateStarted = true;
                conclude (true, "no pedal found", false);
            }
        }

        showUpdateButton();
    }

    void Controller::waitForPedal()
    {
        if (! waitLogged)
            log ("Waiting up to " + juce::String (pedalWaitSeconds) + " s for a pedal in boot mode");

        waitLogged = true;
    }

    void Controller::onRevision (int revision, int source)
    {
        if (source == SVNUpdate::fromDevice)
        {
            deviceRevision = revision;
        }
        else if (source == SVNUpdate::fromImage)
        {
            imageRevision = revision;
        }
        else
        {
            deviceRevision = -1;
            imageRevision = -1;
        }

        // Decided here and now: a close already queued behind the revision finds the verdict
        // made, and one queued before it has ended the run already.
        if (deviceRevision != -1 && imageRevision != -1)
        {
            const bool same = deviceRevision == imageRevision;
            const auto reason = "the pedal reports revision " + juce::String (deviceRevision) + (same ? ", this firmware's revision" : "; this firmware is " + juce::String (imageRevision));
            post (view, new ProgressUpdate (1.0));
            conclude (! same, reason);
        }
    }

    void Controller::conclude (bool failed, const juce::String& reason, bool showInWindow)
    {
        // One verdict: unattended there is one run, and the first word on it stands.
        if (interactive == 0 && verdictReached)
            return;

        runOpen = false;
        streaming = false;
        searchingBeforeUpdate = false;
        verdictReached = true;
        result = failed ? -1 : 0;
        logResult (failed, reason);
        setAwake (false);

        // The button comes back for a pedal seen in boot mode since the stream; after a run the
        // watch looks for the restarted pedal at once and the button follows what it finds.
        if (showInWindow)
        {
            post (view, interactive == 0 || bootPedalShown ? static_cast<BaseMessage*> (new UpdateButtonEnable()) : new UpdateButtonDisable());
            post (view, new TextMessage (failed ? "Firmware upgrade failed. Please try again" : "Firmware upgrade successful"));
        }
        else
        {
            post (view, new UpdateButtonDisable());
        }

        if (interactive == 0 && ! closeSent)
        {
            closeSent = true;
            sendMessage (new CloseRequest());
        }
    }

    void Controller::showUpdateButton()
    {
        // "update" is there only for a pedal in boot mode, and never while a run is under way;
        // unattended it stays off.
        if (interactive == 0)
            return;

        const bool enabled = bootPedalShown && ! runOpen;

        if (enabled)
            post (view, new UpdateButtonEnable());
        else
            post (view, new UpdateButtonDisable());
    }

    void Controller::setAwake (bool shouldBeAwake)
    {
        if (awake == shouldBeAwake)
            return;

        awake = shouldBeAwake;

        if (keepAwake)
            keepAwake (awake);
    }

    void Controller::log (const juce::String& text)
    {
        if (runLog != nullptr)
            runLog->line (text);
    }

    void Controller::logResult (bool failed, const juce::String& reason)
    {
        if (runLog != nullptr)
            runLog->verdict (juce::String (failed ? "Result: failure" : "Result: success") + (reason.isEmpty() ? juce::String() : " (" + reason + ")"));
    }
}
