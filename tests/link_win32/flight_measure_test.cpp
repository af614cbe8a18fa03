// The gauge in flight, for scripts/bench-flight: the real horizon.exe beside
// simstandin.exe replaying the shipped flight (aerobatic.csv, copied beside this
// program), in which the attitude is new at every poll. Figures, not checks; run
// by scripts/bench-flight, or by hand with
//   link_driver_tests.exe --gtest_also_run_disabled_tests --gtest_filter=*FlightBench*
// HORIZON_BENCH_SECONDS sets the measuring window (default 30 s); each test then
// takes about that plus 10 s.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "attitude_source.h"
#include "link_fixture.h"
#include "process_cpu.h"

namespace {

constexpr char kFlight[] = "aerobatic.csv";
constexpr DWORD kGuardMs = 10000;
// After the first poll, so that the window starts with the link and the drawing
// in their steady state.
constexpr DWORD kSettleMs = 1000;
// How far back a drawn attitude is looked for among the served ones: far beyond
// any latency worth measuring.
constexpr long long kMatchMicros = 2000000;

class FlightBench : public LinkTest {
  protected:
    // Starts the stand-in replaying the flight, waits for the gauge's first poll
    // and the settling time, and says when the window may start. False (with the
    // test failed) if the flight is too short for the window.
    bool StartFlight(long long* from) {
        std::string error;
        AttitudeTrack track;
        const std::string flight = BesideThisProgram(kFlight);
        if (!LoadAttitudeCsv(flight, &track, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        long long readyAt = 0;
        if (!StartStandIn({"--csv", flight}, &readyAt)) return false;
        if (!WaitForExchanges(0, kPollBytes, 1, 1, readyAt, kGuardMs)) {
            ADD_FAILURE() << "the gauge does not poll the stand-in";
            return false;
        }
        Sleep(kSettleMs);
        *from = NowMicros();
        // The stand-in holds the last sample once the flight is over: a window
        // that reached past it would measure a gauge at rest.
        const double flightLeft = track.back().time - double(*from - readyAt) / 1e6;
        if (flightLeft < WindowSeconds() + 1.0) {
            ADD_FAILURE() << kFlight << " leaves " << flightLeft << " s of flight, short of the "
                          << WindowSeconds() << " s window";
            return false;
        }
        return true;
    }

    static double WindowSeconds() {
        const char* text = std::getenv("HORIZON_BENCH_SECONDS");
        const double seconds = text ? std::atof(text) : 0.0;
        return seconds >= 1.0 ? seconds : 30.0;
    }

    // What the stand-in's record says of [from, to]: polls, and attitudes served
    // for the first time.
    void ReportServed(long long from, long long to) {
        size_t polls = 0, changes = 0;
        for (const RecordEntry& e : Record(0)) {
            if (e.micros < from || e.micros > to) continue;
            polls += !e.change && e.bytes == kPollBytes;
            changes += e.change;
        }
        const double seconds = double(to - from) / 1e6;
        ReportFigure("polls per second", double(polls) / seconds, "/s");
        ReportFigure("new attitudes served per second", double(changes) / seconds, "/s");
        EXPECT_GT(changes, polls / 2) << "the flight does not move at every poll";
    }
};

// Processor time of the gauge with the real engine, from Linux's count for the
// Wine process: GetProcessTimes of another process lags under Wine. Every thread
// of the gauge counts, the poll worker's included. Frames cannot be counted here
// without the recording build; two screen captures around the window show that
// the gauge drew the flight.
TEST_F(FlightBench, DISABLED_ProcessorShareWithTheRealEngine) {
    std::string error;
    HWND gauge = StartGauge(EngineBuild::Plain, &error);
    ASSERT_NE(gauge, nullptr) << error;
    long long from = 0;
    ASSERT_TRUE(StartFlight(&from));
    int width = 0, height = 0;
    std::vector<uint32_t> before, after;
    ASSERT_TRUE(CaptureClient(gauge, &width, &height, &before));

    const long long cpuFrom = LinuxCpuMicros(run.Dir(), "horizon.exe");
    from = NowMicros();
    Sleep(DWORD(WindowSeconds() * 1000.0));
    const long long cpuTo = LinuxCpuMicros(run.Dir(), "horizon.exe");
    const long long to = NowMicros();
    ASSERT_TRUE(CaptureClient(gauge, &width, &height, &after));
    ASSERT_TRUE(run.Running()) << "the gauge ended during the window";
    ASSERT_GE(cpuFrom, 0) << "not under Wine: no Linux figure";
    ASSERT_GE(cpuTo, cpuFrom);

    ReportFigure("gauge processor share, real engine (Linux /proc)",
                 100.0 * double(cpuTo - cpuFrom) / double(to - from), "% of one core");
    ReportFigure("window", double(to - from) / 1e6, "s");
    ReportServed(from, to);
    EXPECT_NE(before, after) << "the picture did not move: the gauge did not draw the flight";
}

// Frames and latency with the recording build, which draws and presents as the
// real one does and logs each call. The flight's attitude is new at nearly every
// poll, and the stand-in's record stamps each one when it was first served (a
// change line). Most are superseded before a pass of the main loop sees them, so
// a change counts as shown by the first RotateNode that carries it or a newer
// one: its latency includes the wait for the next drawing pass, as a step's does
// in the link measurement. The age of the attitude a RotateNode carries (how
// fresh the poll was) is given apart. A frame whose pass came between the poll
// worker's stores of pitch and bank pairs two polls, matches no change, and is
// counted apart.
TEST_F(FlightBench, DISABLED_FramesAndLatencyWithTheRecordingEngine) {
    ASSERT_NE(StartRecordedGauge(), nullptr);
    long long from = 0;
    ASSERT_TRUE(StartFlight(&from));
    Sleep(DWORD(WindowSeconds() * 1000.0));
    const long long to = NowMicros();
    ASSERT_TRUE(standIns[0]->Close()) << standIns[0]->child().Output();

    std::vector<RecordEntry> served;
    for (const RecordEntry& e : Record(0)) {
        if (e.change) served.push_back(e);
    }
    // Each frame of the window, and when the attitude it carries was served.
    struct Shown {
        long long micros, servedAt;
    };
    std::vector<Shown> shown;
    std::vector<long long> ages;
    size_t frames = 0, rotations = 0;
    for (const EngineCall& call : run.EngineLog()) {
        if (call.micros < from || call.micros > to) continue;
        frames += call.name == "RenderWorld";
        if (call.name != "RotateNode") continue;
        ++rotations;
        auto at = std::upper_bound(
            served.begin(), served.end(), call.micros,
            [](long long micros, const RecordEntry& e) { return micros < e.micros; });
        while (at != served.begin()) {
            --at;
            if (call.micros - at->micros > kMatchMicros) break;
            if (CarriesAttitude(call, at->pitchRaw, at->bankRaw)) {
                shown.push_back({call.micros, at->micros});
                ages.push_back(call.micros - at->micros);
                break;
            }
        }
    }
    // Changes of the window, all but its last second (whose frames may fall after it).
    std::vector<long long> latencies;
    size_t next = 0;
    for (const RecordEntry& change : served) {
        if (change.micros < from || change.micros > to - 1000000) continue;
        while (next < shown.size() && shown[next].servedAt < change.micros)
            ++next;
        if (next == shown.size()) break;
        latencies.push_back(shown[next].micros - change.micros);
    }
    const double seconds = double(to - from) / 1e6;
    std::printf("over %.1f s: %zu frames, %zu RotateNode (%zu of two polls), %zu changes\n",
                seconds, frames, rotations, rotations - shown.size(), latencies.size());
    ASSERT_GE(shown.size(), size_t(seconds * 10)) << "the gauge hardly drew the flight";
    ReportFigure("frames per second (RenderWorld)", double(frames) / seconds, "/s");
    for (const double fraction : {0.5, 0.9, 0.99, 1.0}) {
        ReportFigure("sim change -> RotateNode p" + std::to_string(int(fraction * 100)),
                     double(Percentile(latencies, fraction)) / 1e3, "ms");
    }
    for (const double fraction : {0.5, 0.99}) {
        ReportFigure("age of the drawn attitude at RotateNode p" +
                         std::to_string(int(fraction * 100)),
                     double(Percentile(ages, fraction)) / 1e3, "ms");
    }
    ReportFigure("window", seconds, "s");
    ReportServed(from, to);
}

} // namespace
