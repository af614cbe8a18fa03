// counting_new.h - the test program's own operator new, which counts the
// allocations made while allocationCounting is set: a test shows with it that
// a piece of the gauge allocates nothing, so that running out of memory cannot
// reach it (counting_new.cpp, linked into the program).
#pragma once

#include <atomic>

extern std::atomic<bool> allocationCounting;
extern std::atomic<long> allocationsCounted;

// Counts the allocations `work` makes on any thread of the program.
template <typename Work> long AllocationsOf(Work work) {
    allocationsCounted = 0;
    allocationCounting = true;
    work();
    allocationCounting = false;
    return allocationsCounted.load();
}
