// The link's lock and threads over POSIX threads, for native builds and tests.
#include "threads.h"

#include <pthread.h>
#include <time.h>

#include <atomic>

namespace {

// Usable only after CreateLinkLock initializes it as a recursive mutex.
pthread_mutex_t linkLock;

// One place per started thread, with id 0 marking a free place. The thread itself sets ended while
// other threads read it, so it uses release and acquire ordering.
struct Started {
    ThreadId id;
    pthread_t thread;
    ThreadProc proc;
    std::atomic<bool> ended;
};
pthread_mutex_t tableLock = PTHREAD_MUTEX_INITIALIZER;
Started table[kMaxThreads];
ThreadId lastId;

void* Trampoline(void* parameter) {
    auto* s = static_cast<Started*>(parameter);
    // The procedure runs with a null parameter.
    s->proc(nullptr);
    // Set only after proc returns, so once true is seen, the join in Forget waits for no more than
    // the thread's exit.
    s->ended.store(true, std::memory_order_release);
    return nullptr;
}

Started* Find(ThreadId id) {
    for (Started& s : table)
        if (id != 0 && s.id == id) return &s;
    return nullptr;
}

// Only an ended thread is forgotten, so its place is never reused under it.
void Forget(Started* s) {
    pthread_join(s->thread, nullptr);
    s->id = 0;
}

// Prefers an unused place; otherwise it joins and reclaims the first ended thread. Null when every
// place holds a running thread.
Started* FreePlace() {
    for (Started& s : table)
        if (s.id == 0) return &s;
    for (Started& s : table) {
        if (s.ended.load(std::memory_order_acquire)) {
            Forget(&s);
            return &s;
        }
    }
    return nullptr;
}

long long NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

} // namespace

void CreateLinkLock() {
    pthread_mutexattr_t recursive;
    pthread_mutexattr_init(&recursive);
    pthread_mutexattr_settype(&recursive, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&linkLock, &recursive);
    pthread_mutexattr_destroy(&recursive);
}
void LockLink() {
    pthread_mutex_lock(&linkLock);
}
void UnlockLink() {
    pthread_mutex_unlock(&linkLock);
}

ThreadId StartThread(ThreadProc proc) {
    pthread_mutex_lock(&tableLock);
    ThreadId started = 0;
    if (Started* place = FreePlace()) {
        place->proc = proc;
        // Reset before creating, because the new thread may set it at once.
        place->ended.store(false);
        if (pthread_create(&place->thread, nullptr, Trampoline, place) == 0) {
            // id is set only on success, so a failed create leaves the place free.
            place->id = started = ++lastId;
        }
    }
    pthread_mutex_unlock(&tableLock);
    return started;
}

bool ThreadRunning(ThreadId id) {
    pthread_mutex_lock(&tableLock);
    bool running = false;
    if (Started* s = Find(id)) {
        running = !s->ended.load(std::memory_order_acquire);
        // Seeing the end joins the thread and frees the place, so a later query of the same id
        // finds nothing and returns false.
        if (!running) Forget(s);
    }
    pthread_mutex_unlock(&tableLock);
    return running;
}

bool WaitThreadsEnd(const ThreadId* ids, size_t count, uint32_t timeoutMs) {
    const long long end = NowMs() + timeoutMs;
    for (;;) {
        bool all = true;
        for (size_t i = 0; i < count; ++i)
            all = !ThreadRunning(ids[i]) && all;
        if (all) return true;
        // A timeout of 0 still checks once; otherwise it polls about every millisecond.
        if (NowMs() >= end) return false;
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
}
