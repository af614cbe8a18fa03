/*
 * Turns linkprobe's arguments into a ProbeOptions. Options are walked one at a time: flags set
 * booleans, --record takes a file name, and three numeric options take unsigned 32-bit values.
 * Checks between options run only once all of them are read. ProbeUsage gives the help text, whose
 * defaults match those in ProbeOptions.
 */
#include "probe_options.h"

#include "cli_args.h"

bool ParseProbeOptions(int argc, const char* const* argv, ProbeOptions* options,
                       std::string* error) {
    // Parsing fills a local copy and copies it out only at the end, so on failure *options is left
    // as it was.
    ProbeOptions o;
    ArgWalker args(argc, argv);
    std::string_view option, value;
    while (args.Next(&option)) {
        // When TakeFlag reports a match, the option has no value to read, so the loop moves on.
        if (TakeFlag(option, {{"--help", &o.help}, {"--bench", &o.bench}})) continue;
        if (option == "--record") {
            if (!args.Value(option, &value, error)) return false;
            // An empty file name is refused here, before any file is created.
            if (value.empty()) {
                *error = BadValue(option, value, "a file name");
                return false;
            }
            // A repeated --record keeps the last name given, as repeated numeric options keep
            // their last value.
            o.recordPath = value;
            continue;
        }
        // From here the numeric options share one path: field points at the member to set, and
        // null means the option is unknown.
        uint32_t* field = option == "--seconds"     ? &o.seconds
                          : option == "--simulator" ? &o.simulator
                          : option == "--count"     ? &o.count
                                                    : nullptr;
        if (!field) {
            *error = "unknown option '" + std::string(option) + "' (see --help)";
            return false;
        }
        if (!args.Value(option, &value, error)) return false;
        // Zero is refused only for --count. --seconds 0 is allowed, and --simulator 0 accepts any
        // simulator.
        if (!ParseUnsigned32(value, field) || (field == &o.count && *field == 0)) {
            *error = BadValue(option, value,
                              field == &o.count ? "a whole number from 1 to 4294967295"
                                                : "a whole number from 0 to 4294967295");
            return false;
        }
    }
    // A record is taken while polling; one with no poll at all could not be replayed.
    if (!o.recordPath.empty() && o.bench) {
        *error = "--record goes with polling, not with --bench";
        return false;
    }
    // --seconds 0 on its own is accepted and polls not at all, but with --record it is refused.
    if (!o.recordPath.empty() && o.seconds == 0) {
        *error = "--record needs at least one second of polling (--seconds 1 or more)";
        return false;
    }
    *options = o;
    return true;
}

// The raw string is returned as is and lasts for the whole program. Its defaults and ranges must
// be kept in step with ProbeOptions and the checks above.
const char* ProbeUsage() {
    return R"(usage: linkprobe.exe [--seconds N] [--simulator ID] [--record FILE.csv]
       linkprobe.exe [--simulator ID] --bench [--count N]

Opens a session with the simulator's IPC server as the gauge does, prints the
outcome by name and code, the server and simulator versions, then polls pitch and
bank about once a millisecond and prints them in degrees with the exchange rate and
the round-trip median (p50) and p99.

  --seconds N      how long to poll (default 5)
  --simulator ID   the simulator identifier to ask for; 0 accepts any (default 0)
  --record FILE    while polling, write the attitude to FILE as simstandin.exe
                   --attitude csv replays it: "time_seconds,pitch_degrees,bank_degrees",
                   a line for each change of the polled values and for the last poll
                   of each held attitude, time from the first poll, degrees with nine
                   decimals (the polled raw values exactly). Ctrl+C ends the polling
                   early and still writes the record whole.
  --bench          instead of polling, time N exchanges of the gauge's poll batch and
                   N bare message round trips with an empty batch, alternating in
                   blocks, and print both medians, p99 and their ratio
  --count N        exchanges of each kind for --bench (default 10000)
  --help           this text

Exit status: 0 when the session opened and every exchange succeeded (and the
record, if asked for, was written whole), 1 otherwise, 2 for a bad command line or
a record file that cannot be created.
)";
}
