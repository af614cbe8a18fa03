/*
 * Fakes the engine loader's OS seam. LoaderOpenLibrary opens only fakeEngine.path, and
 * LoaderFindSymbol answers from a table built once. The table holds a version function and one
 * Recorder instantiation for each name in ENGINE3D_FUNCTIONS. Each recorder formats its name and
 * arguments into a line, appends it to engineCalls, runs engineCallHook and returns a value chosen
 * by its return type. fakeEngine is read on every lookup, so a test sets it before loading the
 * engine.
 */
#include "fake_engine.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

#include "engine_api.h"
#include "engine_loader_os.h"

std::vector<std::string> engineCalls;
FakeEngineKind fakeEngine;
std::function<void(const std::string&)> engineCallHook;

namespace {

void Append(std::string& out, int v) {
    out += std::to_string(v);
}
// %.9g prints enough digits for a float to read back unchanged; for example, 0.1f logs as
// 0.100000001.
void Append(std::string& out, float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", double(v));
    out += b;
}
void Append(std::string& out, const char* v) {
    // Texts are quoted without escaping, and a null text is the bare word null.
    out += v ? '"' + std::string(v) + '"' : "null";
}
void Append(std::string& out, void* v) {
    // Pointers print with %p, whose form depends on the C library; a null pointer prints as null.
    char b[32];
    std::snprintf(b, sizeof b, "%p", v);
    out += v ? b : "null";
}
void Append(std::string& out, int* v) {
    // Typed pointers go through the void* overload, so they log the same way.
    Append(out, static_cast<void*>(v));
}
void Append(std::string& out, unsigned char* v) {
    Append(out, static_cast<void*>(v));
}

// Each kind of handle starts at its own base, so a handle shows both its kind and its id:
// TextureID(3) gives 0x10003. Any other name, such as EntityID, uses 0x40000.
uintptr_t KindBase(const char* kind) {
    if (std::strcmp(kind, "TextureID") == 0) return 0x10000;
    if (std::strcmp(kind, "MeshID") == 0) return 0x20000;
    if (std::strcmp(kind, "MaterialID") == 0) return 0x30000;
    return 0x40000;
}

template <typename Fn> struct Recorder;
template <typename R, typename... A> struct Recorder<R (*)(A...)> {
    template <const char* Name> static R Call(A... args) {
        std::string line = std::string(Name) + "(";
        bool first = true;
        ((line += first ? "" : ", ", first = false, Append(line, args)), ...);
        engineCalls.push_back(line + ")");
        // The hook runs only after the line is in engineCalls, so it can read the line there.
        if (engineCallHook) engineCallHook(engineCalls.back());
        if constexpr (std::is_same_v<R, void*>) {
            // The comma fold keeps only the last argument, which becomes the id after the cast to
            // int: MeshID(5) returns 0x20005.
            int id = (static_cast<int>(args), ...);
            return reinterpret_cast<void*>(KindBase(Name) + uintptr_t(id));
        } else if constexpr (std::is_same_v<R, const char*>) {
            // Every const char* export answers fakeEngine.lastError. The pointer stays valid only
            // until that string changes.
            return fakeEngine.lastError.c_str();
        } else {
            // Among the remaining exports, only InitEngine3D answers initResult; the others return
            // a value-initialised R, which is 0 or nothing.
            if (std::strcmp(Name, "InitEngine3D") == 0) return fakeEngine.initResult;
            return R{};
        }
    }
};

constexpr char kVersionName[] = "Engine3DInterfaceVersion";
int RecordedVersion() {
    // Reports the header's own interface version, so the loader sees a matching interface.
    return ENGINE3D_INTERFACE_VERSION;
}

// The kName_ arrays have static storage, which lets each name serve as a Recorder::Call template
// argument; a string literal cannot be used as one directly.
#define RECORDING_NAME(name) constexpr char kName_##name[] = #name;
ENGINE3D_FUNCTIONS(RECORDING_NAME)
#undef RECORDING_NAME

template <typename Fn> void* AsSymbol(Fn fn) {
    void* p;
    static_assert(sizeof p == sizeof fn);
    // Copies the function pointer bit for bit into a void*, the form in which the loader receives
    // symbols. The assert rejects platforms where the two sizes differ.
    std::memcpy(&p, &fn, sizeof p);
    return p;
}

const std::map<std::string, void*>& Symbols() {
    // A static local, so the table is built once, on first use.
    static const std::map<std::string, void*> symbols = [] {
        std::map<std::string, void*> m;
        m[kVersionName] = AsSymbol(&RecordedVersion);
#define RECORDING_SYMBOL(name)                                                                     \
    m[#name] = AsSymbol(&Recorder<decltype(&::name)>::Call<kName_##name>);
        ENGINE3D_FUNCTIONS(RECORDING_SYMBOL)
#undef RECORDING_SYMBOL
        return m;
    }();
    return symbols;
}

// Only its address is used, as the handle of the opened library.
int libraryToken;

} // namespace

std::string FakeEngineHandle(const char* kind, int id) {
    std::string s;
    // Uses the same void* Append as the recorders, so the text matches a logged argument exactly.
    Append(s, reinterpret_cast<void*>(KindBase(kind) + uintptr_t(id)));
    return s;
}

namespace {
void Log(const std::string& line) {
    engineCalls.push_back(line);
    if (engineCallHook) engineCallHook(line);
}

// The exports that another maker's engine lacks. With fakeEngine.ours false, none of them is
// found.
bool OursOnly(const std::string& name) {
    return name == kVersionName || name == "Engine3DFrameSize" || name == "Engine3DCopyFrame" ||
           name == "Engine3DShutdown" || name == "Engine3DLastError";
}
} // namespace

void* LoaderOpenLibrary(const char* path, char* reason, std::size_t capacity) {
    // The path is compared as text with fakeEngine.path. On a match the open is logged and
    // succeeds.
    if (path == fakeEngine.path) {
        Log("LoadLibrary(\"" + std::string(path) + "\")");
        return &libraryToken;
    }
    // The reason is written only on failure, cut to capacity.
    std::snprintf(reason, capacity, "no such library");
    return nullptr;
}

void* LoaderFindSymbol(void*, const char* name) {
    // fakeEngine.missing hides one export by name. These checks run on every lookup, so a change
    // to fakeEngine applies to the next one.
    if (name == fakeEngine.missing || (!fakeEngine.ours && OursOnly(name))) {
        return nullptr;
    }
    auto it = Symbols().find(name);
    return it == Symbols().end() ? nullptr : it->second;
}

void LoaderCloseLibrary(void*) {
    Log("FreeLibrary()");
}

// Only the configured path exists; any other file reads as absent.
bool LoaderFileExists(const char* path) {
    return path == fakeEngine.path;
}
