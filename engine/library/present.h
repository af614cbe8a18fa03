// present.h - shows a finished frame in the surface window handed to
// OpenScreen, and shows it again whenever the system asks that window to
// repaint, with no call from the engine's user.
//
// Depends on: Win32 user and GDI in present_win32.cpp; nothing in
// present_headless.cpp (the native build), which has no window system to draw
// into and does nothing.
//
// Contract
// - PresentRect is [x0, x1) x [y0, y1), in pixels of the frame.
// - PresentFrame(surface, pixels, width, height, changed): `pixels` is the
//   engine's last presented frame, width * height 0xFFRRGGBB values, top row
//   first. It stays valid, and only the engine changes it, between PresentFrame
//   calls. Only `changed`, clipped to the frame, is drawn, 1:1 at the same place
//   in the surface, without erasing first (no flicker); an empty rectangle draws
//   nothing and succeeds. A null surface is headless: nothing is drawn.
// - Returns false when the surface could not be drawn into (not a window, no
//   device context); the frame stays the last presented one all the same.
// - Repaint: the first present into a window subclasses it, once. From then on
//   its WM_PAINT is answered from the stored frame (the paint rectangle,
//   clipped to the frame) and every other message goes on to the window's own
//   procedure. A window destroyed meanwhile is forgotten on its WM_NCDESTROY.
// - PresentForget(surface): the engine calls it whenever the frame or the
//   surface stops being valid (CloseScreen, an OpenScreen that replaces the
//   surface, Engine3DShutdown). It puts the window's procedure back and forgets
//   the frame. Safe on a null surface, a destroyed window, and a window never
//   presented into.
//
// Limits
// - One surface at a time, as the engine has one screen; all calls on the
//   thread that owns the surface window (the engine's single thread).
// - Should another subclass have been put on top of ours meanwhile, forgetting
//   leaves ours in that chain, passing every message straight on.
#pragma once

#include <cstdint>

struct PresentRect {
    int x0, y0, x1, y1;
};

bool PresentFrame(void* surface, const std::uint32_t* pixels, int width, int height,
                  PresentRect changed);
void PresentForget(void* surface);
