// link_workers.h - the two threads that tie the gauge to the simulator, and the
// main thread's supervision of them.
//
// Contract
// - linkLock (threads.h) is created before StartConnectWorker; only the two
//   workers take it, every IPC call is made with it held, and the main thread
//   takes it once, in StopLinkWorkers, when both workers have ended.
// - ConnectWorker: one ConnectAttempt, then a 1000 ms pause, until the shutdown.
// - PollWorker: one PollTurn, then a 1 ms pause; it returns (ends its thread)
//   only at the top of a turn, holding no lock and in no IPC call, once
//   SupervisePollWorker has asked it to stop or the shutdown has begun.
// - SupervisePollWorker (main thread, head of every pass): starts a poll worker
//   when linkUp is 1 and none runs (a failed start leaves the identifier 0 and
//   the next pass tries again); asks the running one to stop when linkUp is 0.
//   A new worker is started only after the previous thread has ended, so two
//   never run at once, also when the link drops and returns between two passes.
// - The poll batch reads into the worker's own buffers; after a successful
//   exchange each raw value the walk copied is stored into attitudeState as one
//   whole atomic 32-bit store, and a value it did not copy is not stored at all.
//   A failed exchange stores nothing, closes the session and clears linkUp, so
//   the gauge keeps its last attitude.
// - StopLinkWorkers (main thread, at shutdown): both workers are asked to stop
//   at the top of their next turn, their pauses are cut short, and it waits up
//   to timeoutMs for both. When both have ended it closes the session (IpcClose
//   under linkLock, which frees the global atom) and returns true. A worker still
//   inside an exchange with a hung simulator holds the lock and uses the session:
//   then nothing is released, it is left to the process's end, and the result
//   is false. Once called, the connect worker opens no new session.
//
// Depends on the IPC client, attitude_state.h, the threads and lock (threads.h)
// and the delay facility. Any platform: the native tests run the workers on real
// threads against the fake IPC OS.
// Usage: CreateLinkLock (threads.h), StartConnectWorker; SupervisePollWorker at
// the head of every pass of the main loop; StopLinkWorkers once at shutdown.
#pragma once

#include <atomic>
#include <cstdint>

#include "threads.h"

void ConnectWorker(void* parameter);
void PollWorker(void* parameter);
void StartConnectWorker();
void SupervisePollWorker();
bool StopLinkWorkers(uint32_t timeoutMs);

// One attempt of the connect worker (lock, IpcOpen(0) when the link is down,
// unlock) and one turn of the poll worker (when the link is up: lock, the poll
// batch, IpcClose and linkUp 0 on failure, unlock). The thread procedures loop
// over these; tests drive them directly.
void ConnectAttempt();
void PollTurn();

// The main thread's record of the workers (0 while none was started).
extern ThreadId pollWorkerThread;
extern ThreadId connectWorkerThread;
// Set by StopLinkWorkers and never cleared in the program; tests reset it.
extern std::atomic<bool> linkStopping;
