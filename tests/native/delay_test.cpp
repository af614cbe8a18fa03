// The delay facility over a fake of its OS operations: the timer resolution is
// raised once per process, before the first pause of any thread, also when the
// first pauses of several threads come at the same moment; nothing lowers it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "delay.h"
#include "delay_os.h"

namespace {

std::mutex logLock;
std::vector<std::string> osCalls;

void Log(const std::string& call) {
    std::lock_guard<std::mutex> guard(logLock);
    osCalls.push_back(call);
}

} // namespace

void DelayOsRaiseResolution() {
    // Slow, so that the other threads' first pauses arrive while it runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Log("raise");
}
void DelayOsSleep(uint32_t milliseconds) {
    Log("sleep " + std::to_string(milliseconds));
}
bool DelayOsWait(uint32_t milliseconds) {
    Log("wait " + std::to_string(milliseconds));
    return false;
}
void DelayOsWake() {
    Log("wake");
}

namespace {

// The process's first pauses: this must be the only test of this program.
TEST(Delay, RaisesTheResolutionOnceBeforeTheFirstPauseOfAnyThread) {
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([i, &go] {
            while (!go.load()) {}
            if (i % 2) {
                Delay(1);
            } else {
                DelayUnlessWoken(1000);
            }
        });
    }
    go = true;
    for (std::thread& t : threads)
        t.join();
    Delay(10);
    WakeDelays();
    DelayUnlessWoken(1);

    std::lock_guard<std::mutex> guard(logLock);
    ASSERT_EQ(osCalls.size(), 1u + 8u + 3u);
    EXPECT_EQ(osCalls.front(), "raise") << "a pause ran before the resolution was raised";
    EXPECT_EQ(std::count(osCalls.begin(), osCalls.end(), "raise"), 1);
}

} // namespace
