/*
 * Benchmark keyboard: opening and snapshots always succeed, and only benchKeyDown reads as held.
 */
#include "bench_keyboard.h"

#include "keyboard.h"

int32_t benchKeyDown = 0;

bool OpenKeyboard() {
    return true;
}

bool SnapshotKeyboard() {
    return true;
}

bool IsKeyDown(int32_t scanCode) {
    return benchKeyDown != 0 && scanCode == benchKeyDown;
}

void ReleaseKeyboard() {}
