#include "flight_record.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "attitude_source.h"

namespace {

struct Poll {
    long long micros;
    int32_t pitch, bank;
};

// The record of `polls` as a file: header, the lines, and what the end owes.
std::string Record(const std::vector<Poll>& polls) {
    FlightRecorder recorder;
    std::string text = kFlightRecordHeader;
    for (const Poll& p : polls)
        text += recorder.Add(p.micros, p.pitch, p.bank);
    return text + recorder.Finish();
}

// The stand-in, replaying the record, serves at the moment of every poll exactly
// the raw values that poll read: through holds, jumps, the wrap at 180 degrees and
// the ends of the raw range.
TEST(FlightRecorder, ReplayedByTheStandInServesEveryPolledValue) {
    const long long t0 = 86400LL * 1000000 + 123457; // the clock is any counter
    std::vector<Poll> polls;
    long long t = t0;
    const auto poll = [&](long long stepMicros, int32_t pitch, int32_t bank) {
        t += stepMicros;
        polls.push_back({t, pitch, bank});
    };
    poll(0, 0, 0);
    for (int i = 0; i < 5; ++i)
        poll(1100, 0, 0); // held, then a jump
    poll(1000, -119304647, 357913941);
    const int32_t kRaw[] = {1,          -1,          INT32_MAX,   INT32_MIN, INT32_MIN + 1,
                            1073741824, -1073741824, -1073741823, 2004318071};
    for (const int32_t raw : kRaw)
        poll(1500, raw, int32_t(0u - uint32_t(raw)));
    // A roll across 180 degrees, a raw unit at a time at first, then in steps of
    // about 5 degrees.
    for (uint32_t bank = uint32_t(INT32_MAX) - 3; bank != uint32_t(INT32_MIN) + 3; ++bank)
        poll(900, 100, int32_t(bank));
    for (uint32_t k = 0; k < 20; ++k)
        poll(1000, 100, int32_t(uint32_t(INT32_MIN) + k * 60000000u));
    for (int i = 0; i < 30; ++i)
        poll(2000, 100, 55); // a long hold at the end

    const std::string text = Record(polls);
    AttitudeTrack track;
    std::string error;
    ASSERT_TRUE(ParseAttitudeCsv(text, &track, &error)) << error << "\n" << text;
    EXPECT_EQ(track.front().time, 0.0);
    EXPECT_DOUBLE_EQ(track.back().time, double(polls.back().micros - t0) / 1e6);
    for (const Poll& p : polls) {
        const AttitudeRaw served = ToRaw(SampleTrack(track, double(p.micros - t0) / 1e6));
        EXPECT_EQ(served.pitch, p.pitch) << "at " << p.micros - t0 << " us";
        EXPECT_EQ(served.bank, p.bank) << "at " << p.micros - t0 << " us";
    }
    // A line for each change and for the last poll of each hold, nothing else: the
    // first poll, the end of its hold, the jump, 9 + 7 + 20 changes, and the last
    // hold's first and last polls.
    EXPECT_EQ(track.size(), 3u + 9u + 7u + 20u + 2u);
}

TEST(FlightRecorder, WritesChangesAndTheEndsOfHolds) {
    struct Case {
        const char* what;
        std::vector<Poll> polls;
        const char* lines;
    } const kCases[] = {
        {"one poll", {{5000000, 0, 0}}, "0.000000,0.000000000,0.000000000\n"},
        {"the sign: the simulator's negative is nose-up and right bank",
         {{10, -536870912, -1073741824}, {1234577, 536870912, 1073741824}},
         "0.000000,45.000000000,90.000000000\n1.234567,-45.000000000,-90.000000000\n"},
        {"a hold of one poll owes nothing, a hold of several its last poll",
         {{0, 5, 5}, {1000, 6, 5}, {2000, 6, 6}, {3000, 6, 6}, {4000, 6, 6}, {5000, 7, 6}},
         "0.000000,-0.000000419,-0.000000419\n"
         "0.001000,-0.000000503,-0.000000419\n"
         "0.002000,-0.000000503,-0.000000503\n"
         "0.004000,-0.000000503,-0.000000503\n"
         "0.005000,-0.000000587,-0.000000503\n"},
        {"a run that ends in a hold ends with its last poll",
         {{0, 0, INT32_MIN}, {700, 0, INT32_MIN}, {1400, 0, INT32_MIN}},
         "0.000000,0.000000000,180.000000000\n0.001400,0.000000000,180.000000000\n"},
        {"a clock that stands still or goes back still gives increasing times",
         {{1000, 1, 0}, {1000, 2, 0}, {900, 3, 0}, {2500, 4, 0}},
         "0.000000,-0.000000084,0.000000000\n"
         "0.000001,-0.000000168,0.000000000\n"
         "0.000002,-0.000000251,0.000000000\n"
         "0.001500,-0.000000335,0.000000000\n"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(Record(c.polls), std::string(kFlightRecordHeader) + c.lines) << c.what;
    }
    FlightRecorder none;
    EXPECT_FALSE(none.Started());
    EXPECT_EQ(none.Finish(), "");
}

} // namespace
