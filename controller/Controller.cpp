#include "controller/Controller.h"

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
    }

    Controller::Controller() : requestQuit (requestApplicationQuit) {}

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
                onCloseRequest();
                break;

            case MessageType::updateRequest:
                // Until the first package arrives, a search may come first: the downloader looks
                // for the pedal again when the last run closed its link.
                searchingBeforeUpdate = true;
                deviceRevision = -1;
                post (downloader, new UpdateRequest());
                post (model, new UpdateRequest());
                post (view, new TextMessage (juce::String()));
                break;

            case MessageType::nextPackageResponse:
                searchingBeforeUpdate = false;
                forward (downloader, message);
                post (view, new UpdateButtonDisable());
                break;

            case MessageType::progressUpdate:
                if (static_cast<ProgressUpdate*> (message)->value == 1.0 && interactive == 0)
                    sendMessage (new CloseRequest());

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
                onUpdateStatus (status->failed, status->reason);
                break;
            }

            default:
                break;
        }
    }

    void Controller::onCloseRequest()
    {
        if (interactive == 0 && ! verdictReached)
            logResult (true, "the program was closed before the update ended");

        downloader = nullptr;
        view = nullptr;
        model = nullptr;

        if (requestQuit)
            requestQuit();
    }

    void Controller::onDeviceFound (const juce::String& name)
    {
        post (view, new DeviceFound (name));
        deviceFound = true;

        log ("Pedal found: " + name);

        // Only a pedal in boot mode takes firmware; any other would be sent nothing.
        const bool bootMode = name.containsIgnoreCase ("boot");

        if (searchingBeforeUpdate)
        {
            // The search an update request began with: the run goes on with a pedal in boot
            // mode; otherwise the window says the pedal is not in boot mode.
            searchingBeforeUpdate = false;
            post (view, new UpdateButtonDisable());

            if (bootMode)
            {
                post (downloader, new UpdateRequest());
                post (model, new UpdateRequest());
            }
        }
        else if (interactive == 0 && ! updateStarted)
        {
            updateStarted = true;

            if (bootMode)
            {
                post (downloader, new UpdateRequest());
            }
            else
            {
                post (view, new UpdateButtonDisable());
                result = -1;
                logResult (true, "the pedal is not in boot mode");
                sendMessage (new CloseRequest());
            }
        }
        else if (bootMode)
        {
            post (view, new UpdateButtonEnable());
        }
        else
        {
            post (view, new UpdateButtonDisable());
        }
    }

    void Controller::onDeviceNotFound()
    {
        post (view, new UpdateButtonDisable());

        log ("No pedal found");

        if (searchingBeforeUpdate)
        {
            // The update request found no pedal to send to: a failed run, and a button that
            // stays off while there is no pedal.
            searchingBeforeUpdate = false;
            onUpdateStatus (1, "no pedal found");
            post (view, new UpdateButtonDisable());
        }
        else if (interactive == 0 && ! deviceFound)
        {
            result = -1;
            logResult (true, "no pedal found");
            sendMessage (new CloseRequest());
        }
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

        if (deviceRevision != -1 && imageRevision != -1)
        {
            const bool same = deviceRevision == imageRevision;
            const auto reason = "the pedal reports revision " + juce::String (deviceRevision) + (same ? ", this firmware's revision" : "; this firmware is " + juce::String (imageRevision));
            sendMessage (new ProgressUpdate (1.0));
            sendMessage (new UpdateStatus (same ? 0 : 1, reason));
        }
    }

    void Controller::onUpdateStatus (int failed, const juce::String& reason)
    {
        searchingBeforeUpdate = false;
        logResult (failed != 0, reason);
        post (view, new UpdateButtonEnable());

        if (failed == 0)
        {
            post (view, new TextMessage ("Firmware upgrade successful"));
            result = 0;
        }
        else
        {
            post (view, new TextMessage ("Firmware upgrade failed. Please try again"));
            result = -1;
        }

        verdictReached = true;

        if (interactive == 0)
            sendMessage (new CloseRequest());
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
