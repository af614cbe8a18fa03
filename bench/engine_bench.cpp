// engine_bench - what one gauge frame costs the engine for each kind of change
// the gauge makes, through the gauge's own BuildGaugeScene and UpdateGaugePose
// over the engine library at 400 x 400, headless, one core:
// - GaugeFrame/still: the attitude has not changed (the gauge still renders
//   and presents a frame on such a call);
// - GaugeFrame/pitch: only pitch changes (the drum alone turns);
// - GaugeFrame/bank: only bank changes (the drum and the mask turn).
// Each with antialiasing 4 (the gauge's) and 0. A change of both, and a camera
// step, are gauge_bench's.
//
// The archive is the gauge's own data_horizon_rouleau.zip from the build tree,
// or a skin given by --archive=PATH (or HORIZON_ENGINE_BENCH_ARCHIVE),
// registered in its place as gaugeshot does.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "attitude_state.h"
#include "bench_gauge.h"
#include "engine_api.h"
#include "gauge_scene.h"
#include "test_keys.h"

namespace {

std::string archivePath; // absolute; empty: the gauge's own

enum class Change { Still, Pitch, Bank };

void GaugeFrame(benchmark::State& state, Change change, int antialiasing) {
    const std::string error = StartGaugeEngine();
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    if (!archivePath.empty() && access(archivePath.c_str(), R_OK) != 0) {
        state.SkipWithError((archivePath + ": cannot be read").c_str());
        return;
    }
    OpenGaugeScene(archivePath);
    if (engine3d.MeshID(0) == nullptr || engine3d.TextureID(0) == nullptr) {
        state.SkipWithError((std::string("no drum: ") + engine3d.Engine3DLastError()).c_str());
        return;
    }
    engine3d.AntialiasingMode(antialiasing);
    int32_t pitchRaw = 0, bankRaw = 0;
    for (auto _ : state) {
        // Wrapping in the simulator's unit, as the arrow keys do.
        if (change == Change::Pitch)
            pitchRaw = static_cast<int32_t>(static_cast<uint32_t>(pitchRaw) + kAttitudeKeyStep);
        if (change == Change::Bank)
            bankRaw = static_cast<int32_t>(static_cast<uint32_t>(bankRaw) + kAttitudeKeyStep);
        attitudeState.pitchRaw = pitchRaw;
        attitudeState.bankRaw = bankRaw;
        UpdateGaugePose();
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest{argv[0]};
    const char* archive = std::getenv("HORIZON_ENGINE_BENCH_ARCHIVE");
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--archive=", 10) == 0)
            archive = argv[i] + 10;
        else
            rest.push_back(argv[i]);
    }
    // Made absolute now: the benchmarks work from the build tree.
    if (archive != nullptr && archive[0] != '\0')
        archivePath = std::filesystem::absolute(archive).string();

    const struct {
        const char* name;
        Change change;
    } changes[] = {{"still", Change::Still}, {"pitch", Change::Pitch}, {"bank", Change::Bank}};
    for (const auto& c : changes) {
        for (int aa : {4, 0}) {
            const std::string name =
                std::string("GaugeFrame/") + c.name + "/aa:" + std::to_string(aa);
            benchmark::RegisterBenchmark(name.c_str(), GaugeFrame, c.change, aa)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return RunBenchmarks(static_cast<int>(rest.size()), rest.data(),
                         {"--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"});
}
