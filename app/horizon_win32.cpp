// Entry point of horizon.exe.
#include <windows.h>

#include "gauge_main.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const int code = GaugeMain();
    // A link worker held by a hung simulator may still run, with what it uses:
    // leave at once, without running static destructors under it.
    ExitProcess(static_cast<UINT>(code));
}
