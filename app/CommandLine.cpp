/*
 * Turns the program's argument words into a CommandLine. Blank words are dropped first. A help
 * word anywhere, then a version word anywhere, ends the parse at once. Otherwise one pass accepts
 * `--autoupdate` and `--wait-for-pedal` (as `=value` or as the next word), and returns a refusal
 * with a one-line reason at the first repeated option, bad value, unknown option or stray word.
 * `usage` fills the program name and the wait limit into a fixed text.
 */
#include "app/CommandLine.h"

namespace
{
    bool isOption (const juce::String& word, const char* name)
    {
        return word.equalsIgnoreCase (name);
    }

    // Only the mode and the reason are set: `waitForPedalSeconds` keeps its 0.
    CommandLine refused (const juce::String& why)
    {
        CommandLine result;
        result.mode = CommandLine::Mode::refused;
        result.refusal = why;
        return result;
    }

    // A whole number of seconds within the limits, or 0: digits only, so that "1.5", "+5",
    // "1e3" and a number too long for an int are refused rather than read as something else.
    int waitSeconds (const juce::String& text)
    {
        const auto digits = text.trim();

        if (digits.isEmpty() || ! digits.containsOnly ("0123456789"))
            return 0;

        // Leading zeros go first, so "0005" reads as 5; "0" leaves an empty string, which reads as
        // 0 and is refused.
        const auto significant = digits.trimCharactersAtStart ("0");

        // Five or more significant digits is always above the limit, and stops `getIntValue` from
        // overflowing; "10000" gives 0 here.
        if (significant.length() > 4)
            return 0;

        const auto seconds = significant.getIntValue();
        // "3601" passes the length check but not this one, so it also gives 0.
        return seconds >= 1 && seconds <= CommandLine::maxWaitForPedalSeconds ? seconds : 0;
    }
}

CommandLine CommandLine::parse (const juce::StringArray& arguments)
{
    juce::StringArray words;

    // A word that is only blanks is what quoting left behind, not something the user asked for.
    for (const auto& argument : arguments)
        if (auto word = argument.trim(); word.isNotEmpty())
            words.add (word);

    CommandLine result;

    // Help is looked for before version, so "--version --help" prints the help.
    for (const auto& word : words)
    {
        if (isOption (word, "--help") || isOption (word, "-h"))
        {
            result.mode = Mode::help;
            return result;
        }
    }

    for (const auto& word : words)
    {
        if (isOption (word, "--version"))
        {
            result.mode = Mode::version;
            return result;
        }
    }

    const juce::String waitOption ("--wait-for-pedal");
    const auto waitRange = "a whole number of seconds from 1 to " + juce::String (maxWaitForPedalSeconds);
    bool autoupdate = false;

    // `i` is also advanced inside the loop when the wait's value is the next word, so that word is
    // not read again as an option.
    for (int i = 0; i < words.size(); ++i)
    {
        const auto& word = words[i];

        if (isOption (word, "--autoupdate"))
        {
            if (autoupdate)
                return refused ("--autoupdate is given twice");

            autoupdate = true;
        }
        else if (word.equalsIgnoreCase (waitOption) || word.startsWithIgnoreCase (waitOption + "="))
        {
            // The value is only nonzero after a wait option that was accepted, because a bad value
            // returns at once; nonzero therefore means the option came before.
            if (result.waitForPedalSeconds != 0)
                return refused (waitOption + " is given twice");

            juce::String value;

            // "--wait-for-pedal=" gives an empty value, which `waitSeconds` turns into 0 and a
            // refusal that quotes "".
            if (word.containsChar ('='))
                value = word.fromFirstOccurrenceOf ("=", false, false);
            else if (i + 1 < words.size())
                value = words[++i];
            else
                return refused (waitOption + " needs " + waitRange);

            result.waitForPedalSeconds = waitSeconds (value);

            if (result.waitForPedalSeconds == 0)
                return refused (waitOption + " takes " + waitRange + ", not \"" + value + "\"");
        }
        else if (word.startsWithChar ('-'))
        {
            return refused ("unknown option \"" + word + "\"");
        }
        else
        {
            return refused ("unexpected argument \"" + word + "\"");
        }
    }

    // Checked after the loop, so the order does not matter: "--wait-for-pedal 5 --autoupdate" is
    // accepted.
    if (result.waitForPedalSeconds != 0 && ! autoupdate)
        return refused (waitOption + " works only with --autoupdate");

    result.mode = autoupdate ? Mode::unattended : Mode::interactive;
    return result;
}

juce::String CommandLine::usage (const juce::String& program)
{
    // PROGRAM and MAX are placeholders, replaced by the name given and the wait limit.
    return juce::String (R"(Usage: PROGRAM [--autoupdate [--wait-for-pedal SECONDS]]
       PROGRAM --help | --version

Updates the firmware of the pedal over USB MIDI. Without options it opens its window.

  --autoupdate              update the first pedal in boot mode it finds, unattended,
                            and end: a line a stage on standard output, the verdict
                            last ("Result: ..."); exit code 0 when the pedal then
                            reports this firmware's revision, -1 otherwise
  --wait-for-pedal SECONDS  with --autoupdate: wait up to SECONDS (1 to MAX) for a
                            pedal in boot mode; without it the run searches once
  -h, --help                print this help and end
  --version                 print the program's and the firmware's versions and end
)")
        .replace ("PROGRAM", program)
        .replace ("MAX", juce::String (maxWaitForPedalSeconds));
}
