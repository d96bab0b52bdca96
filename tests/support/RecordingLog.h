#pragma once

#include "message/RunLog.h"

#include <mutex>

namespace testsupport
{
    /** The run's log lines, kept in order; the controller and the worker both write. */
    class RecordingLog final : public message::RunLog
    {
    public:
        juce::StringArray get() const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return lines;
        }

        /** How many Result lines were written: a run has one. */
        int results() const
        {
            int n = 0;

            for (auto& line : get())
                n += line.startsWith ("Result:") ? 1 : 0;

            return n;
        }

    protected:
        void write (const juce::String& text) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            lines.add (text);
        }

    private:
        mutable std::mutex mutex;
        juce::StringArray lines;
    };
}
