/*
 * Turns the flashwell-pedal command line into PedalOptions and holds its help text. parse works in
 * two passes. It first gathers the last value of each known option into a map, checking only that
 * the option exists and has a value. It then applies them in a fixed order: the fault first,
 * through EmulatedPedalLink::configFromName, then the timing, name, count and file options over
 * it. That order lets --appear-after 500 win over the setting of --fault late wherever it stands.
 */
#include "pedal/PedalOptions.h"

#include "emulator/EmulatedPedalLink.h"

#include <map>

namespace pedal
{
    namespace
    {
        // The fault names are kept in one string, so the unknown-fault error and the usage text
        // list the same ones.
        const char* const faultNames = "healthy, absent, never-comes-back, silent-after-restart, wrong-revision, short-reply, noisy, "
                                       "late, pulled-mid-stream, replugged";

        // Accepts only digits with at most one dot, after trimming, so signs, exponents and
        // negatives fail: "2.5" and ".5" pass, while "-1", "1e3", "1.2.3" and "." fail. On
        // failure, value is left as it was.
        bool toNumber (const juce::String& text, double& value)
        {
            const auto t = text.trim();

            if (t.isEmpty() || ! t.containsOnly ("0123456789.") || t.indexOfChar ('.') != t.lastIndexOfChar ('.') || t == ".")
                return false;

            value = t.getDoubleValue();
            return true;
        }
    }

    bool PedalOptions::parse (const juce::StringArray& args, PedalOptions& options, juce::String& error)
    {
        // Starts from the defaults, so nothing the caller passed in survives, even when parsing
        // fails part way.
        options = {};
        // A later occurrence of an option overwrites the earlier one: --timeout 5 --timeout 9
        // gives 9.
        std::map<juce::String, juce::String> values;

        static const juce::StringArray valued { "--fault", "--name", "--name-after-restart", "--identify-delay-ms",
                                                "--revision-delay-ms", "--min-data-gap-ms", "--erase-time-ms",
                                                "--restart-ms", "--noise-interval-ms", "--report", "--stream",
                                                "--exit-after-restart", "--timeout", "--input-buffer",
                                                "--appear-after", "--vanish-after", "--back-after" };

        for (int i = 0; i < args.size(); ++i)
        {
            auto option = args[i];
            juce::String value;
            bool hasValue = false;

            // Help only sets its flag and parsing goes on, so an unknown option given with it
            // still fails. --help=x is split below and refused as unknown.
            if (option == "--help" || option == "-h")
            {
                options.help = true;
                continue;
            }

            // --timeout=2.5 splits into --timeout and 2.5 at the first equals sign. --timeout=
            // gives an empty value that toNumber later refuses.
            if (option.startsWith ("--") && option.containsChar ('='))
            {
                value = option.fromFirstOccurrenceOf ("=", false, false);
                option = option.upToFirstOccurrenceOf ("=", false, false);
                hasValue = true;
            }

            if (! valued.contains (option))
            {
                // The error quotes the word as given, with any = part.
                error = "unknown option \"" + args[i] + "\"";
                return false;
            }

            if (! hasValue)
            {
                if (i + 1 >= args.size())
                {
                    error = option + " needs a value";
                    return false;
                }

                // The next word is taken as the value whatever it looks like, so --name --fault
                // names the port --fault.
                value = args[++i];
            }

            values[option] = value;
        }

        if (values.count ("--fault") != 0)
            options.fault = values["--fault"];

        // Runs even without --fault, so config and present always start from a fault's settings,
        // healthy by default, before the options below override them.
        if (! emulator::EmulatedPedalLink::configFromName (options.fault, options.config, options.present))
        {
            error = "unknown fault \"" + options.fault + "\" (known: " + faultNames + ")";
            return false;
        }

        if (options.fault.isEmpty())
            options.fault = "healthy";

        auto& c = options.config;
        // Each entry points at the field it fills. An option not given leaves the fault's value in
        // place.
        const std::pair<const char*, double*> numbers[] = {
            { "--identify-delay-ms", &c.identifyDelayMs },
            { "--revision-delay-ms", &c.revisionDelayMs },
            { "--min-data-gap-ms", &c.minDataGapMs },
            { "--erase-time-ms", &c.eraseTimeMs },
            { "--restart-ms", &c.restartMs },
            { "--noise-interval-ms", &c.faults.noiseIntervalMs },
            { "--appear-after", &c.appearAfterMs },
            { "--back-after", &c.backAfterMs },
            { "--exit-after-restart", &options.exitAfterRestart },
            { "--timeout", &options.timeout },
        };

        for (const auto& [name, target] : numbers)
        {
            if (values.count (name) == 0)
                continue;

            // A failure returns at once, leaving the fields of earlier entries already written.
            if (! toNumber (values[name], *target))
            {
                error = juce::String (name) + " needs a number of zero or more, not \"" + values[name] + "\"";
                return false;
            }
        }

        for (const auto& [name, target] : { std::make_pair ("--name", &c.bootName), std::make_pair ("--name-after-restart", &c.nameAfterRestart) })
        {
            if (values.count (name) == 0)
                continue;

            // Only blankness is checked, on the trimmed text. The name is stored untrimmed, so
            // surrounding spaces stay in the port name.
            if (values[name].trim().isEmpty())
            {
                error = juce::String (name) + " needs a port name";
                return false;
            }

            *target = values[name];
        }

        for (const auto& [name, target] : { std::make_pair ("--input-buffer", &options.inputBuffer), std::make_pair ("--vanish-after", &c.vanishAfterData) })
        {
            if (values.count (name) == 0)
                continue;

            const auto text = values[name].trim();

            // At most six digits, so up to 999999, which keeps getIntValue within int. 0 passes,
            // which for --input-buffer means no buffer.
            if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 6)
            {
                error = juce::String (name) + " needs a whole number of messages, not \"" + values[name] + "\"";
                return false;
            }

            *target = text.getIntValue();
        }

