#include "event_queue.h"

#include "window.h"

namespace {

WindowEvent ring[kWindowEventCapacity];
size_t head;  // index of the oldest event
size_t count; // events queued

WindowEvent& At(size_t i) {
    return ring[(head + i) % kWindowEventCapacity];
}

bool Same(const WindowEvent& a, const WindowEvent& b) {
    return a.code == b.code && a.window == b.window && a.control == b.control && a.type == b.type;
}

// Room for one more in a full queue: the oldest ControlEvent goes, the others
// close up behind it in order. False when there is none to give way.
bool DropOldestControlEvent() {
    size_t i = 0;
    while (i < count && At(i).code != kControlEvent)
        ++i;
    if (i == count) return false;
    for (; i + 1 < count; ++i)
        At(i) = At(i + 1);
    --count;
    return true;
}

} // namespace

void QueueWindowEvent(const WindowEvent& event) {
    if (count > 0 && Same(At(count - 1), event)) return;
    if (count == kWindowEventCapacity) {
        for (size_t i = 0; i < count; ++i)
            if (Same(At(i), event)) return;
        if (!DropOldestControlEvent()) return;
    }
    At(count++) = event;
}

bool TakeWindowEvent(WindowEvent* event) {
    if (count == 0) return false;
    *event = ring[head];
    head = (head + 1) % kWindowEventCapacity;
    --count;
    return true;
}

void ClearWindowEvents() {
    head = 0;
    count = 0;
}
