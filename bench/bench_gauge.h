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
// - GaugePoseSequence: each Next() moves bank by one arrow-key step (10000000
//   raw, about 0.84 degrees) and pitch by a quarter of that, wrapping in the
//   simulator's unit, so every frame changes both and bank goes all the way
//   round (inverted flight included) while pitch sweeps +-45 degrees.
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

struct GaugePoseSequence {
    uint32_t step = 0;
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
