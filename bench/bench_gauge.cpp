/*
 * Implements the helpers that the gauge benchmarks share. StartGaugeEngine checks the engine and
 * the working directory. OpenGaugeScene resets the engine, camera and attitude before building the
 * gauge's scene, so every benchmark starts from the same first frame. After that, StepGaugePose
 * writes each pose of a GaugePoseSequence into attitudeState for UpdateGaugePose to draw.
 * PresentedFrame reads the frame back, and RunBenchmarks wraps the benchmark library's main with
 * default flags.
 */
#include "bench_gauge.h"

#include <unistd.h>

#include "attitude_state.h"
#include "engine_api.h"
#include "gauge_scene.h"

// Loads the library only when none is loaded, so later calls from each benchmark reuse it. The
// chdir is needed because AddGaugeArchive registers a path relative to the working directory.
std::string StartGaugeEngine() {
    if (!EngineLoaded() && !LoadEngine(GAUGE_BENCH_ENGINE)) return EngineLoadError();
    if (chdir(GAUGE_BENCH_ARCHIVE_DIR) != 0)
        return "no build tree at " GAUGE_BENCH_ARCHIVE_DIR " (where the default archive is made)";
    if (access("data_horizon_rouleau.zip", R_OK) != 0)
        return "no data_horizon_rouleau.zip in " GAUGE_BENCH_ARCHIVE_DIR
               " (build the gauge_archive target)";
    return "";
}

std::string DefaultArchivePath() {
    return GAUGE_BENCH_ARCHIVE_DIR "/data_horizon_rouleau.zip";
}

void OpenGaugeScene(const std::string& archive) {
    engine3d.Engine3DShutdown();
    engine3d.InitEngine3D();
    cameraDistance = kCameraStartDistance;
    attitudeState.pitchRaw = 0;
    attitudeState.bankRaw = 0;
    if (archive.empty())
        AddGaugeArchive();
    else
        engine3d.Add3DArchive(archive.c_str(), 1);
    engine3d.CloseScreen();
    engine3d.OpenScreen(400, 400, 32, "", 0, nullptr, 0, 1);
    BuildGaugeScene();
}

// A zero-sized frame and a copy that returns any other count both give an empty vector, so callers
// see either a whole frame or nothing.
std::vector<uint8_t> PresentedFrame() {
    int width = 0, height = 0;
    engine3d.Engine3DFrameSize(&width, &height);
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    if (rgba.empty() ||
        engine3d.Engine3DCopyFrame(rgba.data(), int(rgba.size())) != int(rgba.size()))
        rgba.clear();
    return rgba;
}

GaugePoseSequence::Pose GaugePoseSequence::Next() {
    // floor(2^32 / 108) + 1 = 39768216. At index 108 the product is 4294967328, which wraps to 32,
    // so one turn ends 32 units past zero.
    constexpr uint32_t kBankStep = uint32_t((uint64_t(1) << 32) / kGaugePosesPerTurn + 1);
    // Cycles 1, 2, ..., 108, then 1 again: the first call gives index 1, and index 108 maps to 0 +
    // 1.
    index = index % kGaugePosesPerTurn + 1;
    // Modulo 2^32, as the simulator's angles wrap.
    const auto bank = static_cast<int32_t>(static_cast<uint32_t>(index) * kBankStep);
    // Integer division truncates toward zero. Bank spans all of int32, so pitch stays within plus
    // or minus 2^29, a quarter turn either way.
    return {bank / 4, bank};
}

void StepGaugePose(GaugePoseSequence& poses) {
    const GaugePoseSequence::Pose pose = poses.Next();
    attitudeState.pitchRaw = pose.pitchRaw;
    attitudeState.bankRaw = pose.bankRaw;
}

// Arguments are argv[0], then the defaults, then the user's flags, so a user flag given later
// wins. Returns 2 when the library leaves an argument it does not recognise.
int RunBenchmarks(int argc, char** argv, std::initializer_list<const char*> defaults,
                  benchmark::BenchmarkReporter* reporter) {
    std::vector<char*> args{argv[0]};
    for (const char* flag : defaults)
        args.push_back(const_cast<char*>(flag));
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
    benchmark::RunSpecifiedBenchmarks(reporter);
    benchmark::Shutdown();
    return 0;
}
