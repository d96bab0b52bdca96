#include "app/Application.h"

#include "midi/Midi.h"

#include <cstdio>

namespace
{
    // The name the user typed the program by, for the usage: "flashwell" (flashwell.exe too).
    juce::String programName()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileNameWithoutExtension();
    }

    void print (std::FILE* stream, const juce::String& text)
    {
        std::fputs (text.toRawUTF8(), stream);
        std::fflush (stream);
    }
}

// The arguments are read here, before JUCE asks for the single-instance lock: the answer to
// --help, --version or a mistyped option never waits for another Flashwell.
Application::Application() : Application (CommandLine::parse (getCommandLineParameterArray())) {}

Application::Application (CommandLine arguments) : commandLine (std::move (arguments)) {}

Application::~Application()
{
    // From here on a request to stop finds nothing to close.
    interruptWatch.reset();

    // The downloader goes next: its destructor stops the worker, which may still be using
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
    // Only a run takes the machine-wide lock; an answer that only prints needs none.
    return ! commandLine.runs();
}

void Application::answerWithoutRunning()
{
    switch (commandLine.mode)
    {
        case CommandLine::Mode::help:
            print (stdout, CommandLine::usage (programName()));
            break;

        case CommandLine::Mode::version:
        {
            const FirmwareClass image;
            print (stdout, "Flashwell " + getApplicationVersion() + "\n" + image.getName() + " firmware " + image.getVersion() + " (revision " + juce::String (image.getRevision()) + ")\n");
            break;
        }

        case CommandLine::Mode::refused:
            print (stderr, programName() + ": " + commandLine.refusal + "\n\n" + CommandLine::usage (programName()));
            setApplicationReturnValue (-1);
            break;

        case CommandLine::Mode::interactive:
        case CommandLine::Mode::unattended:
            break;
    }

    // Before the message loop: JUCE then goes straight to shutdown, and no window is made.
    quit();
}

void Application::initialise (const juce::String&)
{
    if (! commandLine.runs())
    {
        answerWithoutRunning();
        return;
    }

    unattended = commandLine.isUnattended();
    const int interactive = unattended ? 0 : 1;

    // First, so that a Ctrl+C while the window is being built still ends the run as a close:
    // it is handled once the message loop runs, when the controller is there.
    interruptWatch = std::make_unique<InterruptWatch> ([this] (const juce::String& reason) {
        if (controller != nullptr)
            controller->requestClose (reason);
    });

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

    // The window follows the pedal as it comes and goes; an unattended run looks once, or
    // watches as long as it was told to wait for a pedal.
    controller->pedalWaitSeconds = commandLine.waitForPedalSeconds;
    downloader->waitForPedal (commandLine.waitForPedalSeconds);

    if (! unattended || commandLine.waitForPedalSeconds > 0)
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
    // The answer to --help, --version or a refused command line is printed already.
    if (! commandLine.runs())
        return;

    // No controller: initialise never ran, since another Flashwell holds the machine-wide
    // lock. A script must not read this start as an updated pedal, and its log ends, as every
    // unattended run's does, with the Result line.
    if (controller == nullptr)
    {
        if (commandLine.isUnattended())
        {
            print (stderr, "Another Flashwell is running; nothing was updated.\n");
            ConsoleLog().verdict ("Result: failure (another Flashwell is running; nothing was updated)");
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