        // Relative paths are resolved against the working directory at parse time, so a later
        // change of directory does not move the files. A full path stays as it is.
        const auto cwd = juce::File::getCurrentWorkingDirectory();

        if (values.count ("--report") != 0)
            options.report = cwd.getChildFile (values["--report"]);

        if (values.count ("--stream") != 0)
            options.stream = cwd.getChildFile (values["--stream"]);

        return true;
    }

    // The exit codes listed match what PedalMain sets: 2 when parse fails, 1 when ports cannot be
    // made or could not be made for the pedal.
    juce::String PedalOptions::usage()
    {
        return juce::String (R"(flashwell-pedal: an emulated Bramblet pedal on this computer's MIDI ports, for trying
an update with flashwell without a pedal. It shows the port pair "Bramblet boot" (a pedal
in its boot mode), takes the update, restarts (its ports vanish and come back as
"Bramblet") and reports the new revision when the stream was complete and well paced.

Usage: flashwell-pedal [OPTIONS]
  --fault NAME               how the pedal behaves: )") +
               faultNames + R"(
  --name NAME                its port name in boot mode (default "Bramblet boot")
  --name-after-restart NAME  its port name once restarted (default "Bramblet")
  --identify-delay-ms MS     how late it answers the identify request (default 5)
  --revision-delay-ms MS     how late it answers the revision query (default 5)
  --min-data-gap-ms MS       the shortest gap between update messages it takes (default 30)
  --erase-time-ms MS         the gap it needs after the update begin (default 0)
  --restart-ms MS            how long its restart takes (default 1500)
  --noise-interval-ms MS     send noise this often during the update (default: "noisy" 7, else none)
  --appear-after MS          plug its cable in this long after the start (default 0; "late" 3000)
  --vanish-after N           pull its cable right after it took the N-th update data message
                             of its first update (default: never; "pulled-mid-stream" 120)
  --back-after MS            plug it in again this long after the cable was pulled, in boot
                             mode, ready for a whole update (default: never; "replugged" 3000)
  --input-buffer N           messages its input buffer holds (default 32): they reach the pedal
                             no faster than its flash takes them, and one that finds the
                             buffer full is lost; 0: none, every message counts as it is read
  --report FILE              write the report there at the end (default: standard output)
  --stream FILE              write the update stream it received there, byte for byte
  --exit-after-restart S     end S seconds after the update made it restart
  --timeout S                end S seconds after the start, whatever happened
  --help                     this text

It ends on SIGTERM or SIGINT (Ctrl-C) too, and always writes its report as it ends.
Exit codes: 0 ended normally, 1 no MIDI ports could be made, 2 wrong command line.
)";
    }
}
