#include "link_workers.h"

#include "attitude_state.h"
#include "delay.h"
#include "ipc_client.h"

ThreadId pollWorkerThread;
ThreadId connectWorkerThread;
std::atomic<bool> linkStopping;

namespace {

// Set by the main thread, read by the poll worker outside the lock; cleared only
// when a new worker is started, which happens after the previous one has ended.
std::atomic<bool> pollStopRequested;

// The workers pass these to every IPC call and never read them.
IpcResult connectResult;
IpcResult pollResult;

bool Stopping() {
    return linkStopping.load(std::memory_order_acquire);
}

} // namespace

void ConnectAttempt() {
    LockLink();
    // No new session once the shutdown has begun: it could not be closed.
    if (attitudeState.linkUp.load(std::memory_order_relaxed) == 0 && !Stopping()) {
        const bool opened = IpcOpen(0, &connectResult);
        attitudeState.linkUp.store(opened ? 1 : 0, std::memory_order_relaxed);
    }
    UnlockLink();
}

void PollTurn() {
    // Tested before the lock and not again: only this worker clears the flag,
    // and the connect worker sets it only while it is 0.
    if (attitudeState.linkUp.load(std::memory_order_relaxed) != 1) return;
    LockLink();
    int32_t pitch = 0;
    int32_t bank = 0;
    uint16_t discard = 0;
    // The gauge's poll batch (ipc_protocol.h says why each offset is read).
    IpcRead(kPitchOffset, sizeof pitch, &pitch, &pollResult);
    IpcRead(kBankOffset, sizeof bank, &bank, &pollResult);
    IpcRead(kPollDiscardOffset, sizeof discard, &discard, &pollResult);
    if (IpcProcess(&pollResult)) {
        // Only what the walk copied came from the simulator. Storing a buffer it
        // left alone would throw the drum to level, or undo a test-key step made
        // while the exchange ran.
        if (IpcReadCopied(&pitch)) attitudeState.pitchRaw.store(pitch, std::memory_order_relaxed);
        if (IpcReadCopied(&bank)) attitudeState.bankRaw.store(bank, std::memory_order_relaxed);
    } else {
        IpcClose();
        attitudeState.linkUp.store(0, std::memory_order_relaxed);
    }
    UnlockLink();
}

void ConnectWorker(void*) {
    while (!Stopping()) {
        ConnectAttempt();
        DelayUnlessWoken(1000);
    }
}

void PollWorker(void*) {
    while (!Stopping() && !pollStopRequested.load(std::memory_order_acquire)) {
        PollTurn();
        DelayUnlessWoken(1);
    }
}

void StartConnectWorker() {
    connectWorkerThread = StartThread(ConnectWorker);
}

void SupervisePollWorker() {
    const uint8_t up = attitudeState.linkUp.load(std::memory_order_relaxed);
    const bool running = ThreadRunning(pollWorkerThread);
    if (up == 1 && !running) {
        pollStopRequested.store(false, std::memory_order_release);
        pollWorkerThread = StartThread(PollWorker);
    } else if (up == 0 && running) {
        pollStopRequested.store(true, std::memory_order_release);
    }
}

bool StopLinkWorkers(uint32_t timeoutMs) {
    linkStopping.store(true, std::memory_order_release);
    WakeDelays();
    const ThreadId workers[] = {connectWorkerThread, pollWorkerThread};
    if (!WaitThreadsEnd(workers, 2, timeoutMs)) return false;
    // Both have ended, so nothing uses the session any more. Its global atom
    // would outlive the process: the system keeps it until it is deleted.
    LockLink();
    IpcClose();
    attitudeState.linkUp.store(0, std::memory_order_relaxed);
    UnlockLink();
    return true;
}
