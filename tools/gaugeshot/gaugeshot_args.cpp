/*
 * Parses gaugeshot's command line into GaugeshotArgs and holds its usage text. Arguments are
 * walked in pairs with ArgWalker: apart from -h and --help, each argument takes the next one as
 * its value before its name is checked. Each option overwrites the field it sets, so a later
 * --pitch or --pitch-raw replaces an earlier one. Numbers go through the local strtod and strtoll
 * readers rather than the shared Parse* readers, and degrees become raw values through
 * DegreesToRaw as soon as they are read.
 */
#include "gaugeshot_args.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "angle.h"
#include "cli_args.h"

const char kGaugeshotUsage[] =
    "usage: gaugeshot [--pitch DEG] [--bank DEG] [--pitch-raw N] [--bank-raw N]\n"
    "                 [--camera Z] [--archive PATH] [--engine PATH] -o FILE.png\n"
    "Renders the gauge headless at 400 x 400 through the engine library and the\n"
    "gauge's own scene code, and writes the frame as PNG.\n"
    "  --pitch DEG      pitch in degrees, nose-up positive\n"
    "  --bank DEG       bank in degrees, right wing down positive\n"
    "  --pitch-raw N    pitch as the simulator's signed 32-bit raw value\n"
    "  --bank-raw N     bank as the simulator's signed 32-bit raw value\n"
    "  --camera Z       camera z before the frame (default 450)\n"
    "  --archive PATH   gauge archive (default ./data_horizon_rouleau.zip)\n"
    "  --engine PATH    engine library (default Engine3D.dll / libEngine3D.so)\n"
    "  -o FILE.png      where to write the frame\n"
    "Every engine call that fails (a broken or missing archive member) is listed\n"
    "on stderr with the engine's reason. Exit status: 0 picture written, nothing\n"
    "failed; 1 no picture; 2 bad arguments; 3 picture written without what failed.\n";

namespace {

// Refuses empty text, trailing characters, overflow and non-finite results such as "nan" or "inf";
// errno is cleared first because strtod sets it only on a range error.
bool ParseDouble(const char* text, double* out) {
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool ParseRaw(const char* text, int32_t* out) {
    char* end = nullptr;
    errno = 0;
    // Base 0 accepts "0x" hex and reads a leading 0 as octal; the range check is done in 64 bits,
    // so "2147483648" is refused rather than wrapped.
    long long v = std::strtoll(text, &end, 0);
    if (end == text || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

} // namespace

bool ParseGaugeshotArgs(int argc, const char* const* argv, GaugeshotArgs* args,
                        std::string* error) {
    *args = GaugeshotArgs{};
    ArgWalker walker(argc, argv);
    std::string_view option, text;
    while (walker.Next(&option)) {
        const std::string opt(option);
        // Help returns success at once, so later arguments, even unknown ones, are never examined.
        if (opt == "-h" || opt == "--help") {
            args->help = true;
            return true;
        }
        // An option keeps the walker's "needs a value" message, but a last argument without a
        // leading dash is reported as unexpected instead.
        if (!walker.Value(option, &text, error)) {
            if (opt.rfind("-", 0) != 0) *error = "unexpected argument " + opt;
            return false;
        }
        const std::string value(text);
        double d = 0;
        bool ok = true;
        if (opt == "--pitch" || opt == "--bank") {
            ok = ParseDouble(value.c_str(), &d);
            // The conditional picks the field to assign; e.g. --bank 180 gives -180 * 2^32 / 360 =
            // -2^31.
            if (ok) (opt == "--pitch" ? args->pitchRaw : args->bankRaw) = DegreesToRaw(d);
        } else if (opt == "--pitch-raw") {
            ok = ParseRaw(value.c_str(), &args->pitchRaw);
        } else if (opt == "--bank-raw") {
            ok = ParseRaw(value.c_str(), &args->bankRaw);
        } else if (opt == "--camera") {
            // Magnitudes of 1e6 or more are refused; the field is written either way, but the
            // failure return follows.
            ok = ParseDouble(value.c_str(), &d) && std::fabs(d) < 1e6;
            args->camera = static_cast<float>(d);
        } else if (opt == "--archive") {
            args->archive = value;
        } else if (opt == "--engine") {
            args->engine = value;
        } else if (opt == "-o" || opt == "--output") {
            args->output = value;
        } else {
            *error = "unknown option " + opt;
            return false;
        }
        if (!ok) {
            *error = "bad value for " + opt + ": " + value;
            return false;
        }
    }
    // The output file is the one argument the parse requires.
    if (args->output.empty()) {
        *error = "no output file: give -o FILE.png";
        return false;
    }
    return true;
}
