// delay_os.h - the OS operations of the delay facility, resolved at link time:
// delay_os_win32.cpp (timeBeginPeriod, Sleep, an event) or delay_os_posix.cpp;
// a native test links a fake that records the order of the calls.
//
// Depends on winmm (timeBeginPeriod) and kernel32 on Windows; on POSIX on
// std::this_thread and a condition variable.
#pragma once

#include <cstdint>

// Raises the system timer resolution to 1 ms (timeBeginPeriod(1)). There is no
// operation to lower it again: the program never does.
void DelayOsRaiseResolution();
void DelayOsSleep(uint32_t milliseconds);
// Waits up to the given milliseconds; true when DelayOsWake has been called.
bool DelayOsWait(uint32_t milliseconds);
void DelayOsWake();
