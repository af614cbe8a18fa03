/*
 * Fakes the gauge's platform layer for native tests. Each faked call appends its name to
 * fakeDesktop.calls through Note and takes its result from fields a test sets on the global
 * fakeDesktop. FetchEvent empties the real window event queue before it pops one scripted system
 * message. Threads exist only as ids in runningThreads, delays are recorded rather than slept, and
 * the settings file is a string. ResetFakeDesktop restores the struct and empties the event queue
 * between tests, and FindCall lets a test check the order of the recorded calls.
 */
#include "fake_desktop.h"

#include "delay.h"
#include "event_queue.h"
#include "keyboard.h"
#include "link_workers.h"
#include "settings_file.h"
#include "threads.h"
#include "window.h"

FakeDesktop fakeDesktop;

namespace {
// The last thread id handed out. It starts at zero and only ever grows, so the first id is 1 and 0
// is left for a failed start. ResetFakeDesktop does not touch it, so ids stay distinct across
// tests.
ThreadId lastThread;
} // namespace

void ResetFakeDesktop() {
    // Assigning a fresh FakeDesktop restores every default, for example threadsEnd back to true
    // and failThreadStarts back to 0.
    fakeDesktop = FakeDesktop{};
    // Window events are queued outside fakeDesktop, so they are cleared separately.
    ClearWindowEvents();
}

// Matches by prefix: with calls {"A", "Delay 10"}, FindCall("Delay") gives 1, and
// FindCall("Delay", 2) gives 2, the size.
size_t FindCall(const std::string& name, size_t from) {
    for (size_t i = from; i < fakeDesktop.calls.size(); ++i)
        if (fakeDesktop.calls[i].compare(0, name.size(), name) == 0) return i;
    return fakeDesktop.calls.size();
}

namespace {
void Note(const std::string& call) {
    fakeDesktop.calls.push_back(call);
}
} // namespace

bool PlatformInit() {
    Note("PlatformInit");
    return true;
}
bool OpenGaugeWindow(int, int, const char*) {
    Note("OpenGaugeWindow");
    return true;
}
void* GaugeWindowHandle() {
    // The fake's own address serves as a window handle that is not null.
    return &fakeDesktop;
}
void* OpenRenderSurface(int, int) {
    Note("OpenRenderSurface");
    return nullptr;
}
void CloseRenderSurface() {
    Note("CloseRenderSurface");
}
void DestroyGaugeWindow() {
    Note("DestroyGaugeWindow");
}
void ShowMessageBox(const char* caption, const char* text) {
    // The caption goes into the call log, where FindCall can find it. The text is kept in
    // messageText, and each new box overwrites it.
    Note(std::string("ShowMessageBox ") + caption);
    fakeDesktop.messageText = text;
}

int32_t FetchEvent() {
    Note("FetchEvent");
    WindowEvent event;
    // Queued program events come first, and a system message is consumed only when no event is
    // pending.
    if (TakeWindowEvent(&event)) return event.code;
    // A pending system message is dispatched, and the fetch reports no event.
    if (!fakeDesktop.systemMessages.empty()) fakeDesktop.systemMessages.pop_front();
    return kNoEvent;
}

// Not noted in calls.
void GaugeFramePosition(int32_t* x, int32_t* y) {
    *x = fakeDesktop.frameX;
    *y = fakeDesktop.frameY;
}

bool OpenKeyboard() {
    Note("OpenKeyboard");
    return true;
}
bool SnapshotKeyboard() {
    Note("SnapshotKeyboard");
    ++fakeDesktop.snapshots;
    // The snapshot count rises even when the snapshot fails. snapshotFails also makes IsKeyDown
    // answer false for every key.
    return !fakeDesktop.snapshotFails;
}
bool IsKeyDown(int32_t scanCode) {
    return !fakeDesktop.snapshotFails && fakeDesktop.keysDown.count(scanCode) > 0;
}
void ReleaseKeyboard() {
    Note("ReleaseKeyboard");
}

void Delay(uint32_t milliseconds) {
    Note("Delay " + std::to_string(milliseconds));
    fakeDesktop.delays.push_back(milliseconds);
}
bool DelayUnlessWoken(uint32_t milliseconds) {
    Note("DelayUnlessWoken " + std::to_string(milliseconds));
    // Never woken: every delay is reported as having run to its end.
    return false;
}
void WakeDelays() {
    Note("WakeDelays");
}

void CreateLinkLock() {
    Note("CreateLinkLock");
}
void LockLink() {
    Note("LockLink");
}
void UnlockLink() {
    Note("UnlockLink");
}

ThreadId StartThread(ThreadProc proc) {
    // Only the two link workers get a name; any other procedure is logged as "?".
    const char* name = proc == ConnectWorker ? "ConnectWorker"
                       : proc == PollWorker  ? "PollWorker"
                                             : "?";
    Note(std::string("StartThread ") + name);
    // While failThreadStarts is above zero, each start returns id 0 and adds nothing to
    // runningThreads; a value of 1 makes only the next start fail.
    if (fakeDesktop.failThreadStarts > 0) {
        --fakeDesktop.failThreadStarts;
        return 0;
    }
    fakeDesktop.runningThreads.insert(++lastThread);
    return lastThread;
}
bool ThreadRunning(ThreadId id) {
    return fakeDesktop.runningThreads.count(id) > 0;
}
bool WaitThreadsEnd(const ThreadId* ids, size_t count, uint32_t timeoutMs) {
    Note("WaitThreadsEnd " + std::to_string(timeoutMs));
    // With threadsEnd false nothing is erased and the wait reports a timeout. timeoutMs only
    // appears in the log.
    if (!fakeDesktop.threadsEnd) return false;
    for (size_t i = 0; i < count; ++i)
        fakeDesktop.runningThreads.erase(ids[i]);
    return true;
}

void* SettingsFileCreate(const char* fileName) {
    Note(std::string("SettingsFileCreate ") + fileName);
    // Creating the file empties the in-memory text, and the returned handle is that string.
    // WriteAll then replaces the whole text with the given bytes.
    fakeDesktop.settingsText.clear();
    return &fakeDesktop.settingsText;
}
void SettingsFileWriteAll(void*, const char* bytes, size_t length) {
    Note("SettingsFileWriteAll");
    fakeDesktop.settingsText.assign(bytes, length);
}
void SettingsFileClose(void*) {
    Note("SettingsFileClose");
}
