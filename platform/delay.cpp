#include "delay.h"

#include "delay_os.h"

namespace {

// Raised on the first pause of any thread, and never lowered: the poll period
// relies on it for as long as the process lives. A thread that comes in while
// another raises it waits until that is done (a function-local static's
// initialisation is thread-safe), so no pause runs at the coarse resolution.
void RaiseResolutionOnce() {
    static const bool raised = (DelayOsRaiseResolution(), true);
    (void)raised;
}

} // namespace

void Delay(uint32_t milliseconds) {
    RaiseResolutionOnce();
    DelayOsSleep(milliseconds);
}

bool DelayUnlessWoken(uint32_t milliseconds) {
    RaiseResolutionOnce();
    return DelayOsWait(milliseconds);
}

void WakeDelays() {
    DelayOsWake();
}
