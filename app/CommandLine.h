#pragma once

#include <juce_core/juce_core.h>

/** What the program's arguments ask for, read before anything else is built: `--help`,
    `--version` and a refused command line end the program before any window or the
    single-instance lock, so that a script calling them never waits for a person.

    The arguments are the words the platform's shell passed, without the program's name (argv
    on Linux; the command line split by Windows' own rules there). A word keeps no blanks
    around it: cmd leaves the blank before a redirection, PowerShell's Start-Process adds one,
    and neither turns a script's run into a window that waits for someone. Option names are
    read without regard to letter case, as `--autoupdate` always was. */
class CommandLine final
{
public:
    enum class Mode
    {
        interactive, // the window, for a person
        unattended,  // --autoupdate: the update runs by itself and its lines go to standard output
        help,        // print the usage on standard output and end with 0
        version,     // print the program's and the firmware's versions and end with 0
        refused      // print `refusal` and the usage on standard error and end with -1
    };

    /** Reads the arguments; a help or version request wins over anything else given with it. */
    static CommandLine parse (const juce::StringArray& arguments);

    /** The options, for `--help` and after a refusal; `program` is the name the user typed. */
    static juce::String usage (const juce::String& program);

    /** The longest wait for a pedal in boot mode that `--wait-for-pedal` takes: an hour. */
    static constexpr int maxWaitForPedalSeconds = 3600;

    Mode mode = Mode::interactive;

    /** Unattended: how long the run waits for a pedal in boot mode; 0 when not given, and the
        run searches once. */
    int waitForPedalSeconds = 0;

    /** What was refused and why, one line, when `mode` is refused. */
    juce::String refusal;

    bool isUnattended() const { return mode == Mode::unattended; }

    /** Interactive or unattended: the program builds its window and runs; the other modes only
        print and end. */
    bool runs() const { return mode == Mode::interactive || mode == Mode::unattended; }
};
