// peer_bench - our engine against Mesa's llvmpipe on the same gauge, in one run.
//
// - ours: the gauge's own BuildGaugeScene / UpdateGaugePose over the engine
//   library, antialiasing 4, as gauge_bench's BM_UpdateGaugePose;
// - llvmpipe: the same archive, scene and poses through OpenGL in an OSMesa
//   context, 4 samples a pixel, a shadow map from light 0 every frame
//   (gl_gauge.h), one rasterizer thread unless LP_NUM_THREADS says otherwise.
// Both draw the same attitudes, one turn of bank a repetition
// (GaugePoseSequence), at 400 x 400. Time is
// the process's CPU time (llvmpipe rasterizes on a thread of its own) and wall
// time; repetitions of the two are interleaved at random, so that a busy spell
// of a shared machine does not land on one side only. After the table it
// prints both medians and the ratio ours / llvmpipe.
//
// --png=FILE [--pitch=DEG] [--bank=DEG] renders one attitude with both (ours
// left, llvmpipe right) into FILE instead, and prints how far they differ.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "angle.h"
#include "attitude_state.h"
#include "bench_gauge.h"
#include "engine_api.h"
#include "gauge_scene.h"
#include "gl_gauge.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

constexpr int kSize = 400;
std::string oursError, glError;

void BM_Ours(benchmark::State& state) {
    if (!oursError.empty()) {
        state.SkipWithError(oursError.c_str());
        return;
    }
    OpenGaugeScene();
    GaugePoseSequence poses;
    for (auto _ : state) {
        StepGaugePose(poses);
        UpdateGaugePose();
    }
}

void BM_Llvmpipe(benchmark::State& state) {
    if (!glError.empty()) {
        state.SkipWithError(glError.c_str());
        return;
    }
    GaugePoseSequence poses;
    uint32_t pixels = 0;
    // llvmpipe compiles its shader variants on first use.
    for (int i = 0; i < 3; ++i)
        pixels ^= DrawGlGauge(0.0f, 0.0f);
    for (auto _ : state) {
        const GaugePoseSequence::Pose pose = poses.Next();
        pixels ^= DrawGlGauge(RawToDegrees(pose.pitchRaw), RawToDegrees(pose.bankRaw));
    }
    benchmark::DoNotOptimize(pixels);
}

