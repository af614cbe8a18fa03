/*
 * Replaces the global operator new and delete with malloc and free, counting each new while
 * allocationCounting is set.
 */
#include "counting_new.h"

#include <cstdlib>
#include <new>

std::atomic<bool> allocationCounting{false};
std::atomic<long> allocationsCounted{0};

void* operator new(std::size_t size) {
    if (allocationCounting.load(std::memory_order_relaxed)) ++allocationsCounted;
    // Zero-byte requests ask malloc for one byte so that new still returns a usable pointer; a
    // failed malloc throws bad_alloc.
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
