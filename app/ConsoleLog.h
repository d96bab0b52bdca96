#pragma once

#include "message/RunLog.h"

#include <cstdio>

/** The run's log on the program's standard output, where the script that started it reads:
    each line flushed at once, so that a shop's log keeps up with the run. */
class ConsoleLog final : public message::RunLog
{
public:
    explicit ConsoleLog (std::FILE* stream = stdout) : out (stream) {}

protected:
    void write (const juce::String& text) override;

private:
    std::FILE* const out;
};
