// fake_desktop.h - the platform of the gauge program (window, keyboard, delay,
// threads and lock, settings file) faked for native tests of the main loop, the
// test keys and the program's start-up and shutdown.
//
// FetchEvent takes queued program events first (the real event queue), else
// dispatches one scripted "system message" and answers kNoEvent, as the window
// layer does. Keys are down while listed in keysDown and the snapshot succeeds.
// Delays are recorded, not slept. Threads are recorded, never run: a started
// one counts as running until WaitThreadsEnd sees it end (threadsEnd). The
// settings file is kept in memory.
//
// Every platform call a test may want to order goes to `calls`, e.g.
// "PlatformInit", "StartThread ConnectWorker", "ShowMessageBox <caption>",
// "SettingsFileClose", "Delay 10". ThreadRunning and IsKeyDown are not listed.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

struct FakeDesktop {
    std::deque<int32_t> systemMessages;
    int32_t frameX = 0, frameY = 0;
    std::set<int32_t> keysDown;
    bool snapshotFails = false;
    int snapshots = 0;
    std::vector<uint32_t> delays;
    int failThreadStarts = 0; // how many of the next StartThread calls fail
    bool threadsEnd = true;   // whether WaitThreadsEnd sees the threads end
    std::set<uint32_t> runningThreads;
    std::string messageText; // of the last message box
    std::string settingsText;
    std::vector<std::string> calls;
};

extern FakeDesktop fakeDesktop;
void ResetFakeDesktop();

// The position of the first call named `name` (compared up to its length) at
// or after `from`, or calls.size() when there is none.
size_t FindCall(const std::string& name, size_t from = 0);
