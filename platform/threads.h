// threads.h - the link's threads and its one lock.
//
// - The lock is recursive (a critical section on Windows); only the link
//   workers take it, and the main thread once at shutdown, after both have
//   ended.
// - StartThread runs proc(0) on a new thread and gives a non-zero identifier,
//   or 0 when the thread could not be started. ThreadRunning is false for 0 and
//   for a thread that has ended. There is no way to kill a thread: a worker
//   stops by returning from its procedure, which it does only where it holds no
//   lock.
// - WaitThreadsEnd waits up to timeoutMs in all for every listed thread to end;
//   true when all have (0 and unknown identifiers count as ended).
// - Fixed storage for kMaxThreads started threads whose end nobody has seen yet
//   (ThreadRunning or WaitThreadsEnd seeing the end frees the place); beyond
//   that StartThread starts nothing and gives 0. Nothing here allocates or throws.
//
// Depends on kernel32 (CreateThread, a critical section) on Windows and on
// pthreads (a recursive mutex) natively.
#pragma once

#include <cstddef>
#include <cstdint>

using ThreadProc = void (*)(void* parameter);
using ThreadId = uint32_t;

constexpr size_t kMaxThreads = 8;

void CreateLinkLock();
void LockLink();
void UnlockLink();

ThreadId StartThread(ThreadProc proc);
bool ThreadRunning(ThreadId id);
bool WaitThreadsEnd(const ThreadId* ids, size_t count, uint32_t timeoutMs);
