// flight_record.h - linkprobe --record: the polled attitude as a track that
// simstandin.exe --attitude csv replays ("time_seconds,pitch_degrees,bank_degrees",
// attitude_source.h), so that a user's own flight can be served again.
//
// Contract
// - A line is written for the first poll, for every poll whose raw pitch or bank
//   differs from the poll before it, and for the last poll of a held attitude
//   (the poll before a change, and the last poll of the run): the stand-in draws
//   a straight line between two samples, and without that last poll it would
//   turn a hold followed by a jump into a slow ramp.
// - Time: seconds since the first poll, to the microsecond; the first line is 0.
//   A poll stamped no later than the line before it (a clock that stood still)
//   is moved a microsecond past it, since the stand-in refuses times that do not
//   increase.
// - Degrees as the gauge reads them (nose-up and right bank positive), with nine
//   decimals: less than a hundredth of the raw unit (360 / 2^32 degree), so the
//   stand-in's DegreesToRaw gives back the very raw values that were polled.
// - Pure: the caller stamps the polls and writes the text.
//
// Depends on nothing but the C++ standard library. Limits: the track format is
// simstandin's (attitude_source.h), which it must stay readable by.
#pragma once

#include <cstdint>
#include <string>

// The first lines of a record: a comment saying what it is, and the header.
extern const char kFlightRecordHeader[];

// One line "seconds,pitch,bank\n" for a time in microseconds and raw angles.
std::string FlightRecordLine(long long micros, int32_t pitchRaw, int32_t bankRaw);

class FlightRecorder {
  public:
    // A poll at `micros` (any clock in microseconds) that read these raw values;
    // returns the lines it completes, often none.
    std::string Add(long long micros, int32_t pitchRaw, int32_t bankRaw);
    // The lines still owed at the end of the run (the last poll of a hold).
    std::string Finish();
    // Whether any poll has been added.
    bool Started() const { return started_; }

  private:
    std::string Line(long long micros, int32_t pitchRaw, int32_t bankRaw);

    bool started_ = false;
    long long firstMicros_ = 0;
    long long lastWrittenMicros_ = 0; // from the first poll
    bool pending_ = false;            // a poll that repeated the last values, not written yet
    long long pendingMicros_ = 0;
    int32_t pitch_ = 0, bank_ = 0; // the values of the last poll
};
