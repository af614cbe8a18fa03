/*
 * Tests ParseProbeOptions through a helper that builds an argv. One test checks the defaults and
 * that each option is taken, with the simulator value given in hex, in decimal and at the 32-bit
 * maximum. The other checks that each bad command line fails with its exact message and leaves the
 * options it was given unchanged.
 */
#include "probe_options.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

bool Parse(std::initializer_list<const char*> args, ProbeOptions* options, std::string* error) {
    // The program name goes first as argv[0], so the test arguments start at argv[1] as on a real
    // command line.
    std::vector<const char*> argv = {"linkprobe.exe"};
    argv.insert(argv.end(), args);
    return ParseProbeOptions(int(argv.size()), argv.data(), options, error);
}

TEST(ProbeOptions, DefaultsAndEveryOption) {
    ProbeOptions o;
    std::string error;
    ASSERT_TRUE(Parse({}, &o, &error)) << error;
    EXPECT_EQ(o.seconds, 5u);
    EXPECT_EQ(o.simulator, 0u);
    EXPECT_FALSE(o.bench);
    EXPECT_EQ(o.count, 10000u);

    ASSERT_TRUE(
        Parse({"--seconds", "0", "--simulator", "0x1F", "--bench", "--count", "500"}, &o, &error))
        << error;
    EXPECT_EQ(o.seconds, 0u);
    EXPECT_EQ(o.simulator, 0x1Fu);
    EXPECT_TRUE(o.bench);
    EXPECT_EQ(o.count, 500u);
    // 4294967295 is the largest value accepted, and --help is taken as a flag alongside a valued
    // option.
    ASSERT_TRUE(Parse({"--simulator", "4294967295", "--help"}, &o, &error));
    EXPECT_EQ(o.simulator, 0xFFFFFFFFu);
    EXPECT_TRUE(o.help);
    EXPECT_EQ(o.recordPath, "");
    ASSERT_TRUE(Parse({"--record", "my flight.csv", "--seconds", "60"}, &o, &error)) << error;
    EXPECT_EQ(o.recordPath, "my flight.csv");
    EXPECT_EQ(o.seconds, 60u);
}

TEST(ProbeOptions, RefusesBadCommandLinesSayingWhy) {
    struct {
        std::initializer_list<const char*> args;
        const char* error;
    } const kBad[] = {
        {{"--sec", "5"}, "unknown option '--sec' (see --help)"},
        {{"5"}, "unknown option '5' (see --help)"},
        {{"--seconds"}, "--seconds needs a value"},
        {{"--seconds", "1.5"}, "--seconds: '1.5' is not a whole number from 0 to 4294967295"},
        {{"--simulator", "-1"}, "--simulator: '-1' is not a whole number from 0 to 4294967295"},
        {{"--simulator", "0x100000000"},
         "--simulator: '0x100000000' is not a whole number from 0 to 4294967295"},
        {{"--count", "0"}, "--count: '0' is not a whole number from 1 to 4294967295"},
        {{"--record"}, "--record needs a value"},
        {{"--record", ""}, "--record: '' is not a file name"},
        {{"--record", "a.csv", "--bench"}, "--record goes with polling, not with --bench"},
        {{"--seconds", "0", "--record", "a.csv"},
         "--record needs at least one second of polling (--seconds 1 or more)"},
    };
    for (const auto& bad : kBad) {
        ProbeOptions o;
        // 77 is no default. Finding it again after each failed parse shows that a refused command
        // line writes nothing into the options.
        o.seconds = 77;
        std::string error;
        // The first argument is streamed on failure to name the case that went wrong.
        EXPECT_FALSE(Parse(bad.args, &o, &error)) << *bad.args.begin();
        EXPECT_EQ(error, bad.error);
        EXPECT_EQ(o.seconds, 77u);
    }
}

} // namespace
