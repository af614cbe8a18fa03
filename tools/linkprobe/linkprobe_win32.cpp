// linkprobe.exe - a link diagnostic: opens a session as the gauge does, then shows
// live pitch and bank with exchange timings (and with --record writes them as a
// track the stand-in replays), or (--bench) compares the gauge's poll batch with a
// bare message round trip to the same server.
#include <windows.h>

#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "angle.h"
#include "delay.h"
#include "flight_record.h"
#include "ipc_client.h"
#include "probe_options.h"
#include "probe_stats.h"
#include "standin_record.h" // MicrosFromTicks

namespace {

constexpr double kReportSeconds = 0.25;
constexpr uint32_t kBenchBlock = 250;

LARGE_INTEGER frequency;
// Set by Ctrl+C: the polling ends at its next turn, so that a record is finished.
std::atomic<bool> stopAsked;

LONGLONG Now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

double Seconds(LONGLONG ticks) {
    return double(ticks) / double(frequency.QuadPart);
}

std::string Outcome(IpcResult result) {
    return std::string(IpcResultName(result)) + " (" + std::to_string(int(result)) + ")";
}

void Print(const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)));
void Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

// The gauge's poll batch: pitch, bank, and the 2 bytes it also asks for and discards.
bool QueuePoll(int32_t* pitch, int32_t* bank, IpcResult* result) {
    static uint16_t unused;
    return IpcRead(kPitchOffset, 4, pitch, result) && IpcRead(kBankOffset, 4, bank, result) &&
           IpcRead(kPollDiscardOffset, 2, &unused, result);
}

void PrintFailure(uint64_t exchange, IpcResult result) {
    Print("linkprobe: exchange %" PRIu64 " failed: %s\n", exchange, Outcome(result).c_str());
}

void PrintRoundTrips(const char* what, std::vector<double>& microseconds) {
    const double p50 = Percentile(microseconds, 50), p99 = Percentile(microseconds, 99);
    Print("%s p50 %.1f us p99 %.1f us", what, p50, p99);
}

BOOL WINAPI AskStop(DWORD) {
    stopAsked = true;
    return TRUE;
}

// --record: the file and what is still to go into it. Lines are kept and written
// with each report, so that a write to the disk never delays a poll; the first
// failed write ends the polling, since a record with a hole in it would replay a
// flight that never was.
struct RecordFile {
    HANDLE file = INVALID_HANDLE_VALUE;
    std::string path;
    std::string unwritten;
    DWORD error = 0; // of the first failed write
    FlightRecorder recorder;

    bool Create(const std::string& name) {
        path = name;
        file = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "linkprobe: --record %s: cannot create the file (error %lu)\n",
                         name.c_str(), GetLastError());
            return false;
        }
        unwritten = kFlightRecordHeader;
        return Flush();
    }
    bool Flush() {
        if (file == INVALID_HANDLE_VALUE || unwritten.empty() || error != 0) return error == 0;
        DWORD written = 0;
        if (!WriteFile(file, unwritten.data(), DWORD(unwritten.size()), &written, nullptr)) {
            error = GetLastError();
        } else if (written != unwritten.size()) {
            error = ERROR_HANDLE_DISK_FULL;
        }
        unwritten.clear();
        return error == 0;
    }
    // Writes what is owed and closes the file; false, said on stderr, if any of the
    // record did not reach the file.
    bool Close(LONGLONG lastPoll) {
        if (file == INVALID_HANDLE_VALUE) return true;
        unwritten += recorder.Finish();
        bool ok = Flush();
        if (!CloseHandle(file) && ok) {
            error = GetLastError();
            ok = false;
        }
        file = INVALID_HANDLE_VALUE;
        if (!ok) {
            std::fprintf(stderr,
                         "linkprobe: --record %s: a write failed (error %lu); the "
                         "record is incomplete\n",
                         path.c_str(), error);
        } else if (!recorder.Started()) {
            std::fprintf(stderr,
                         "linkprobe: --record %s: no attitude was polled; the file "
                         "holds no sample\n",
                         path.c_str());
            ok = false;
        } else {
            Print("linkprobe: recorded %.3f s of attitude to %s\n", Seconds(lastPoll),
                  path.c_str());
        }
        return ok;
    }
};

