// gauge_main.h - the gauge program from start-up to shutdown. Returns the exit
// code, which is 0 on every path.
//
// Start-up: platform, linkLock, ConnectWorker, cameraDistance, the engine
// (loaded and initialised; without it, or when our own engine does not start,
// a message box names the library and what is wrong, and the program ends),
// the keyboard, the start-up message box, the archive, the gauge window, the
// render screen, the scene with its first frame, then the main loop until the
// window is closed.
// Shutdown: settings saved while the window is still shown; the link workers
// stopped where they hold no lock and the IPC session closed (not waited for
// beyond a few seconds: a worker caught in a hung simulator's exchange is left,
// with everything it uses, to the process's end); render screen closed,
// keyboard released, window destroyed, engine library unloaded last.
//
// Depends on every module of the gauge: the platform (window, keyboard, threads,
// message box), the engine loader (engine_api.h), the scene, the link workers,
// the main loop and the settings. Windows only as a program (horizon_win32.cpp
// calls it); natively the tests run it against fakes.
#pragma once

extern const char kEngineLibrary[];
extern const char kStartupCaption[];
extern const char kStartupText[];

int GaugeMain();
