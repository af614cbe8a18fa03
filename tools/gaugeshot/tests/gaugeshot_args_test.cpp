/*
 * Exercises ParseGaugeshotArgs: the conversion from degrees, which of two options for one axis
 * wins, the messages for refused input, and help. Parse puts a program name in front because the
 * walker skips index 0, so each case lists only the real arguments.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gaugeshot_args.h"

namespace {

bool Parse(std::vector<const char*> argv, GaugeshotArgs* args, std::string* error) {
    argv.insert(argv.begin(), "gaugeshot");
    return ParseGaugeshotArgs(int(argv.size()), argv.data(), args, error);
}

TEST(GaugeshotArgs, DegreesBecomeRawWithTheSimulatorConvention) {
    GaugeshotArgs a;
    std::string e;
    ASSERT_TRUE(
        Parse({"--pitch", "90", "--bank", "-0.8381903171539307", "--camera", "300", "-o", "x.png"},
              &a, &e))
        << e;
    // -90 * 2^32 / 360 = -2^30; the bank text is chosen so that 0.8381903171539307 * 2^32 / 360
    // rounds to 10000000, made positive by the negated sign.
    EXPECT_EQ(a.pitchRaw, -(1 << 30));
    EXPECT_EQ(a.bankRaw, 10000000);
    EXPECT_EQ(a.camera, 300.0f);
    EXPECT_EQ(a.output, "x.png");
    // The later option for an axis wins.
    ASSERT_TRUE(Parse({"--pitch", "10", "--pitch-raw", "-2147483648", "-o", "x.png"}, &a, &e));
    EXPECT_EQ(a.pitchRaw, INT32_MIN);
    // 180 degrees gives -2^31, which replaces the earlier raw value.
    ASSERT_TRUE(Parse({"--bank-raw", "0x7fffffff", "--bank", "180", "-o", "x.png"}, &a, &e));
    EXPECT_EQ(a.bankRaw, INT32_MIN);
}

TEST(GaugeshotArgs, BadInputIsRefusedWithAReason) {
    const struct {
        std::vector<const char*> argv;
        const char* reason;
    } cases[] = {
        {{"--pitch", "10"}, "no output file"},
        {{"--pitch", "ten", "-o", "x.png"}, "bad value for --pitch"},
        {{"--pitch", "nan", "-o", "x.png"}, "bad value for --pitch"},
        {{"--bank-raw", "2147483648", "-o", "x.png"}, "bad value for --bank-raw"},
        {{"--bank-raw", "12abc", "-o", "x.png"}, "bad value for --bank-raw"},
        {{"--camera", "1e300", "-o", "x.png"}, "bad value for --camera"},
        {{"--frobnicate", "1", "-o", "x.png"}, "unknown option --frobnicate"},
        {{"-o"}, "-o needs a value"},
        {{"-o", "x.png", "stray"}, "unexpected argument stray"},
        {{"stray", "-o", "x.png"}, "unknown option stray"},
    };
    // Each case must fail with a message that contains its reason; the last two show that a value
    // is taken before the option is checked: "stray" at the end has nothing after it, while at the
    // start it swallows -o.
    for (const auto& c : cases) {
        GaugeshotArgs a;
        std::string e;
        EXPECT_FALSE(Parse(c.argv, &a, &e)) << c.reason;
        EXPECT_NE(e.find(c.reason), std::string::npos) << e;
    }
}

TEST(GaugeshotArgs, HelpStopsTheParseAndNamesEveryOption) {
    GaugeshotArgs a;
    std::string e;
    // What stands before --help is read; what follows it is not.
    EXPECT_FALSE(Parse({"--pitch", "ten", "--help"}, &a, &e));
    for (const std::vector<const char*>& argv :
         std::vector<std::vector<const char*>>{{"--help"}, {"-h", "--bogus"}}) {
        ASSERT_TRUE(Parse(argv, &a, &e)) << e;
        EXPECT_TRUE(a.help);
    }
    const std::string usage = kGaugeshotUsage;
    // The usage text must name every option that ParseGaugeshotArgs accepts.
    for (const char* option : {"--pitch", "--bank", "--pitch-raw", "--bank-raw", "--camera",
                               "--archive", "--engine", "-o FILE.png"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

} // namespace
