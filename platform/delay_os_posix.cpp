// The delay facility's OS operations for native builds: the host's sleep is
// already fine-grained, so there is no resolution to raise.
#include "delay_os.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
std::mutex wakeLock;
std::condition_variable wakeChanged;
bool woken;
} // namespace

void DelayOsRaiseResolution() {}

void DelayOsSleep(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool DelayOsWait(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(wakeLock);
    return wakeChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                [] { return woken; });
}

void DelayOsWake() {
    {
        std::lock_guard<std::mutex> lock(wakeLock);
        woken = true;
    }
    wakeChanged.notify_all();
}