int Poll(const ProbeOptions& options, RecordFile* record) {
    std::vector<double> all, recent;
    int32_t pitch = 0, bank = 0;
    const LONGLONG start = Now();
    LONGLONG reportStart = start, firstPoll = -1, lastPoll = 0;
    uint64_t exchanges = 0;
    while (Seconds(Now() - start) < double(options.seconds) && !stopAsked) {
        IpcResult result = IpcResult::Ok;
        bool ok = QueuePoll(&pitch, &bank, &result);
        const LONGLONG sent = Now();
        ok = ok && IpcProcess(&result);
        const LONGLONG answered = Now();
        const double roundTrip = Seconds(answered - sent) * 1e6;
        ++exchanges;
        if (!ok) {
            PrintFailure(exchanges, result);
            record->Close(lastPoll);
            return 1;
        }
        // The values are the server's of some moment within the round trip: its middle.
        const LONGLONG polled = sent + (answered - sent) / 2;
        if (firstPoll < 0) firstPoll = polled;
        lastPoll = polled - firstPoll;
        if (record->file != INVALID_HANDLE_VALUE) {
            record->unwritten +=
                record->recorder.Add(MicrosFromTicks(polled, frequency.QuadPart), pitch, bank);
        }
        all.push_back(roundTrip);
        recent.push_back(roundTrip);
        const double windowSeconds = Seconds(Now() - reportStart);
        if (windowSeconds >= kReportSeconds) {
            if (!record->Flush()) break;
            // + 0.0 turns the -0.0 that a raw 0 gives into 0.0 for the eye.
            Print("pitch %8.3f deg  bank %8.3f deg  rate %5.0f/s  ",
                  double(RawToDegrees(pitch)) + 0.0, double(RawToDegrees(bank)) + 0.0,
                  double(recent.size()) / windowSeconds);
            PrintRoundTrips("round trip", recent);
            Print("\n");
            recent.clear();
            reportStart = Now();
        }
        Delay(1);
    }
    const double elapsed = Seconds(Now() - start);
    Print("linkprobe: %" PRIu64 " exchanges in %.2f s (%.0f/s), ", exchanges, elapsed,
          elapsed > 0 ? double(exchanges) / elapsed : 0.0);
    PrintRoundTrips("round trip", all);
    Print(", all succeeded\n");
    return record->Close(lastPoll) ? 0 : 1;
}

// One message with a batch of nothing but the end marker, sent exactly as the
// client sends its own: the cost of the link itself, without the client's work.
bool BareExchange(DWORD_PTR* reply) {
    std::memset(ipcSession.block, 0, 4);
    return SendMessageTimeoutA(static_cast<HWND>(ipcSession.serverWindow), ipcSession.messageId,
                               ipcSession.atom, 0, SMTO_BLOCK, kIpcSendTimeoutMs, reply) != 0;
}

int Bench(const ProbeOptions& options) {
    std::vector<double> poll, bare;
    poll.reserve(options.count);
    bare.reserve(options.count);
    int32_t pitch = 0, bank = 0;
    // Alternating blocks, the order swapped each round, so that drift in the machine's
    // load falls on both kinds alike.
    for (uint32_t round = 0; poll.size() < options.count || bare.size() < options.count; ++round) {
        for (int part = 0; part < 2; ++part) {
            const bool pollTurn = (part == 0) == (round % 2 == 0);
            std::vector<double>& samples = pollTurn ? poll : bare;
            for (uint32_t i = 0; i < kBenchBlock && samples.size() < options.count; ++i) {
                IpcResult result = IpcResult::Ok;
                DWORD_PTR reply = 0;
                const LONGLONG t0 = Now();
                const bool ok = pollTurn ? QueuePoll(&pitch, &bank, &result) && IpcProcess(&result)
                                         : BareExchange(&reply);
                const double microseconds = Seconds(Now() - t0) * 1e6;
                if (!ok || (!pollTurn && reply != 1)) {
                    if (pollTurn)
                        PrintFailure(poll.size() + 1, result);
                    else
                        Print("linkprobe: bare exchange failed: %s, reply %" PRIu64 ", error %lu\n",
                              ok ? "answered" : "not delivered", uint64_t(reply), GetLastError());
                    return 1;
                }
                samples.push_back(microseconds);
            }
        }
    }
    const size_t count = poll.size();
    const double pollMedian = Percentile(poll, 50), bareMedian = Percentile(bare, 50);
    Print("linkprobe: bench, %zu exchanges of each kind, alternating in blocks of %u\n", count,
          kBenchBlock);
    PrintRoundTrips("  poll batch (3 reads, IpcProcess, walk):", poll);
    Print("\n");
    PrintRoundTrips("  bare round trip (empty batch):         ", bare);
    Print("\n  ratio of medians poll/bare: %.3f\n", bareMedian > 0 ? pollMedian / bareMedian : 0.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    ProbeOptions options;
    std::string error;
    if (!ParseProbeOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "linkprobe: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(ProbeUsage(), stdout);
        return 0;
    }
    QueryPerformanceFrequency(&frequency);
    // Before the session: a file that cannot be written is known before any wait.
    RecordFile record;
    if (!options.recordPath.empty()) {
        if (!record.Create(options.recordPath)) return 2;
        SetConsoleCtrlHandler(AskStop, TRUE);
    }

    IpcResult result = IpcResult::Ok;
    const bool open = IpcOpen(options.simulator, &result);
    Print("linkprobe: open %s\n", Outcome(result).c_str());
    const bool handshakeRan = open || result == IpcResult::VersionRejected ||
                              result == IpcResult::VersionRejectedFallback ||
                              result == IpcResult::SimulatorMismatch;
    if (handshakeRan) {
        // Once the versions are accepted the client keeps only the identifier.
        const bool accepted = open || result == IpcResult::SimulatorMismatch;
        Print("linkprobe: server version 0x%08X, simulator version 0x%08X%s\n",
              unsigned(ipcSession.serverVersion), unsigned(ipcSession.simulatorVersion),
              accepted ? " (the identifier; its 0xFADE marker has been taken off)" : "");
    }
    if (!open) {
        record.Close(0);
        return 1;
    }
    const int status = options.bench ? Bench(options) : Poll(options, &record);
    IpcClose();
    return status;
}