// The console table, and then the two medians side by side.
class PeerReporter : public benchmark::ConsoleReporter {
  public:
    PeerReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name;
            if (run.error_occurred) {
                errors_[name] = run.error_message;
            } else if ((run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") ||
                       (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
                medians_[name] = {run.GetAdjustedCPUTime(), run.GetAdjustedRealTime()};
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::FILE* out = stdout;
        std::fflush(out);
        const auto ours = medians_.find("BM_Ours"), peer = medians_.find("BM_Llvmpipe");
        if (ours == medians_.end() || peer == medians_.end()) {
            if (medians_.empty() && errors_.empty()) return; // filtered out
            std::fprintf(out, "\nratio ours / llvmpipe: not measured");
            for (const auto& [name, error] : errors_)
                std::fprintf(out, " (%s: %s)", name.c_str(), error.c_str());
            std::fprintf(out, "\n");
            return;
        }
        std::fprintf(out, "\nmedian per frame     ours        llvmpipe    ours / llvmpipe\n");
        std::fprintf(out, "process CPU time     %8.3f ms %8.3f ms %10.4f\n", ours->second.cpu,
                     peer->second.cpu, ours->second.cpu / peer->second.cpu);
        std::fprintf(out, "wall time            %8.3f ms %8.3f ms %10.4f\n", ours->second.real,
                     peer->second.real, ours->second.real / peer->second.real);
    }

  private:
    struct Times {
        double cpu, real;
    };
    std::map<std::string, Times> medians_;
    std::map<std::string, std::string> errors_;
};

// Both renderers at one attitude, side by side in one PNG.
int WritePicture(const std::string& path, double pitch, double bank) {
    if (!oursError.empty() || !glError.empty()) {
        std::fprintf(stderr, "peer_bench: %s\n", (oursError.empty() ? glError : oursError).c_str());
        return 1;
    }
    const int32_t pitchRaw = DegreesToRaw(pitch), bankRaw = DegreesToRaw(bank);
    OpenGaugeScene();
    attitudeState.pitchRaw = pitchRaw;
    attitudeState.bankRaw = bankRaw;
    UpdateGaugePose();
    const std::vector<uint8_t> ours = PresentedFrame();
    if (ours.size() != size_t(kSize) * kSize * 4) {
        std::fprintf(stderr, "peer_bench: our engine presented no %dx%d frame\n", kSize, kSize);
        return 1;
    }
    DrawGlGauge(RawToDegrees(pitchRaw), RawToDegrees(bankRaw));
    const std::vector<uint8_t> peer = ReadGlGaugeFrame();

    std::vector<uint8_t> both(size_t(2 * kSize) * kSize * 4);
    double difference = 0.0;
    size_t farApart = 0;
    for (size_t y = 0; y < kSize; ++y)
        for (size_t x = 0; x < kSize; ++x) {
            const uint8_t* a = &ours[(y * kSize + x) * 4];
            const uint8_t* b = &peer[(y * kSize + x) * 4];
            std::memcpy(&both[(y * 2 * kSize + x) * 4], a, 4);
            std::memcpy(&both[(y * 2 * kSize + kSize + x) * 4], b, 4);
            int most = 0;
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(int(a[c]) - int(b[c]));
                difference += d;
                most = std::max(most, d);
            }
            farApart += most > 32;
        }
    if (!stbi_write_png(path.c_str(), 2 * kSize, kSize, 4, both.data(), 2 * kSize * 4)) {
        std::fprintf(stderr, "peer_bench: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s: ours (left) and llvmpipe (right) at pitch %g, bank %g\n", path.c_str(), pitch,
                bank);
    std::printf(
        "mean difference %.2f of 255 per channel; %.1f %% of pixels differ by more than 32\n",
        difference / (3.0 * kSize * kSize), 100.0 * double(farApart) / (kSize * kSize));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Read by Mesa when the first context is made. The peer is llvmpipe and no
    // other driver (an unknown name would even crash OSMesa).
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    setenv("LP_NUM_THREADS", "1", 0);
    std::vector<char*> rest{argv[0]};
    std::string png;
    double pitch = 10.0, bank = 25.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--png=", 6) == 0)
            png = argv[i] + 6;
        else if (std::strncmp(argv[i], "--pitch=", 8) == 0)
            pitch = std::atof(argv[i] + 8);
        else if (std::strncmp(argv[i], "--bank=", 7) == 0)
            bank = std::atof(argv[i] + 7);
        else
            rest.push_back(argv[i]);
    }
    if (!png.empty() && png[0] != '/') {
        // The benchmarks work from the build tree; the picture goes where asked.
        if (char* here = getcwd(nullptr, 0)) {
            png = std::string(here) + "/" + png;
            std::free(here);
        }
    }

    oursError = StartGaugeEngine();
    if (!OpenGlGauge(DefaultArchivePath(), &glError))
        glError = "llvmpipe: " + glError;
    else if (GlGaugeRenderer().rfind("llvmpipe", 0) != 0)
        glError = "OSMesa renders with " + GlGaugeRenderer() + ", not llvmpipe";
    if (!png.empty()) {
        const int status = WritePicture(png, pitch, bank);
        CloseGlGauge();
        return status;
    }

    benchmark::AddCustomContext("llvmpipe", glError.empty() ? GlGaugeRenderer() : glError);
    benchmark::AddCustomContext("LP_NUM_THREADS", std::getenv("LP_NUM_THREADS"));
    benchmark::RegisterBenchmark("BM_Ours", BM_Ours)
        ->Iterations(kGaugePosesPerTurn)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark("BM_Llvmpipe", BM_Llvmpipe)
        ->Iterations(kGaugePosesPerTurn)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime();
    PeerReporter reporter;
    const int status =
        RunBenchmarks(int(rest.size()), rest.data(),
                      {"--benchmark_repetitions=7", "--benchmark_report_aggregates_only=true",
                       "--benchmark_enable_random_interleaving=true"},
                      &reporter);
    CloseGlGauge();
    return status;
}
