// The delay facility's OS operations over Win32.
#include "delay_os.h"

#include <windows.h>

#include <mmsystem.h>

namespace {

// Manual-reset: once set, it wakes every wait from then on. Without it (the
// system refused the event) a wait is a plain pause that nothing shortens.
HANDLE WakeEvent() {
    static const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return event;
}

} // namespace

void DelayOsRaiseResolution() {
    timeBeginPeriod(1);
}

void DelayOsSleep(uint32_t milliseconds) {
    Sleep(milliseconds);
}

bool DelayOsWait(uint32_t milliseconds) {
    HANDLE event = WakeEvent();
    if (event == nullptr) {
        Sleep(milliseconds);
        return false;
    }
    return WaitForSingleObject(event, milliseconds) == WAIT_OBJECT_0;
}

void DelayOsWake() {
    if (HANDLE event = WakeEvent()) SetEvent(event);
}
