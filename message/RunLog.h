#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace message
{
    /** Where an unattended run says what it does, one line a stage, for the log of the shop or
        the factory that scripts it. The controller writes on the message thread and the
        downloader on its worker; each line is written whole. The verdict is the last line:
        the worker may still be sending while the program ends, and a script reads the verdict
        at the log's end. */
    class RunLog
    {
    public:
        virtual ~RunLog() = default;

        void line (const juce::String& text)
        {
            const std::lock_guard<std::mutex> guard (lock);

            if (! ended)
                write (text);
        }

        /** The run's outcome; it ends the log, so only the first counts. */
        void verdict (const juce::String& text)
        {
            const std::lock_guard<std::mutex> guard (lock);

            if (! ended)
                write (text);

            ended = true;
        }

    protected:
        /** Writes one line; called under the log's lock. */
        virtual void write (const juce::String& text) = 0;

    private:
        std::mutex lock;
        bool ended = false;
    };
}
