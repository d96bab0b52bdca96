#include "app/Application.h"

#include <gtest/gtest.h>

TEST (ApplicationMode, NameVersionAndSingleInstance)
{
    Application app (CommandLine::parse ({}));
    EXPECT_EQ (app.getApplicationName(), "Flashwell by Oxbay");
    EXPECT_EQ (app.getApplicationVersion(), "2.0");
    EXPECT_FALSE (app.moreThanOneInstanceAllowed());
}

// Only a run takes the machine-wide lock: an answer that only prints never waits for, or is
// turned away by, a Flashwell that is running.
TEST (ApplicationMode, OnlyARunTakesTheSingleInstanceLock)
{
    const std::vector<std::pair<juce::StringArray, bool>> table {
        { {}, true },
        { { "--autoupdate" }, true },
        { { "--autoupdate", "--wait-for-pedal", "30" }, true },
        { { "--help" }, false },
        { { "-h" }, false },
        { { "--version" }, false },
        { { "--autoupate" }, false },
        { { "--autoupdate", "stray" }, false },
    };

    for (const auto& [words, takesLock] : table)
    {
        Application app (CommandLine::parse (words));
        EXPECT_EQ (app.moreThanOneInstanceAllowed(), ! takesLock) << words.joinIntoString (" ");
    }
}
