#include "app/Application.h"

#include "midi/Midi.h"

#include <cstdio>

Application::~Application()
{
    // The downloader goes first: its destructor stops the worker, which may still be using
    // the link and posting to the controller when the window was closed mid-update.
    downloader.reset();
    midi.reset();
    firmware.reset();
    controller.reset();
    model.reset();
    mainUI.reset();
    runLog.reset();
}

const juce::String Application::getApplicationName()
{
    return "Flashwell by Oxbay";
}

const juce::String Application::getApplicationVersion()
{
    return "2.0";
}

bool Application::moreThanOneInstanceAllowed()
{
    return false;
}

bool Application::isUnattended (const juce::String& commandLineParameters)
{
    return commandLineParameters.compareIgnoreCase ("--autoupdate") == 0;
}

void Application::initialise (const juce::String& commandLineParameters)
{
    unattended = isUnattended (commandLineParameters);
    const int interactive = unattended ? 0 : 1;

    // A script that runs the update reads what happens on standard output; the window mode
    // prints nothing.
    if (unattended)
        runLog = std::make_unique<ConsoleLog>();

    midi = createMidiLink();
    firmware = std::make_unique<FirmwareClass>();
    controller = std::make_unique<controller::Controller>();
    mainUI = std::make_unique<view::MainUI> (controller.get());
    downloader = std::make_unique<downloader::Downloader> (controller.get(), midi.get(), unattended);
    model = std::make_unique<model::Model> (controller.get(), firmware.get());

    controller->model = model.get();
    controller->view = mainUI.get();
    controller->downloader = downloader.get();
    controller->runLog = runLog.get();
    downloader->runLog = runLog.get();

    // The window follows the pedal as it comes and goes; an unattended run looks once.
    if (! unattended)
        downloader->watchPorts (watchIntervalMs);

    controller->start (interactive);

    // Every message of the program is delivered in here; it returns after the quit.
    juce::MessageManager::getInstance()->runDispatchLoop();
}

std::unique_ptr<midi::MidiIf> Application::createMidiLink()
{
    return std::make_unique<midi::Midi>();
}

void Application::shutdown()
{
    // No controller: initialise never ran, since another Flashwell holds the machine-wide
    // lock. A script must not read this start as an updated pedal.
    if (controller == nullptr)
    {
        if (isUnattended (getCommandLineParameters()))
        {
            std::fputs ("Another Flashwell is running; nothing was updated.\n", stderr);
            setApplicationReturnValue (-1);
        }

        return;
    }

    if (unattended && mainUI != nullptr)
    {
        // The pause before the end is when the person at the bench sees how the run ended; the
        // verdict reached the window after the quit, so the window is drawn by hand meanwhile.
        const auto end = juce::Time::getMillisecondCounter() + 200;

        for (auto now = end - 200; now < end; now = juce::Time::getMillisecondCounter())
        {
            mainUI->drawNow();
            juce::Thread::sleep ((int)juce::jmin (10u, end - now));
        }
    }
    else
    {
        juce::Thread::sleep (200);
    }

    if (controller != nullptr)
        setApplicationReturnValue (controller->getResult());
}
