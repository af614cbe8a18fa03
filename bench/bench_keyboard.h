// bench_keyboard.h - the keyboard seam (keyboard.h) for benchmarks: no device,
// the keys held are whatever the benchmark says, so that the gauge's own
// ApplyTestKeys can run without a keyboard.
#pragma once

#include <cstdint>

// Scan code of the one key held down, or 0 for none.
extern int32_t benchKeyDown;
