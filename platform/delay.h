// delay.h - the program's one delay facility. Every pause of every thread goes
// through it: before the first pause of the process it raises the system timer
// resolution to 1 ms (once, never lowered), so that a 1 ms pause lasts about 1 ms.
//
// - Delay pauses the calling thread for the given milliseconds.
// - DelayUnlessWoken pauses the same way, but ends early, returning true, once
//   WakeDelays has been called: the link workers pause through it, so that the
//   shutdown does not wait out the connect worker's second. WakeDelays is for
//   good: every later DelayUnlessWoken returns true at once.
// - The OS work sits behind delay_os.h (delay_os_win32.cpp, delay_os_posix.cpp).
//
// Depends on delay_os.h only. Limits: one process-wide wake; it cannot be undone.
#pragma once

#include <cstdint>

void Delay(uint32_t milliseconds);
bool DelayUnlessWoken(uint32_t milliseconds);
void WakeDelays();
