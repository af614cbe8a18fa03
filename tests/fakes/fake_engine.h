// fake_engine.h - the fake engine of the native tests: the engine loader's OS
// seam (engine_loader_os.h) faked so that every export resolves to a function
// that only notes its call in engineCalls. No library is opened and nothing is
// drawn. Not to be confused with the recording build of the real engine
// (Engine3DRecording, engine/library/), which draws and writes a timed call log
// for the Win32 tests.
//
// Depends on the engine loader (engine_loader_os.h, engine_api.h); links in
// place of engine_loader_posix.cpp, native tree only.
//
// Usage: set fakeEngine (the path it answers to, what kind of engine it plays),
// LoadEngine(kFakeEngine), run the code under test, read engineCalls. Opening
// and closing the library are noted too, as `LoadLibrary("path")` and
// `FreeLibrary()`; each call as `Name(arg, arg, ...)` with floats in %.9g (exact
// for single floats) and texts quoted. TextureID/MeshID/MaterialID/EntityID
// return a handle that encodes kind and id (FakeEngineHandle), so tests can see
// that the handle of the right object was passed.
#pragma once

#include <functional>
#include <string>
#include <vector>

constexpr char kFakeEngine[] = "fake-engine";

// What kind of engine it plays; tests set it before LoadEngine. By default it
// is ours: every export, the interface version, InitEngine3D answering 0.
struct FakeEngineKind {
    std::string path = kFakeEngine; // the one path it loads from
    bool ours = true;      // false: another maker's, with no version export and none of our extras
    int initResult = 0;    // what InitEngine3D answers
    std::string missing;   // an export it lacks, if any
    std::string lastError; // what Engine3DLastError says
};
extern FakeEngineKind fakeEngine;

extern std::vector<std::string> engineCalls;
// Called after each call is recorded, with its log line (tests use it to act
// "during" a frame).
extern std::function<void(const std::string&)> engineCallHook;

// The handle the fake engine returns for a kind ("TextureID", ...) and id,
// formatted as it appears in a later call's log line.
std::string FakeEngineHandle(const char* kind, int id);
