// The link's lock and threads over Win32.
#include "threads.h"

#include <windows.h>

namespace {

CRITICAL_SECTION linkLock;

DWORD WINAPI Trampoline(LPVOID parameter) {
    auto proc = reinterpret_cast<ThreadProc>(parameter);
    proc(nullptr);
    return 0;
}

// Started threads by identifier, with their handles. StartThread and the queries
// are made by the main thread only, but the table is kept safe anyway.
struct Started {
    ThreadId id;
    HANDLE handle;
};
SRWLOCK tableLock = SRWLOCK_INIT;
Started table[kMaxThreads];

Started* Find(ThreadId id) {
    for (Started& s : table)
        if (id != 0 && s.id == id) return &s;
    return nullptr;
}

void Forget(Started* s) {
    CloseHandle(s->handle);
    *s = Started{};
}

// A free place, making room from threads that have ended if need be.
Started* FreePlace() {
    for (Started& s : table)
        if (s.id == 0) return &s;
    for (Started& s : table) {
        if (WaitForSingleObject(s.handle, 0) == WAIT_OBJECT_0) {
            Forget(&s);
            return &s;
        }
    }
    return nullptr;
}

} // namespace

void CreateLinkLock() {
    InitializeCriticalSection(&linkLock);
}
void LockLink() {
    EnterCriticalSection(&linkLock);
}
void UnlockLink() {
    LeaveCriticalSection(&linkLock);
}

ThreadId StartThread(ThreadProc proc) {
    AcquireSRWLockExclusive(&tableLock);
    ThreadId started = 0;
    if (Started* place = FreePlace()) {
        DWORD id = 0;
        HANDLE thread =
            CreateThread(nullptr, 0, Trampoline, reinterpret_cast<LPVOID>(proc), 0, &id);
        if (thread) {
            *place = Started{id, thread};
            started = id;
        }
    }
    ReleaseSRWLockExclusive(&tableLock);
    return started;
}

bool ThreadRunning(ThreadId id) {
    AcquireSRWLockExclusive(&tableLock);
    bool running = false;
    if (Started* s = Find(id)) {
        running = WaitForSingleObject(s->handle, 0) == WAIT_TIMEOUT;
        if (!running) Forget(s);
    }
    ReleaseSRWLockExclusive(&tableLock);
    return running;
}

bool WaitThreadsEnd(const ThreadId* ids, size_t count, uint32_t timeoutMs) {
    AcquireSRWLockExclusive(&tableLock);
    HANDLE handles[kMaxThreads];
    DWORD waiting = 0;
    for (size_t i = 0; i < count; ++i) {
        const Started* s = Find(ids[i]);
        if (s && waiting < kMaxThreads) handles[waiting++] = s->handle;
    }
    ReleaseSRWLockExclusive(&tableLock);
    if (waiting == 0) return true;
    // The handles stay open meanwhile: only this thread forgets them.
    const DWORD result = WaitForMultipleObjects(waiting, handles, TRUE, timeoutMs);
    if (result >= WAIT_OBJECT_0 + waiting) return false;
    for (size_t i = 0; i < count; ++i)
        ThreadRunning(ids[i]);
    return true;
}
