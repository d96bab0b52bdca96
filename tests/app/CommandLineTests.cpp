#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace
{
    using Mode = CommandLine::Mode;

    const char* nameOf (Mode mode)
    {
        switch (mode)
        {
            case Mode::interactive:
                return "interactive";
            case Mode::unattended:
                return "unattended";
            case Mode::help:
                return "help";
            case Mode::version:
                return "version";
            case Mode::refused:
                return "refused";
        }

        return "?";
    }

    juce::String shown (const juce::StringArray& words)
    {
        juce::StringArray quoted;

        for (const auto& word : words)
            quoted.add (word.quoted());

        return "[" + quoted.joinIntoString (", ") + "]";
    }

    struct Case
    {
        juce::StringArray words; // as the shell split them, without the program's name
        Mode mode;
        int waitSeconds = 0;
        const char* refusal = ""; // what the refusal must name
    };
}

// The words as each platform's shells hand them over: a script's run must never turn into a
// window that waits for a person, and whatever is not understood is refused, never guessed at.
TEST (CommandLine, ModeFromTheWordsTheShellPassed)
{
    const std::vector<Case> table {
        { {}, Mode::interactive },
        { { "--autoupdate" }, Mode::unattended },
        { { "--AUTOUPDATE" }, Mode::unattended },
        { { "--AutoUpdate" }, Mode::unattended },
        // cmd keeps the blank before a redirection, PowerShell's Start-Process adds one, and
        // an empty or blank word is what quoting left behind.
        { { "--autoupdate " }, Mode::unattended },
        { { " --autoupdate\t" }, Mode::unattended },
        { { "--autoupdate", "" }, Mode::unattended },
        { { "", "--autoupdate", " " }, Mode::unattended },
        { { " " }, Mode::interactive },
        // Mistyped or stray: refused, naming what was not understood.
        { { "--autoupate" }, Mode::refused, 0, "unknown option \"--autoupate\"" },
        { { "-autoupdate" }, Mode::refused, 0, "unknown option \"-autoupdate\"" },
        { { "autoupdate" }, Mode::refused, 0, "unexpected argument \"autoupdate\"" },
        { { "--autoupdate", "now" }, Mode::refused, 0, "unexpected argument \"now\"" },
        { { "--autoupdate now" }, Mode::refused, 0, "unknown option \"--autoupdate now\"" },
        { { "\"--autoupdate\"" }, Mode::refused, 0, "unexpected argument \"\"--autoupdate\"\"" },
        { { "--autoupdate", "--autoupdate" }, Mode::refused, 0, "--autoupdate is given twice" },
        { { "-" }, Mode::refused, 0, "unknown option \"-\"" },
        // Help and version answer whatever else was given.
        { { "--help" }, Mode::help },
        { { "-h" }, Mode::help },
        { { "--HELP " }, Mode::help },
        { { "--autoupdate", "--help" }, Mode::help },
        { { "--autoupate", "-h" }, Mode::help },
        { { "--version", "--help" }, Mode::help },
        { { "--version" }, Mode::version },
        { { "--autoupdate", "--version" }, Mode::version },
        { { "stray", "--version" }, Mode::version },
    };

    for (const auto& row : table)
    {
        const auto result = CommandLine::parse (row.words);
        const auto where = shown (row.words);
        EXPECT_STREQ (nameOf (result.mode), nameOf (row.mode)) << where;
        EXPECT_EQ (result.waitForPedalSeconds, row.waitSeconds) << where;

        if (row.mode == Mode::refused)
            EXPECT_TRUE (result.refusal.contains (row.refusal)) << where << ": " << result.refusal;
        else
            EXPECT_TRUE (result.refusal.isEmpty()) << where << ": " << result.refusal;
    }
}

// Seconds to wait for a pedal: a whole number from 1 to 3600, and only for an unattended run;
// anything else is refused like an unknown option, never read as some other wait.
TEST (CommandLine, WaitForPedalTakesWholeSecondsWithinAnHour)
{
    const std::vector<Case> table {
        { { "--autoupdate", "--wait-for-pedal", "30" }, Mode::unattended, 30 },
        { { "--wait-for-pedal", "30", "--autoupdate" }, Mode::unattended, 30 },
        { { "--autoupdate", "--wait-for-pedal", "1" }, Mode::unattended, 1 },
        { { "--autoupdate", "--wait-for-pedal", "3600" }, Mode::unattended, 3600 },
        { { "--autoupdate", "--wait-for-pedal=120" }, Mode::unattended, 120 },
        { { "--autoupdate", "--WAIT-FOR-PEDAL", "007" }, Mode::unattended, 7 },
        { { "--autoupdate", "--wait-for-pedal", "0" }, Mode::refused, 0, "not \"0\"" },
        { { "--autoupdate", "--wait-for-pedal", "3601" }, Mode::refused, 0, "not \"3601\"" },
        { { "--autoupdate", "--wait-for-pedal", "-5" }, Mode::refused, 0, "not \"-5\"" },
        { { "--autoupdate", "--wait-for-pedal", "+5" }, Mode::refused, 0, "not \"+5\"" },
        { { "--autoupdate", "--wait-for-pedal", "1.5" }, Mode::refused, 0, "not \"1.5\"" },
        { { "--autoupdate", "--wait-for-pedal", "1e3" }, Mode::refused, 0, "not \"1e3\"" },
        { { "--autoupdate", "--wait-for-pedal", "ten" }, Mode::refused, 0, "not \"ten\"" },
        // Would wrap to a small number in a 32-bit int.
        { { "--autoupdate", "--wait-for-pedal", "4294967326" }, Mode::refused, 0, "not \"4294967326\"" },
        { { "--autoupdate", "--wait-for-pedal=" }, Mode::refused, 0, "not \"\"" },
        { { "--autoupdate", "--wait-for-pedal", "--autoupdate" }, Mode::refused, 0, "not \"--autoupdate\"" },
        { { "--autoupdate", "--wait-for-pedal" }, Mode::refused, 0, "--wait-for-pedal needs a whole number of seconds from 1 to 3600" },
        { { "--wait-for-pedal", "30" }, Mode::refused, 0, "--wait-for-pedal works only with --autoupdate" },
        { { "--autoupdate", "--wait-for-pedal", "5", "--wait-for-pedal", "6" }, Mode::refused, 0, "--wait-for-pedal is given twice" },
        { { "--autoupdate", "--wait-for-pedal", "5", "6" }, Mode::refused, 0, "unexpected argument \"6\"" },
    };

    for (const auto& row : table)
    {
        const auto result = CommandLine::parse (row.words);
        const auto where = shown (row.words);
        EXPECT_STREQ (nameOf (result.mode), nameOf (row.mode)) << where;
        EXPECT_EQ (result.waitForPedalSeconds, row.waitSeconds) << where;
        EXPECT_TRUE (result.refusal.contains (row.refusal)) << where << ": " << result.refusal;
    }
}

TEST (CommandLine, UsageNamesTheProgramAndEveryOption)
{
    const auto usage = CommandLine::usage ("flashwell");

    EXPECT_TRUE (usage.startsWith ("Usage: flashwell [--autoupdate [--wait-for-pedal SECONDS]]\n")) << usage;

    for (auto option : { "--autoupdate", "--wait-for-pedal SECONDS", "1 to 3600", "-h, --help", "--version" })
        EXPECT_TRUE (usage.contains (option)) << option;

    EXPECT_FALSE (usage.contains ("PROGRAM")) << usage;
    EXPECT_TRUE (usage.endsWith ("\n"));
}
