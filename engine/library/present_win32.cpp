// present.h on Windows: SetDIBitsToDevice of a top-down 32-bit DIB onto the
// surface window's device context. The pixel layout 0xFFRRGGBB is exactly a
// BI_RGB 32-bit DIB's B, G, R, X bytes, so no conversion is needed.
#include "present.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

// The window we present into and the frame it shows.
struct Presented {
    HWND window;
    WNDPROC original; // its procedure before ours
    const std::uint32_t* pixels;
    int width;
    int height;
};
Presented presented;

// Draws `rect` of the frame, clipped to it, at the same place in `dc`. The DIB
// handed to GDI starts at the rectangle's first row and is exactly as tall as
// the rectangle, so the source is the whole DIB's height and no reading of a
// top-down DIB's vertical source origin comes into it.
bool DrawRect(HDC dc, const std::uint32_t* pixels, int width, int height, PresentRect rect) {
    const int x0 = rect.x0 < 0 ? 0 : rect.x0, y0 = rect.y0 < 0 ? 0 : rect.y0;
    const int x1 = rect.x1 > width ? width : rect.x1, y1 = rect.y1 > height ? height : rect.y1;
    if (x0 >= x1 || y0 >= y1) return true;
    const int rows = y1 - y0;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -rows; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const int lines =
        SetDIBitsToDevice(dc, x0, y0, static_cast<DWORD>(x1 - x0), static_cast<DWORD>(rows), x0, 0,
                          0, static_cast<UINT>(rows), pixels + y0 * width, &info, DIB_RGB_COLORS);
    GdiFlush();
    return lines == rows;
}

LRESULT CALLBACK RepaintProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const WNDPROC original = presented.original;
    if (window == presented.window && message == WM_PAINT && presented.pixels != nullptr) {
        PAINTSTRUCT paint;
        if (HDC dc = BeginPaint(window, &paint)) {
            const RECT& r = paint.rcPaint;
            DrawRect(dc, presented.pixels, presented.width, presented.height,
                     PresentRect{r.left, r.top, r.right, r.bottom});
        }
        EndPaint(window, &paint);
        return 0;
    }
    if (window == presented.window && message == WM_NCDESTROY) presented = Presented{};
    return original ? CallWindowProcA(original, window, message, wParam, lParam)
                    : DefWindowProcA(window, message, wParam, lParam);
}

void Subclass(HWND window) {
    SetLastError(0);
    const LONG_PTR before =
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RepaintProc));
    if (before == 0 && GetLastError() != 0) return; // not ours to subclass: no repaint
    presented.window = window;
    presented.original = reinterpret_cast<WNDPROC>(before);
}

} // namespace

bool PresentFrame(void* surface, const std::uint32_t* pixels, int width, int height,
                  PresentRect changed) {
    if (surface == nullptr) return true;
    HWND window = static_cast<HWND>(surface);
    if (!IsWindow(window)) return false;
    if (presented.window != window) {
        PresentForget(presented.window);
        // Still held by a window whose chain we could not leave: no second one.
        if (presented.window == nullptr) Subclass(window);
    }
    if (presented.window == window) {
        presented.pixels = pixels;
        presented.width = width;
        presented.height = height;
    }
    HDC dc = GetDC(window);
    if (dc == nullptr) return false;
    const bool drawn = DrawRect(dc, pixels, width, height, changed);
    ReleaseDC(window, dc);
    return drawn;
}

void PresentForget(void* surface) {
    HWND window = static_cast<HWND>(surface);
    if (window == nullptr || window != presented.window) return;
    if (!IsWindow(window)) { // destroyed: nothing of ours is left in it
        presented = Presented{};
        return;
    }
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC)) == RepaintProc) {
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(presented.original));
        presented = Presented{};
        return;
    }
    // Another subclass sits on top of ours: ours stays in its chain and, with
    // no frame, passes every message on.
    presented.pixels = nullptr;
}
