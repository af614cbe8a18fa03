// gauge_probe.dll: see gauge_probe.h. Runs inside horizon.exe, on its main
// thread, so it must stay small and never block.
#include "gauge_probe.h"

#include <cstring>

namespace {

// Cached view of the test's block; it stays null until the block exists, so Record() retries
// OpenFileMapping on every call until then.
GaugeProbeRecord* record;

GaugeProbeRecord* Record() {
    if (record) return record;
    char name[64];
    // Running inside the gauge, the probe's own pid is the gauge pid the test named the block
    // with.
    GaugeProbeBlockName(GetCurrentProcessId(), name, sizeof name);
    HANDLE block = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
    if (!block) return nullptr;
    // Kept mapped until the process ends: the process is the gauge, which the
    // probe outlives by nothing.
    record = static_cast<GaugeProbeRecord*>(
        MapViewOfFile(block, FILE_MAP_WRITE, 0, 0, sizeof(GaugeProbeRecord)));
    return record;
}

bool IsGaugeWindow(HWND window) {
    char name[64];
    return GetParent(window) == nullptr && GetClassNameA(window, name, sizeof name) > 0 &&
           std::strcmp(name, "HorizonGaugeWindow") == 0;
}

bool IsGoing(const CWPSTRUCT& message) {
    switch (message.message) {
    case WM_SHOWWINDOW:
        return message.wParam == FALSE;
    case WM_WINDOWPOSCHANGING:
        return (reinterpret_cast<const WINDOWPOS*>(message.lParam)->flags & SWP_HIDEWINDOW) != 0;
    case WM_DESTROY:
        return true;
    default:
        return false;
    }
}

void NoteClass(GaugeProbeRecord* r, HWND window) {
    // With no module, LoadCursor gives the system's shared arrow handle, so equality means the
    // class uses that arrow.
    const ULONG_PTR arrow = reinterpret_cast<ULONG_PTR>(LoadCursorA(nullptr, IDC_ARROW));
    r->cursorIsArrow = GetClassLongPtrA(window, GCLP_HCURSOR) == arrow;
    // Compared with COLOR_BTNFACE + 1, the form a system colour takes in a class background in
    // place of a brush handle.
    r->backgroundIsButtonFace = GetClassLongPtrA(window, GCLP_HBRBACKGROUND) == COLOR_BTNFACE + 1;
    r->classSeen = 1;
}

void NoteGoing(GaugeProbeRecord* r, const CWPSTRUCT& message) {
    r->goneMessage = message.message;
    r->visibleWhenGoing = IsWindowVisible(message.hwnd) != 0;
    // Stays -1 if Corvelle.ini is absent or unreadable; otherwise the bytes read, at most 256, so
    // a longer file is cut.
    r->settingsSize = -1;
    // A relative path, so it opens in the gauge's working directory; write sharing lets the open
    // succeed while the gauge writes the file.
    HANDLE file = CreateFileA("Corvelle.ini", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD got = 0;
        if (ReadFile(file, r->settings, sizeof r->settings, &got, nullptr)) {
            r->settingsSize = static_cast<LONG>(got);
        }
        CloseHandle(file);
    }
    r->engineLogSize = -1;
    char logPath[MAX_PATH];
    WIN32_FILE_ATTRIBUTE_DATA data;
    const DWORD length = GetEnvironmentVariableA("HORIZON_ENGINE_LOG", logPath, sizeof logPath);
    // A result of 0 means unset, one of MAX_PATH or more means the buffer was too small; only a
    // complete path is used.
    if (length > 0 && length < sizeof logPath &&
        GetFileAttributesExA(logPath, GetFileExInfoStandard, &data)) {
        r->engineLogSize = static_cast<LONGLONG>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    }
    r->linkAtomsWhenGoing = 0;
    r->linkBlocksWhenGoing = 0;
    for (unsigned n = 1; n <= 16; ++n) {
        char name[64];
        LinkSessionName(GetCurrentProcessId(), n, name, sizeof name);
        r->linkAtomsWhenGoing += GlobalFindAtomA(name) != 0;
        // Opened only to test that the block exists, then closed at once.
        if (HANDLE block = OpenFileMappingA(FILE_MAP_READ, FALSE, name)) {
            ++r->linkBlocksWhenGoing;
            CloseHandle(block);
        }
    }
    r->goneSeen = 1;
}

// The gauge's own procedure; once set it also stops StartSwallowingMoves from installing a second
// time.
WNDPROC gaugeProc;

LRESULT CALLBACK SwallowMoves(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_MOVE) {
        if (GaugeProbeRecord* r = Record()) ++r->movesSwallowed;
        return 0;
    }
    return CallWindowProcA(gaugeProc, window, message, wParam, lParam);
}

void StartSwallowingMoves(HWND window) {
    if (gaugeProc) return;
    // Our procedure now sits in the gauge's window: this library must stay.
    HMODULE self = nullptr;
    // The pin flag keeps this module loaded until the process ends, whatever unhooking does later.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&SwallowMoves), &self);
    gaugeProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SwallowMoves)));
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK
    GaugeProbeHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const CWPSTRUCT& message = *reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (IsGaugeWindow(message.hwnd)) {
            if (GaugeProbeRecord* r = Record()) {
                // The flags keep the first readings from being overwritten by later messages.
                if (!r->classSeen) NoteClass(r, message.hwnd);
                if (!r->goneSeen && IsGoing(message)) NoteGoing(r, message);
            }
            // Registered on the first gauge-window message; a registered name gets the same number
            // in every process, so it matches the test's.
            static const UINT swallow = RegisterWindowMessageA(GAUGE_PROBE_SWALLOW_MOVES);
            if (message.message == swallow) StartSwallowingMoves(message.hwnd);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
