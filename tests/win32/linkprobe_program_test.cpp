// linkprobe.exe as a program, against simstandin.exe servers.
#include <cstdio>
#include <string>
#include <vector>

#include "attitude_source.h"
#include "ipc_test_support.h"
#include "scratch_dir.h"

namespace {

struct ProbeRun {
    DWORD code = 0;
    std::string output;
};

ProbeRun RunProbe(const std::vector<std::string>& args) {
    ProbeRun run;
    EXPECT_TRUE(RunToEnd("linkprobe.exe", args, 60000, &run.code, &run.output)) << run.output;
    return run;
}

bool Has(const ProbeRun& run, const std::string& text) {
    return run.output.find(text) != std::string::npos;
}

TEST(LinkProbe, NamesTheOutcomeWhenNoServerRuns) {
    ASSERT_TRUE(NoServerWindow(5000));
    const ProbeRun run = RunProbe({"--seconds", "1"});
    EXPECT_EQ(run.code, 1u);
    EXPECT_TRUE(Has(run, "linkprobe: open NoServerWindow (2)\n")) << run.output;

    const std::string path = ScratchDir() + "linkprobe_unopened.csv";
    const ProbeRun recording = RunProbe({"--seconds", "1", "--record", path});
    std::remove(path.c_str());
    EXPECT_EQ(recording.code, 1u);
    EXPECT_TRUE(Has(recording, "linkprobe: --record " + path +
                                   ": no attitude was polled; the file holds no sample\n"))
        << recording.output;
}

TEST(LinkProbe, ShowsVersionsAndLiveDegrees) {
    StandInProcess server(
        {"--sim-version", "FADE0002", "--pitch-raw", "-119304647", "--bank-raw", "0x80000000"});
    ASSERT_SERVER_STARTED(server);
    const ProbeRun run = RunProbe({"--seconds", "1"});
    EXPECT_EQ(run.code, 0u) << run.output;
    EXPECT_TRUE(Has(run, "linkprobe: open Ok (0)\n")) << run.output;
    EXPECT_TRUE(Has(run, "server version 0x19990005, simulator version 0x00000002")) << run.output;
    EXPECT_TRUE(Has(run, "pitch   10.000 deg  bank  180.000 deg")) << run.output;
    EXPECT_TRUE(Has(run, "round trip p50 ")) << run.output;
    EXPECT_TRUE(Has(run, "all succeeded")) << run.output;
}

TEST(LinkProbe, ReportsARefusedOpenAndAFailedExchange) {
    {
        StandInProcess server({"--server-version", "19980004"});
        ASSERT_SERVER_STARTED(server);
        const ProbeRun run = RunProbe({});
        EXPECT_EQ(run.code, 1u);
        EXPECT_TRUE(Has(run, "linkprobe: open VersionRejected (7)\n")) << run.output;
        EXPECT_TRUE(Has(run, "server version 0x19980004, simulator version 0xFADE0000\n"))
            << run.output;
    }
    {
        StandInProcess server({"--sim-version", "FADE0003"});
        ASSERT_SERVER_STARTED(server);
        const ProbeRun run = RunProbe({"--simulator", "4"});
        EXPECT_EQ(run.code, 1u);
        EXPECT_TRUE(Has(run, "linkprobe: open SimulatorMismatch (8)\n")) << run.output;
        EXPECT_TRUE(Has(run, "simulator version 0x00000003 (the identifier")) << run.output;
    }
    {
        // The handshake and two polls are answered, the third poll gets 2.
        StandInProcess server({"--reply", "2", "--fault-after", "3"});
        ASSERT_SERVER_STARTED(server);
        const ProbeRun run = RunProbe({"--seconds", "5"});
        EXPECT_EQ(run.code, 1u);
        EXPECT_TRUE(Has(run, "linkprobe: exchange 3 failed: BadReply (13)\n")) << run.output;
    }
}

TEST(LinkProbe, BenchTimesBothKindsOfExchange) {
    StandInProcess server({});
    ASSERT_SERVER_STARTED(server);
    const ProbeRun run = RunProbe({"--bench", "--count", "300"});
    EXPECT_EQ(run.code, 0u) << run.output;
    EXPECT_TRUE(Has(run, "300 exchanges of each kind")) << run.output;
    EXPECT_TRUE(Has(run, "poll batch (3 reads, IpcProcess, walk): p50 ")) << run.output;
    EXPECT_TRUE(Has(run, "bare round trip (empty batch):          p50 ")) << run.output;
    EXPECT_TRUE(Has(run, "ratio of medians poll/bare: ")) << run.output;
    ServerCounts counts{};
    ASSERT_TRUE(server.Close(&counts)) << server.child().Output();
    // The handshake, 300 poll batches and 300 empty ones, all really served.
    EXPECT_EQ(counts.exchanges, 1u + 600u);
    EXPECT_EQ(counts.reads, 2u + 900u);
}

TEST(LinkProbe, BadCommandLineOrRecordFile) {
    struct {
        std::vector<std::string> args;
        const char* message;
    } const kBad[] = {
        {{"--seconds", "soon"}, "linkprobe: --seconds: 'soon' is not a whole number"},
        {{"--record", "no_such_dir_for_linkprobe\\flight.csv"},
         "linkprobe: --record no_such_dir_for_linkprobe\\flight.csv: cannot create the file"},
    };
    for (const auto& bad : kBad) {
        const ProbeRun run = RunProbe(bad.args);
        EXPECT_EQ(run.code, 2u) << run.output;
        EXPECT_TRUE(Has(run, bad.message)) << run.output;
        EXPECT_FALSE(Has(run, "linkprobe: open")) << "the session opened before the refusal";
    }
}

// A flight of holds joined by short moves, as the stand-in serves it and as a
// record of it reads back: when each held attitude is first and last seen.
struct Hold {
    double pitch, bank; // degrees, as in the stand-in's CSV
};

const Hold kHolds[] = {{5.0, -10.0}, {-12.5, 95.0}, {30.0, -170.0}, {-60.25, 100.5}};
// The first hold lasts while linkprobe starts; the middle ones 0.4 s each, 0.5 s
// apart; the last to the end. From 95 to -170 the bank rolls through 180.
const char kHeldFlight[] = "time,pitch,bank\n"
                           "0,5,-10\n2.5,5,-10\n"
                           "2.6,-12.5,95\n3.0,-12.5,95\n"
                           "3.1,30,-170\n3.5,30,-170\n"
                           "3.6,-60.25,100.5\n60,-60.25,100.5\n";

struct Seen {
    double first = -1, last = -1; // seconds; -1: never
};

struct Sample {
    double seconds;
    AttitudeRaw raw;
};

// When each hold's exact raw values were seen among `samples`.
std::vector<Seen> SeenHolds(const std::vector<Sample>& samples) {
    std::vector<Seen> seen(std::size(kHolds));
    for (const Sample& s : samples) {
        for (size_t k = 0; k < seen.size(); ++k) {
            const AttitudeRaw hold = ToRaw({kHolds[k].pitch, kHolds[k].bank});
            if (s.raw.pitch != hold.pitch || s.raw.bank != hold.bank) continue;
            if (seen[k].first < 0) seen[k].first = s.seconds;
            seen[k].last = s.seconds;
        }
    }
    return seen;
}

// The holds of kHeldFlight, seen in order and for as long as the flight holds
// them. The tolerances cover a stall of a poll or two on a loaded machine (under
// Wine, 0.1 s happens) and still catch a clock read in the wrong unit or scale.
void ExpectTheFlightsHolds(const std::vector<Seen>& seen, const char* where) {
    for (size_t k = 0; k < seen.size(); ++k) {
        ASSERT_GE(seen[k].first, 0.0) << where << ": hold " << k << " never seen";
    }
    EXPECT_LT(seen[0].last, seen[1].first) << where;
    for (const size_t k : {1, 2}) {
        EXPECT_NEAR(seen[k].last - seen[k].first, 0.4, 0.15) << where << ": hold " << k;
        EXPECT_NEAR(seen[k + 1].first - seen[k].first, 0.5, 0.15) << where << ": hold " << k + 1;
    }
}

// The files of the round trip, removed at the end of the test.
class RecordedFlight : public IpcLinkTest {
  protected:
    void TearDown() override {
        IpcLinkTest::TearDown();
        server_.reset();
        std::remove(flight_.c_str());
        std::remove(record_.c_str());
    }
    std::string flight_ = ScratchDir() + "linkprobe_flight.csv";
    std::string record_ = ScratchDir() + "linkprobe_record.csv";
};

// A record taken by linkprobe from a stand-in serving a known flight, replayed by
// another stand-in, serves the attitudes that were recorded. Nine decimals of a
// degree are finer than the raw unit, so "within the rounding" means the very raw
// values here.
TEST_F(RecordedFlight, ReplayedByTheStandInServesWhatWasRecorded) {
    FILE* file = std::fopen(flight_.c_str(), "wb");
    ASSERT_NE(file, nullptr) << flight_;
    std::fputs(kHeldFlight, file);
    std::fclose(file);
    {
        StandInProcess original({"--csv", flight_});
        ASSERT_SERVER_STARTED(original);
        const ProbeRun run = RunProbe({"--seconds", "4", "--record", record_});
        ASSERT_EQ(run.code, 0u) << run.output;
        EXPECT_TRUE(Has(run, " s of attitude to " + record_ + "\n")) << run.output;
    }

    std::string text, error;
    ASSERT_TRUE(ReadWholeFile(record_, &text)) << record_;
    AttitudeTrack record;
    ASSERT_TRUE(ParseAttitudeCsv(text, &record, &error)) << error << "\n" << text;
    std::vector<Sample> lines;
    for (const AttitudeSample& s : record)
        lines.push_back({s.time, ToRaw(s.attitude)});
    const std::vector<Seen> recorded = SeenHolds(lines);
    EXPECT_EQ(recorded[0].first, 0.0) << "the first poll is not of the first hold:\n" << text;
    ASSERT_NO_FATAL_FAILURE(ExpectTheFlightsHolds(recorded, "the record"));

    // The replay, polled by this test for the length of the record.
    ASSERT_NO_FATAL_FAILURE(StartAndOpen({"--csv", record_}));
    const LARGE_INTEGER start = Now();
    std::vector<Sample> polled;
    IpcResult result = IpcResult::Ok;
    while (SecondsSince(start) < record.back().time + 0.3) {
        PollValues values;
        ASSERT_TRUE(Poll(&values, &result)) << IpcResultName(result);
        polled.push_back({SecondsSince(start), {values.pitch, values.bank}});
        Sleep(1);
    }
    ExpectTheFlightsHolds(SeenHolds(polled), "the replay");
}

} // namespace
