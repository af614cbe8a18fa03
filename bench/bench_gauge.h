// bench_gauge.h - what the gauge benchmarks share: the engine library loaded as
// the gauge loads it, the gauge's own scene on a headless 400 x 400 screen, the
// sequence of attitudes a frame benchmark steps through, and a main() that
// reports medians over repetitions unless the command line says otherwise.
//
// Contract
// - StartGaugeEngine loads the library named at build time (once) and enters the
//   build tree, where the default archive is generated; on failure it returns a
//   one-line reason and the caller skips.
// - OpenGaugeScene restarts the engine, registers the archive (the gauge's own
//   relative path, or `archive` when not empty), opens the screen and runs the
//   gauge's BuildGaugeScene, which presents the first frame at attitude 0.
// - GaugePoseSequence: one turn of bank in kGaugePosesPerTurn frames (about
//   3.3 degrees a frame, every bank angle, inverted flight included) with pitch
//   a quarter of bank (+-45 degrees), in the simulator's unit. Every frame
//   changes both. A frame benchmark runs exactly one turn per repetition, so
//   that every repetition, and every renderer, draws the same attitudes.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Empty when the engine is loaded and the working directory holds the archive.
std::string StartGaugeEngine();

// The default archive that the build generates, by its absolute path.
std::string DefaultArchivePath();

void OpenGaugeScene(const std::string& archive = "");

// The last presented frame, top-down RGBA; empty before the first.
std::vector<uint8_t> PresentedFrame();

inline constexpr int kGaugePosesPerTurn = 108;

struct GaugePoseSequence {
    int index = 0;
    struct Pose {
        int32_t pitchRaw;
        int32_t bankRaw;
    };
    Pose Next();
};

// Sets attitudeState to the next pose of the sequence.
void StepGaugePose(GaugePoseSequence& poses);

// Runs the registered benchmarks. `defaults` are flags placed before the user's,
// so that the command line overrides them. `reporter` replaces the console
// display when given.
int RunBenchmarks(int argc, char** argv, std::initializer_list<const char*> defaults,
                  benchmark::BenchmarkReporter* reporter = nullptr);
