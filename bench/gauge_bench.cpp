// The gauge's own scene code over the engine library, as horizon.exe runs it:
// AddGaugeArchive + BuildGaugeScene once, then frames headless at 400 x 400:
// - BM_UpdateGaugePose: pitch and bank change every frame (as in flight), one
//   turn of bank a repetition (GaugePoseSequence), with the antialiasing the
//   scene sets (4) and without it (0);
// - BM_CameraStep: the A and Q test keys through the gauge's ApplyTestKeys (a
//   camera step of one unit along z and the redraw it makes at once), so that
//   everything on screen moves; 50 steps in, then 50 out, between 450 and 400,
//   a repetition.
// Reports medians of 5 repetitions unless --benchmark_repetitions says otherwise.
#include <benchmark/benchmark.h>

#include "angle.h"
#include "attitude_state.h"
#include "bench_gauge.h"
#include "bench_keyboard.h"
#include "engine_api.h"
#include "gauge_scene.h"
#include "test_keys.h"

namespace {

constexpr int kStepsEachWay = 50;

bool StartEngine(benchmark::State& state) {
    const std::string error = StartGaugeEngine();
    if (error.empty()) return true;
    state.SkipWithError(error.c_str());
    return false;
}

void BM_AddArchiveAndBuildScene(benchmark::State& state) {
    if (!StartEngine(state)) return;
    for (auto _ : state) {
        state.PauseTiming();
        engine3d.Engine3DShutdown();
        engine3d.InitEngine3D();
        cameraDistance = kCameraStartDistance;
        attitudeState.pitchRaw = 0;
        attitudeState.bankRaw = 0;
        state.ResumeTiming();
        AddGaugeArchive();
        engine3d.CloseScreen();
        engine3d.OpenScreen(400, 400, 32, "", 0, nullptr, 0, 1);
        BuildGaugeScene(); // ends with the first frame, as in the gauge
    }
}
BENCHMARK(BM_AddArchiveAndBuildScene)->Unit(benchmark::kMillisecond);

// state.range(0): the antialiasing mode.
void BM_UpdateGaugePose(benchmark::State& state) {
    if (!StartEngine(state)) return;
    OpenGaugeScene();
    engine3d.AntialiasingMode(int(state.range(0)));
    GaugePoseSequence poses;
    for (auto _ : state) {
        StepGaugePose(poses);
        UpdateGaugePose();
    }
}
BENCHMARK(BM_UpdateGaugePose)
    ->Arg(4)
    ->Arg(0)
    ->Iterations(kGaugePosesPerTurn)
    ->Unit(benchmark::kMillisecond);

// state.range(0): the antialiasing mode.
void BM_CameraStep(benchmark::State& state) {
    if (!StartEngine(state)) return;
    OpenGaugeScene();
    engine3d.AntialiasingMode(int(state.range(0)));
    // A still attitude off level, so that no object is drawn at its rest pose.
    attitudeState.pitchRaw = DegreesToRaw(10.0);
    attitudeState.bankRaw = DegreesToRaw(20.0);
    UpdateGaugePose();
    // The keys must reach the camera, or this measures a still frame.
    const std::vector<uint8_t> before = PresentedFrame();
    benchKeyDown = kScanA;
    ApplyTestKeys();
    const bool moved = PresentedFrame() != before;
    benchKeyDown = kScanQ;
    ApplyTestKeys();
    benchKeyDown = 0;
    if (before.empty() || !moved) {
        state.SkipWithError("the A key did not change the picture: no camera step to measure");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        benchKeyDown = step < kStepsEachWay ? kScanA : kScanQ;
        ApplyTestKeys();
        step = (step + 1) % (2 * kStepsEachWay);
    }
    benchKeyDown = 0;
}
BENCHMARK(BM_CameraStep)
    ->Arg(4)
    ->Arg(0)
    ->Iterations(2 * kStepsEachWay)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv,
                         {"--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"});
}
