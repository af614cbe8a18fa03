// engine_api.h - the gauge's side of the 3D engine: one table of function
// pointers filled from Engine3D.dll (libEngine3D.so natively) at run time.
//
// Contract
// - `engine3d` holds one pointer per export, named as the export
//   (engine3d.RotateNode(0, pitch, 0.0f, bank)). All are null until LoadEngine
//   succeeds, and again after UnloadEngine or a failed LoadEngine.
// - LoadEngine(path) loads the library and resolves the operations the gauge
//   draws with (InitEngine3D ... FlipBuffers): every one must be there. Our
//   engine's extras (Engine3DInterfaceVersion, Engine3DFrameSize,
//   Engine3DCopyFrame, Engine3DShutdown, Engine3DLastError) are resolved when
//   present and stay null when not; a caller checks before calling one. When
//   Engine3DInterfaceVersion is there, the engine is ours and must report
//   ENGINE3D_INTERFACE_VERSION. A missing file, a library that will not load, a
//   missing operation (the first one missing is named) or another interface
//   version leaves no engine (table cleared, library released), and
//   EngineLoadError() says why in one line fit for a message box.
// - EngineIsOurs: loaded, and says so through its version export. Only then do
//   its results (InitEngine3D's included) follow our engine's conventions.
// - A second LoadEngine while loaded releases the first library first.
// - Not thread-safe: the main thread loads, calls and unloads.
// - The OS work (LoadLibraryA/GetProcAddress, dlopen/dlsym) sits behind
//   engine_loader_os.h: engine_loader_win32.cpp or engine_loader_posix.cpp.
#pragma once

#include "engine3d_export_names.h"
#include "engine3d_exports.h"

struct Engine3DApi {
    decltype(&::Engine3DInterfaceVersion) Engine3DInterfaceVersion;
#define ENGINE3D_API_MEMBER(name) decltype(&::name) name;
    ENGINE3D_FUNCTIONS(ENGINE3D_API_MEMBER)
#undef ENGINE3D_API_MEMBER
};

extern Engine3DApi engine3d;

bool LoadEngine(const char* path);
void UnloadEngine();
bool EngineLoaded();
bool EngineIsOurs();
// Why the last LoadEngine failed ("" after a success or before any attempt),
// e.g. `Engine3D.dll: missing export "RotateNode"`.
const char* EngineLoadError();
