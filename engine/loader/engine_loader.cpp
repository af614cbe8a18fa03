// The pure half of the engine loader: resolves the table through the OS seam
// and keeps the reason for a refusal. See engine_api.h.
#include "engine_api.h"

#include <cstdio>
#include <cstring>

#include "engine_loader_os.h"

Engine3DApi engine3d;

namespace {

void* loadedLibrary = nullptr;
char loadError[512];

void SetLoadError(const char* path, const char* what) {
    std::snprintf(loadError, sizeof loadError, "%s: %s", path, what);
}

void ClearTable() {
    engine3d = Engine3DApi{};
}

// Our engine's exports beyond the operations the gauge draws with: resolved when
// present, left null when not.
bool IsExtra(const char* name) {
    static const char* const kExtras[] = {"Engine3DFrameSize", "Engine3DCopyFrame",
                                          "Engine3DShutdown", "Engine3DLastError"};
    for (const char* extra : kExtras)
        if (std::strcmp(name, extra) == 0) return true;
    return false;
}

template <typename Fn> bool Resolve(void* library, const char* name, Fn* slot) {
    void* symbol = LoaderFindSymbol(library, name);
    // Function and object pointers share a representation on both targets;
    // the copy avoids a cast the compilers warn about.
    Fn fn = nullptr;
    static_assert(sizeof fn == sizeof symbol);
    std::memcpy(&fn, &symbol, sizeof fn);
    *slot = fn;
    return fn != nullptr;
}

} // namespace

bool LoadEngine(const char* path) {
    UnloadEngine();
    loadError[0] = '\0';
    if (path == nullptr || path[0] == '\0') {
        SetLoadError("(none)", "no library path given");
        return false;
    }
    char reason[256] = "";
    void* library = LoaderOpenLibrary(path, reason, sizeof reason);
    if (library == nullptr) {
        // The system searches more places than the working directory for a bare
        // name, so existence is only asked once the load itself has failed.
        if (!LoaderFileExists(path)) {
            SetLoadError(path, "file not found");
            return false;
        }
        char what[300];
        std::snprintf(what, sizeof what, "cannot be loaded (%s)", reason);
        SetLoadError(path, what);
        return false;
    }

    Engine3DApi table{};
    char what[128];
    // Ours says so through its version export, and must then be the version this
    // gauge was built against. An engine without it is another maker's: it need
    // only offer the operations the gauge draws with.
    if (Resolve(library, "Engine3DInterfaceVersion", &table.Engine3DInterfaceVersion)) {
        const int version = table.Engine3DInterfaceVersion();
        if (version != ENGINE3D_INTERFACE_VERSION) {
            std::snprintf(what, sizeof what, "incompatible interface version %d (expected %d)",
                          version, ENGINE3D_INTERFACE_VERSION);
            SetLoadError(path, what);
            LoaderCloseLibrary(library);
            return false;
        }
    }
#define ENGINE3D_RESOLVE(name)                                                                     \
    if (!Resolve(library, #name, &table.name) && !IsExtra(#name)) {                                \
        SetLoadError(path, "missing export \"" #name "\"");                                        \
        LoaderCloseLibrary(library);                                                               \
        return false;                                                                              \
    }
    ENGINE3D_FUNCTIONS(ENGINE3D_RESOLVE)
#undef ENGINE3D_RESOLVE

    engine3d = table;
    loadedLibrary = library;
    return true;
}

void UnloadEngine() {
    ClearTable();
    if (loadedLibrary != nullptr) {
        LoaderCloseLibrary(loadedLibrary);
        loadedLibrary = nullptr;
    }
}

bool EngineLoaded() {
    return loadedLibrary != nullptr;
}

bool EngineIsOurs() {
    return EngineLoaded() && engine3d.Engine3DInterfaceVersion != nullptr;
}

const char* EngineLoadError() {
    return loadError;
}
