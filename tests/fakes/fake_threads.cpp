/*
 * Gives the link workers real threads and a real recursive lock for native tests, with counters
 * kept in the global fakeThreads. LockLink and UnlockLink track a lock depth for each thread, so a
 * thread that ends while still holding the lock can be caught. StartThread runs each procedure on
 * a detached thread and keeps an alive flag per id, which ThreadRunning and WaitThreadsEnd read.
 * Delays sleep for the given time divided by delayDivisor, and DelayUnlessWoken returns early once
 * WakeDelays has set woken.
 */
#include "fake_threads.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "delay.h"
#include "threads.h"

FakeThreads fakeThreads;

namespace {

std::recursive_mutex linkLock;
std::atomic<std::thread::id> lockOwner;
thread_local int heldDepth;

std::mutex tableLock;
// Each flag is shared with the thread it belongs to, so the thread can mark itself ended without
// taking tableLock. Entries are never removed.
std::map<ThreadId, std::shared_ptr<std::atomic<bool>>> alive;
ThreadId lastId;

} // namespace

void CreateLinkLock() {}

void LockLink() {
    linkLock.lock();
    ++heldDepth;
    lockOwner = std::this_thread::get_id();
}

void UnlockLink() {
    // Nested locks by the same thread add up, and the owner is cleared only when the outermost
    // unlock brings the depth back to 0.
    if (--heldDepth == 0) lockOwner = std::thread::id();
    linkLock.unlock();
}

bool LinkLockFree() {
    // try_lock on a recursive mutex succeeds for a thread that already holds it, so for that
    // thread the lock reads as free.
    if (!linkLock.try_lock()) return false;
    linkLock.unlock();
    return true;
}

ThreadId StartThread(ThreadProc proc) {
    // A failed start returns 0 and counts as neither started nor running.
    if (fakeThreads.failStarts > 0) {
        --fakeThreads.failStarts;
        return 0;
    }
    auto flag = std::make_shared<std::atomic<bool>>(true);
    ThreadId id;
    {
        std::lock_guard<std::mutex> guard(tableLock);
        id = ++lastId;
        alive[id] = flag;
    }
    ++fakeThreads.started;
    int now = ++fakeThreads.running;
    int peak = fakeThreads.peakRunning.load();
    // compare_exchange_weak reloads peak whenever it fails, so the loop ends once peakRunning is
    // at least now; for example, now 3 against peak 2 stores 3.
    while (now > peak && !fakeThreads.peakRunning.compare_exchange_weak(peak, now)) {}
    std::thread([proc, flag] {
        proc(nullptr);
        // heldDepth is thread_local, so this reads the worker's own depth after proc returns.
        if (heldDepth != 0) fakeThreads.endedHoldingLock = true;
        --fakeThreads.running;
        // The flag goes false only after running has dropped, so a thread seen as ended has
        // already left the count.
        flag->store(false);
    }).detach();
    return id;
}

bool ThreadRunning(ThreadId id) {
    std::lock_guard<std::mutex> guard(tableLock);
    auto it = alive.find(id);
    return it != alive.end() && it->second->load();
}

bool WaitThreadsEnd(const ThreadId* ids, size_t count, uint32_t timeoutMs) {
    // Polls every 200 microseconds until every listed id has ended or the deadline passes. With
    // count 0 it returns true at once.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        bool all = true;
        for (size_t i = 0; i < count; ++i)
            all = all && !ThreadRunning(ids[i]);
        if (all) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

namespace {
std::chrono::microseconds Scaled(uint32_t milliseconds) {
    // For example, 1000 ms with divisor 50 sleeps 20000 microseconds. The divisor must be
    // positive.
    return std::chrono::microseconds(1000ull * milliseconds / uint32_t(fakeThreads.delayDivisor));
}
std::mutex wakeLock;
std::condition_variable wakeChanged;
} // namespace

void Delay(uint32_t milliseconds) {
    std::this_thread::sleep_for(Scaled(milliseconds));
}

bool DelayUnlessWoken(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(wakeLock);
    // True when woken is set before the time runs out. woken stays set until a test resets it, so
    // later waits return at once.
    return wakeChanged.wait_for(lock, Scaled(milliseconds),
                                [] { return fakeThreads.woken.load(); });
}

void WakeDelays() {
    {
        // woken is set under wakeLock, so a waiter between checking the predicate and going to
        // sleep cannot miss the notify.
        std::lock_guard<std::mutex> lock(wakeLock);
        fakeThreads.woken = true;
    }
    wakeChanged.notify_all();
}
