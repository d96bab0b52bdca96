/*
 * Writes each log line to its stream with a newline, flushed at once.
 */
#include "app/ConsoleLog.h"

void ConsoleLog::write (const juce::String& text)
{
    std::fputs ((text + "\n").toRawUTF8(), out);
    std::fflush (out);
}
