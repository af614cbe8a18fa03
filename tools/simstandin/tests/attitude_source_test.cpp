/*
 * Tests the attitude sources directly: the bounds and smoothness of the scripted motion, the raw
 * values and timing of the steps, CSV parsing and its error messages, sampling of a track across
 * the ±180 wrap, loading from a file, and the shipped flight. The CsvFile fixture writes its text
 * to one scratch path and removes the file after each test.
 */
#include "attitude_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <utility>
#include <vector>

#include "scratch_dir.h"

namespace {

// Samples 100 s in 10 ms steps. It asserts the ±20° pitch and ±60° bank limits and a change of
// less than 0.5° per step, and then checks that both peaks come within 0.1° of their limits.
TEST(ScriptedAttitude, StartsLevelAndSwingsSmoothlyWithinItsLimits) {
    const AttitudeDegrees start = ScriptedAttitude(0.0);
    EXPECT_EQ(start.pitch, 0.0);
    EXPECT_EQ(start.bank, 0.0);
    double maxPitch = 0, maxBank = 0;
    AttitudeDegrees previous = start;
    // A loop variable of i * 0.01 keeps each sample time exact to one multiplication; adding 0.01
    // each time would pile up rounding error.
    for (int i = 1; i <= 100 * 100; ++i) { // 100 s in 10 ms steps
        const AttitudeDegrees a = ScriptedAttitude(i * 0.01);
        ASSERT_LE(std::fabs(a.pitch), 20.0);
        ASSERT_LE(std::fabs(a.bank), 60.0);
        // At most 60 * 2pi / 8 deg/s of roll: under half a degree per 10 ms.
        ASSERT_LT(std::fabs(a.bank - previous.bank), 0.5) << "jump at " << i * 0.01 << " s";
        ASSERT_LT(std::fabs(a.pitch - previous.pitch), 0.5) << "jump at " << i * 0.01 << " s";
        maxPitch = std::fmax(maxPitch, std::fabs(a.pitch));
        maxBank = std::fmax(maxBank, std::fabs(a.bank));
        previous = a;
    }
    EXPECT_GT(maxPitch, 19.9);
    EXPECT_GT(maxBank, 59.9);
    // The two motions do not run in step: at a quarter of the roll period the bank
    // is at its peak while the pitch is not.
    const AttitudeDegrees quarter = ScriptedAttitude(2.0);
    EXPECT_NEAR(quarter.bank, 60.0, 1e-9);
    EXPECT_LT(std::fabs(quarter.pitch), 19.0);
}

// Pins the raw values of steps 0 and 1, and checks that step 1's pitch is exactly twice step 0's.
TEST(SteppedAttitude, EveryStepDrawsAPictureOfItsOwn) {
    EXPECT_EQ(SteppedAttitude(0).pitch, 1193047);
    EXPECT_EQ(SteppedAttitude(0).bank, -3579139);
    EXPECT_EQ(SteppedAttitude(1).pitch, 2 * 1193047);
    // About 0.1 degree nose-down and 0.3 degree right bank more at each step.
    EXPECT_NEAR(RawToDegrees(SteppedAttitude(9).pitch), -1.0f, 1e-3f);
    EXPECT_NEAR(RawToDegrees(SteppedAttitude(9).bank), 3.0f, 1e-3f);
    // Past the wrap of 32 bits and on: what the gauge draws (single-precision
    // degrees) tells every step of a long run from every other.
    std::vector<std::pair<float, float>> drawn;
    // Turns 20000 steps into the float degrees the gauge draws and sorts the pairs. adjacent_find
    // then finds no two equal neighbours, which means no two steps draw the same picture.
    for (uint64_t k = 0; k < 20000; ++k) {
        const AttitudeRaw a = SteppedAttitude(k);
        drawn.push_back({RawToDegrees(a.pitch), RawToDegrees(a.bank)});
    }
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(std::adjacent_find(drawn.begin(), drawn.end()), drawn.end());
    // The raw values never come back within 2^32 steps; a sample far out shows it.
    EXPECT_NE(SteppedAttitude(0xFFFFFFFFu).pitch, SteppedAttitude(0).pitch);
    EXPECT_EQ(SteppedAttitude(0x100000000u).pitch, SteppedAttitude(0).pitch);
}

// A negative time falls in step 0. stepMs 0 gives step 1 at 1000 µs, just as 1 ms does. The
// largest stepMs is 4294967295 ms, which is 4294967295000 µs, and that time is exactly the start
// of step 1, so the sum needs 64 bits. At 100 ms, one hour is 3600000000 / 100000 = 36000 steps.
TEST(SteppedAttitude, StepsBeginEveryStepMs) {
    struct {
        uint32_t stepMs;
        long long micros;
        uint64_t step;
    } const kCases[] = {
        {20, -5, 0},
        {20, 0, 0},
        {20, 19999, 0},
        {20, 20000, 1},
        {20, 60001, 3},
        {1, 999, 0},
        {1, 1000, 1},
        {0, 1000, 1},
        {4294967295u, 4294967295000LL, 1},
        {100, 3600000000LL, 36000},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(StepAt(c.stepMs, c.micros), c.step) << c.stepMs << " ms at " << c.micros;
        // These two checks bracket the time: the step's start is not after max(micros, 0), and the
        // next step's start is after micros.
        EXPECT_LE(StepStartMicros(c.stepMs, c.step), std::max(c.micros, 0LL));
        EXPECT_GT(StepStartMicros(c.stepMs, c.step + 1), c.micros);
    }
}

// The text mixes a UTF-8 byte-order mark, a header with spaces, CRLF and LF endings, a comment, a
// blank line, padded fields, a tab-indented comment, explicit signs, an exponent, and a last line
// without a newline. The header is skipped, and three samples remain.
TEST(ParseAttitudeCsv, AcceptsHeaderCommentsBlanksCrLfAndBom) {
    const char* text = "\xEF\xBB\xBF"
                       "time_seconds, pitch_degrees, bank_degrees\r\n"
                       "# a climbing turn\r\n"
                       "\r\n"
                       "0, 0, 0\r\n"
                       "  1.5 ,  -2.25,30  \r\n"
                       "\t# indented comment\n"
                       "3,+4,-1e1";
    AttitudeTrack track;
    std::string error;
    ASSERT_TRUE(ParseAttitudeCsv(text, &track, &error)) << error;
    ASSERT_EQ(track.size(), 3u);
    EXPECT_EQ(track[1].time, 1.5);
    EXPECT_EQ(track[1].attitude.pitch, -2.25);
    EXPECT_EQ(track[1].attitude.bank, 30.0);
    EXPECT_EQ(track[2].time, 3.0);
    EXPECT_EQ(track[2].attitude.pitch, 4.0);
    EXPECT_EQ(track[2].attitude.bank, -10.0);
}

struct CsvErrorCase {
    const char* text;
    const char* error;
};

const CsvErrorCase kCsvErrors[] = {
    {"0,1\n", "line 1: expected 3 values (time,pitch,bank), found 2"},
    {"0,1,2,3\n", "line 1: expected 3 values (time,pitch,bank), found 4"},
    {"0,1,2\n1,x,2\n", "line 2: pitch 'x' is not a finite number"},
    {"0,,1\n", "line 1: pitch '' is not a finite number"},
    {"0,1 2,3\n", "line 1: pitch '1 2' is not a finite number"},
    {"0,1,nan\n", "line 1: bank 'nan' is not a finite number"},
    {"0,inf,1\n", "line 1: pitch 'inf' is not a finite number"},
    {"0,0,0\nnan,1,2\n", "line 2: time 'nan' is not a finite number"},
    {"0,1e400,1\n", "line 1: pitch '1e400' is not a finite number"},
    {"0x10,0,0\n", "line 1: time '0x10' is not a finite number"},
    {"-1,0,0\n", "line 1: time must not be negative"},
    {"0,0,0\n0,1,1\n", "line 2: time 0 is not after the previous sample's"},
    {"1,0,0\n\n0.5,0,0\n", "line 3: time 0.5 is not after the previous sample's"},
    // Only the first line may be a header; a second word line is an error.
    {"time,pitch,bank\nfoo,bar,baz\n", "line 2: time 'foo' is not a finite number"},
    {"0,0,0\ntime,pitch,bank\n", "line 2: time 'time' is not a finite number"},
    {"", "no samples (expected lines of time,pitch,bank)"},
    {"# nothing but a comment\n\n", "no samples (expected lines of time,pitch,bank)"},
    {"time,pitch,bank\n", "no samples (expected lines of time,pitch,bank)"},
};

// The track starts with one sample at 7.0, so that each failure can be shown to leave it
// untouched.
TEST(ParseAttitudeCsv, RefusesMalformedInputNamingTheLineAndKeepsTheTrack) {
    for (const CsvErrorCase& c : kCsvErrors) {
        AttitudeTrack track = {{7.0, {1.0, 2.0}}};
        std::string error;
        EXPECT_FALSE(ParseAttitudeCsv(c.text, &track, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        ASSERT_EQ(track.size(), 1u) << c.text;
        EXPECT_EQ(track[0].time, 7.0);
    }
}

// With samples at 1, 3 and 4 s, times before the first sample hold the first and times after the
// last hold the last. t=2 lies halfway between 1 and 3, giving pitch (0+10)/2 = 5 and bank
// (10-30)/2 = -10. t=3.5 lies halfway between 3 and 4, giving pitch 2.5 and bank -15.
TEST(SampleTrack, HoldsTheEndsAndInterpolatesBetweenSamples) {
    const AttitudeTrack track = {{1.0, {0.0, 10.0}}, {3.0, {10.0, -30.0}}, {4.0, {-5.0, 0.0}}};
    struct {
        double t, pitch, bank;
    } const kCases[] = {
        {0.0, 0.0, 10.0},  {1.0, 0.0, 10.0},   {2.0, 5.0, -10.0},
        {2.5, 7.5, -20.0}, {3.0, 10.0, -30.0}, {3.5, 2.5, -15.0},
        {4.0, -5.0, 0.0},  {100.0, -5.0, 0.0}, {-1.0, 0.0, 10.0},
    };
    for (const auto& c : kCases) {
        const AttitudeDegrees a = SampleTrack(track, c.t);
        EXPECT_DOUBLE_EQ(a.pitch, c.pitch) << "t=" << c.t;
        EXPECT_DOUBLE_EQ(a.bank, c.bank) << "t=" << c.t;
    }
}

// Going from 170 to -170 is a 20° roll through +180, not a 340° roll back through 0. Mid-way the
// bank is 180, and at 1.5 s it is 185, not yet folded. ToRaw folds 185 to -175 and turns 180 into
// INT32_MIN. The left roll runs the other way, with -180 at mid-way and -175 at 0.5 s.
TEST(SampleTrack, CrossesTheWrapTheShortWay) {
    const AttitudeTrack rightRoll = {{0.0, {0.0, 170.0}}, {2.0, {0.0, -170.0}}};
    EXPECT_DOUBLE_EQ(SampleTrack(rightRoll, 1.0).bank, 180.0);
    EXPECT_DOUBLE_EQ(SampleTrack(rightRoll, 1.5).bank, 185.0);
    EXPECT_EQ(ToRaw(SampleTrack(rightRoll, 1.0)).bank, INT32_MIN);
    EXPECT_EQ(ToRaw(SampleTrack(rightRoll, 1.5)).bank, DegreesToRaw(-175.0));
    const AttitudeTrack leftRoll = {{0.0, {0.0, -170.0}}, {2.0, {0.0, 170.0}}};
    EXPECT_DOUBLE_EQ(SampleTrack(leftRoll, 1.0).bank, -180.0);
    EXPECT_EQ(ToRaw(SampleTrack(leftRoll, 0.5)).bank, DegreesToRaw(-175.0));
}

class CsvFile : public ::testing::Test {
  protected:
    void TearDown() override { std::remove(path_.c_str()); }
    // Binary mode keeps "\n" as written. Each call truncates the file and rewrites it.
    void Write(const char* text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string path_ = ScratchDir() + "attitude_source_test.csv";
};

TEST_F(CsvFile, LoadsAFileAndNamesItInErrors) {
    Write("t,p,b\n0,1,2\n2,3,4\n");
    AttitudeTrack track;
    std::string error;
    ASSERT_TRUE(LoadAttitudeCsv(path_, &track, &error)) << error;
    EXPECT_EQ(track.size(), 2u);

    // The error is prefixed with the path, and its line number is the file's line number.
    Write("0,1,2\n2,3\n");
    EXPECT_FALSE(LoadAttitudeCsv(path_, &track, &error));
    EXPECT_EQ(error, path_ + ": line 2: expected 3 values (time,pitch,bank), found 2");

    // The file is removed so that the third load hits the "cannot read the file" case. The track
    // still holds the first load's 2 samples after both failures.
    std::remove(path_.c_str());
    EXPECT_FALSE(LoadAttitudeCsv(path_, &track, &error));
    EXPECT_EQ(error, path_ + ": cannot read the file");
    EXPECT_EQ(track.size(), 2u);
}

} // namespace

// The flight that scripts/bench-flight replays must keep the gauge drawing: at
// least 60 s, pitch and bank both moving between every two samples, and rolls
// beyond 90 degrees and through 180.
TEST(ShippedFlight, MovesAllTheTimeAndRollsPastNinety) {
    AttitudeTrack track;
    std::string error;
    ASSERT_TRUE(LoadAttitudeCsv(HORIZON_SHIPPED_FLIGHT, &track, &error)) << error;
    EXPECT_GE(track.back().time - track.front().time, 60.0);
    size_t pastNinety = 0, throughTheWrap = 0;
    for (size_t i = 1; i < track.size(); ++i) {
        const AttitudeDegrees a = track[i - 1].attitude, b = track[i].attitude;
        // Samples are compared as raw values, so movement too small to change the raw value counts
        // as standing still.
        EXPECT_NE(ToRaw(a).pitch, ToRaw(b).pitch) << "at " << track[i].time << " s";
        EXPECT_NE(ToRaw(a).bank, ToRaw(b).bank) << "at " << track[i].time << " s";
        // Each bool adds 0 or 1. A bank difference of more than 180° between neighbours means the
        // stored values jump across ±180, which SampleTrack crosses the short way.
        pastNinety += std::abs(b.bank) > 90.0;
        throughTheWrap += std::abs(b.bank - a.bank) > 180.0;
    }
    EXPECT_GT(pastNinety, 0u);
    EXPECT_GT(throughTheWrap, 0u);
}
