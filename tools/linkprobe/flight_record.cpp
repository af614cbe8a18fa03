/*
 * Turns polled raw pitch and bank into the CSV lines of a replayable track. FlightRecorder::Add
 * holds back repeated values until a change or Finish writes the last poll of the hold. Each time
 * then passes through Line, which keeps times increasing.
 */
#include "flight_record.h"

#include <cstdio>

const char kFlightRecordHeader[] =
    "# recorded by linkprobe.exe: pitch and bank as polled, in degrees, nose-up and right "
    "bank positive\n"
    "time_seconds,pitch_degrees,bank_degrees\n";

namespace {

// The raw unit in degrees is 45 / 2^29, so raw * 45 fits a double's mantissa and
// the quotient is exact; + 0.0 writes a raw 0 as 0 rather than -0.
double Degrees(int32_t raw) {
    // The minus sign turns the simulator's negative raw values into positive degrees; -536870912 *
    // -360 / 2^32 = 45.
    return double(raw) * -360.0 / 4294967296.0 + 0.0;
}

} // namespace

std::string FlightRecordLine(long long micros, int32_t pitchRaw, int32_t bankRaw) {
    char line[96];
    // Microseconds split into whole seconds and a six-digit fraction, so 1234567 is written as
    // 1.234567.
    std::snprintf(line, sizeof line, "%lld.%06lld,%.9f,%.9f\n", micros / 1000000, micros % 1000000,
                  Degrees(pitchRaw), Degrees(bankRaw));
    return line;
}

std::string FlightRecorder::Line(long long micros, int32_t pitchRaw, int32_t bankRaw) {
    long long at = micros - firstMicros_;
    // Polls at 1000, 1000 and 900 us give 0, then 1 us, then 2 us.
    if (at <= lastWrittenMicros_) at = lastWrittenMicros_ + 1;
    lastWrittenMicros_ = at;
    return FlightRecordLine(at, pitchRaw, bankRaw);
}

std::string FlightRecorder::Add(long long micros, int32_t pitchRaw, int32_t bankRaw) {
    if (!started_) {
        started_ = true;
        firstMicros_ = micros;
        pitch_ = pitchRaw;
        bank_ = bankRaw;
        return FlightRecordLine(0, pitchRaw, bankRaw);
    }
    if (pitchRaw == pitch_ && bankRaw == bank_) {
        // Each repeat overwrites the pending time, so only the last poll of a hold is kept.
        pending_ = true;
        pendingMicros_ = micros;
        return {};
    }
    // The held poll is written before the change, keeping the lines in time order.
    std::string lines = Finish();
    pitch_ = pitchRaw;
    bank_ = bankRaw;
    return lines + Line(micros, pitchRaw, bankRaw);
}

std::string FlightRecorder::Finish() {
    if (!pending_) return {};
    pending_ = false;
    return Line(pendingMicros_, pitch_, bank_);
}
