/*
 * Serves one client message at a time against a private copy of the simulator data in `sim`.
 * ServeMessage first asks FaultsDue whether this message falls in the misbehaviour window, then
 * stores the version fields and the current attitude into `sim`, walks the batch with ServeBatch,
 * adds to the counters, and tampers with the batch or changes the reply only inside the window.
 * CurrentAttitude picks the attitude by mode. TakeChangeLines and TakeServedChange build record
 * lines and remember what they have already written in `changesRecorded`, `servedRecorded` and
 * `lastServed`. These three fields must start at zero.
 */
#include "standin_server.h"

#include <cinttypes>
#include <cstdio>

#include "standin_record.h"

// `exchanges` is only raised later in ServeMessage, so it is the zero-based number of the message
// about to be served. Example: faultAfter 2 and faultCount 3 make messages 2, 3 and 4 faulty; for
// message 5, 5 - 2 = 3 is not below 3. The subtraction runs only once exchange >= first, so it
// cannot wrap.
bool FaultsDue(const StandIn& standIn) {
    const uint64_t exchange = standIn.counters.exchanges;
    const uint64_t first = standIn.options.faultAfter, count = standIn.options.faultCount;
    return exchange >= first && (count == 0 || exchange - first < count);
}

// Script and Csv take seconds as a double, while Steps stays in integer microseconds through
// StepAt. Fixed ignores `elapsedMicros` and falls through to the raw option values.
AttitudeRaw CurrentAttitude(const StandIn& standIn, long long elapsedMicros) {
    const double seconds = double(elapsedMicros) / 1e6;
    switch (standIn.options.attitude) {
    case AttitudeMode::Script:
        return ToRaw(ScriptedAttitude(seconds));
    case AttitudeMode::Csv:
        return ToRaw(SampleTrack(standIn.track, seconds));
    case AttitudeMode::Steps:
        return SteppedAttitude(StepAt(standIn.options.stepMs, elapsedMicros));
    case AttitudeMode::Fixed:
        break;
    }
    return {standIn.options.pitchRaw, standIn.options.bankRaw};
}

// Writes one line for every step from `changesRecorded` up to and including the current one. Each
// line is stamped at the step's own start, not at the time of the call. Example with stepMs 20: if
// step 0 is already out and elapsed is 45000, StepAt gives 2, so steps 1 and 2 are written at
// start+20000 and start+40000, and `changesRecorded` ends at 3.
std::string TakeChangeLines(StandIn* standIn, long long startMicros, long long elapsedMicros) {
    std::string lines;
    if (standIn->options.attitude != AttitudeMode::Steps) return lines;
    const uint32_t stepMs = standIn->options.stepMs;
    for (const uint64_t now = StepAt(stepMs, elapsedMicros); standIn->changesRecorded <= now;
         ++standIn->changesRecorded) {
        const uint64_t step = standIn->changesRecorded;
        const AttitudeRaw attitude = SteppedAttitude(step);
        lines +=
            ChangeLine(startMicros + StepStartMicros(stepMs, step), attitude.pitch, attitude.bank);
    }
    return lines;
}

// The first call in Script or Csv mode always writes a line, because `servedRecorded` starts
// false. Attitudes are compared as raw integers, so a change too small to alter the raw values
// writes nothing.
std::string TakeServedChange(StandIn* standIn, long long micros, long long elapsedMicros) {
    const AttitudeMode mode = standIn->options.attitude;
    if (mode != AttitudeMode::Script && mode != AttitudeMode::Csv) return {};
    const AttitudeRaw attitude = CurrentAttitude(*standIn, elapsedMicros);
    const AttitudeRaw& last = standIn->lastServed;
    if (standIn->servedRecorded && attitude.pitch == last.pitch && attitude.bank == last.bank) {
        return {};
    }
    standIn->servedRecorded = true;
    standIn->lastServed = attitude;
    return ChangeLine(micros, attitude.pitch, attitude.bank);
}

// FaultsDue is read before `++c.exchanges` so that it judges this message and not the next one.
uint32_t ServeMessage(StandIn* standIn, uint8_t* block, size_t blockSize, long long elapsedMicros,
                      ServeStats* served) {
    const bool faults = FaultsDue(*standIn);
    const StandInOptions& o = standIn->options;
    // Refreshed before every message: a client's handshake write of 2002 lands on the
    // high half of the simulator version, and must not be what a later read finds.
    if (o.serverVersion) IpcStore32(standIn->sim + kServerVersionOffset, o.serverVersion);
    if (o.simVersion) IpcStore32(standIn->sim + kSimulatorVersionOffset, o.simVersion);
    const AttitudeRaw attitude = CurrentAttitude(*standIn, elapsedMicros);
    IpcStore32(standIn->sim + kPitchOffset, static_cast<uint32_t>(attitude.pitch));
    IpcStore32(standIn->sim + kBankOffset, static_cast<uint32_t>(attitude.bank));

    // The walk never goes past kServedBlockSize, even when the mapping is larger, and never past
    // `blockSize` when it is smaller.
    const size_t usable = blockSize < kServedBlockSize ? blockSize : kServedBlockSize;
    const ServeStats stats = ServeBatch(block, usable, standIn->sim, kSimDataSize);
    // *served is filled for malformed batches too, with what the walk did before it stopped.
    if (served) *served = stats;
    StandInCounters& c = standIn->counters;
    ++c.exchanges;
    c.reads += stats.reads;
    c.writes += stats.writes;
    // A malformed batch is answered 0 even inside the fault window, and it is neither tampered
    // with nor given the --reply value.
    if (stats.malformed) {
        ++c.malformed;
        return 0;
    }
    if (!faults) return 1;
    // Tampering comes after the walk, so the client sees its served results altered, and the
    // counters above still count the records that were carried out.
    TamperBatch(block, usable, o.tamper);
    return o.reply;
}

uint32_t RefuseMessage(StandIn* standIn) {
    ++standIn->counters.refused;
    return 0;
}

std::string StatusLine(const StandInCounters& c, double elapsed) {
    // snprintf cuts anything beyond 199 characters; the array then becomes the returned
    // std::string.
    char line[200];
    std::snprintf(line, sizeof line,
                  "simstandin: exchanges=%" PRIu64 " reads=%" PRIu64 " writes=%" PRIu64
                  " malformed=%" PRIu64 " refused=%" PRIu64 " elapsed=%.3fs",
                  c.exchanges, c.reads, c.writes, c.malformed, c.refused, elapsed);
    return line;
}
