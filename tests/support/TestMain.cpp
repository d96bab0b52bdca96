#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>

// The main thread is the message thread, as in the program.
int main (int argc, char** argv)
{
    // Unbuffered: a test that crashes still leaves every line it printed, and a program that
    // printed nothing never reached its tests (tests/windows/wine_run.sh relies on that).
    std::setvbuf (stdout, nullptr, _IONBF, 0);
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    return RUN_ALL_TESTS();
}
