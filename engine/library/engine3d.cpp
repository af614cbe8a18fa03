// The exports of the 3D engine library: argument checks, error codes and the
// module state; the work itself is in scene, raster, archive and the loaders.
// Built twice on Windows: Engine3D.dll, and Engine3DRecording.dll with
// ENGINE3D_RECORDING defined, which logs every call (record_log.h) before
// doing exactly what the plain build does.
#include "engine3d_exports.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "archive.h"
#include "engine_internal.h"
#include "frame.h"
#include "image_png.h"
#include "mesh_gltf.h"
#include "present.h"
#include "scene.h"
#include "texture_mips.h"

#if defined(ENGINE3D_RECORDING)
#include "record_log.h"
#endif

namespace {

// The one screen the exports draw into: `open` is what `RenderWorld` and `FlipBuffers` check, the
// size is what `PrepareFrame` sizes the frames to, and `surface` is the window handed to
// `OpenScreen`, passed to `PresentFrame` and `PresentForget` unchanged.
struct Screen {
    bool open = false;
    int width = 0;
    int height = 0;
    void* surface = nullptr;
};

// All state of an initialised engine. It lives until `Engine3DShutdown`, so archives, scene
// objects and the switches outlast any number of `OpenScreen` and `CloseScreen` calls.
struct EngineState {
    ArchiveSet archives;
    Scene scene;
    Screen screen;
    // Any non-negative value is stored, but `PrepareFrame` only treats exactly 4 as four samples;
    // 2 or 8 draw with one sample.
    int antialiasing = 0;
    // Copied into the frame by every `PrepareFrame`, so a change through `EngineSetCaching`
    // applies from the next `RenderWorld` or `FlipBuffers`.
    bool caching = true;
    std::uint64_t budget = 0;
    RasterRect presented; // what the last FlipBuffers drew
    FrameState frame;     // the frames of the open screen (or of the last one closed)
    bool shown = false;   // a frame has been presented since the last OpenScreen
    std::string lastError;
};

// Null means not initialised. Every export either returns `E3D_ERR_NOT_INITIALISED` or a
// null/empty result in that case, and `Fail` then keeps no text.
std::unique_ptr<EngineState> engine;
// The text handed out by Engine3DLastError when the engine is not initialised.
const char kNotInitialised[] = "InitEngine3D has not been called";

// Stores the formatted message for `Engine3DLastError` and returns `code` unchanged, so each
// failure is one `return Fail(...)`. A later success does not clear the text.
int Fail(int code, const char* format, ...) {
    if (engine != nullptr) {
        char text[512];
        va_list args;
        va_start(args, format);
        // Messages longer than 511 characters are cut off by `vsnprintf`, not overflowed.
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        engine->lastError = text;
    }
    return code;
}

bool Finite(float a) {
    return std::isfinite(a);
}
bool Finite(float a, float b, float c) {
    return Finite(a) && Finite(b) && Finite(c);
}

// Only 24-bit values 0 to 0xFFFFFF pass; negative ints are rejected too.
bool ValidColour(int colour) {
    return colour >= 0 && colour <= 0xFFFFFF;
}

// Splits the low, middle and high bytes in that order: 0x123456 gives {0x56, 0x34, 0x12}.
void UnpackColour(int colour, int out[3]) {
    out[0] = colour & 0xFF;
    out[1] = (colour >> 8) & 0xFF;
    out[2] = (colour >> 16) & 0xFF;
}

// Handles are counter values from `NewHandle` cast to pointers, not addresses. These two only
// convert between the caller's `void*` and that counter, and nothing ever dereferences them.
std::uintptr_t HandleValue(void* handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}
void* HandlePointer(std::uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

#if defined(ENGINE3D_RECORDING)
// Builds "name args" in one line. When the format is empty, or the name alone already fills the
// buffer, only the name is logged.
void Record(const char* name, const char* format, ...) {
    char text[1024];
    int used = std::snprintf(text, sizeof text, "%s", name);
    if (format[0] != '\0' && used > 0 && static_cast<std::size_t>(used) < sizeof text) {
        text[used++] = ' ';
        va_list args;
        va_start(args, format);
        std::vsnprintf(text + used, sizeof text - static_cast<std::size_t>(used), format, args);
        va_end(args);
    }
    RecordLine(text);
}

// Texts are logged in double quotes with \ and " escaped, so an empty title or
// one with spaces stays one field.
std::string Quoted(const char* text) {
    // Null is written as the bare word null, so it stays distinct from an empty title, which is
    // logged as "".
    if (text == nullptr) return "null";
    std::string out = "\"";
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    return out + "\"";
}
// Each export records its arguments before `REQUIRE_ENGINE`, so calls made before `InitEngine3D`,
// and calls that fail their checks, are logged as well.
#define RECORD(name, ...) Record(name, __VA_ARGS__)
#else
// In the plain build the arguments vanish with the macro, so `Quoted`, which exists only in the
// recording build, is never compiled there.
#define RECORD(name, ...) ((void)0)
#endif

// Returns without a message: with no engine there is nowhere to store one, and `Engine3DLastError`
// answers with `kNotInitialised`. The do/while lets it be used as one statement followed by a
// semicolon.
#define REQUIRE_ENGINE()                                                                           \
    do {                                                                                           \
        if (engine == nullptr) return E3D_ERR_NOT_INITIALISED;                                     \
    } while (0)

// Any `ZipResult` not listed, including ones added later, reports `E3D_ERR_BAD_DATA`.
int ZipCode(ZipResult result) {
    switch (result) {
    case ZipResult::Ok:
        return E3D_OK;
    case ZipResult::NotFound:
        return E3D_ERR_NOT_FOUND;
    case ZipResult::TooLarge:
        return E3D_ERR_TOO_LARGE;
    case ZipResult::Unsupported:
        return E3D_ERR_UNSUPPORTED;
    case ZipResult::ReadFailed:
        return E3D_ERR_IO;
    default:
        return E3D_ERR_BAD_DATA;
    }
}

// Reads a member for LoadMesh / LoadTexture, mapping archive failures to codes.
int ReadMember(const char* operation, int id, const char* member,
               std::vector<std::uint8_t>* bytes) {
    // Requires an initialised engine (callers run `REQUIRE_ENGINE` first). An empty or null name
    // fails before any archive is searched.
    if (member == nullptr || member[0] == '\0')
        return Fail(E3D_ERR_BAD_ARGUMENT, "%s %d: no member name", operation, id);
    std::string reason;
    // `reason` is filled by the archive code and quoted into the message, so the caller sees which
    // archive step failed.
    const ZipResult result = ArchiveSetRead(engine->archives, member, bytes, &reason);
    if (result == ZipResult::Ok) return E3D_OK;
    return Fail(ZipCode(result), "%s %d: %s", operation, id, reason.c_str());
}

// One counter feeds meshes, textures, materials and entities alike. A handle therefore never names
// two objects of different kinds, and each handle is new.
std::uintptr_t NewHandle() {
    return engine->scene.nextHandle++;
}

// Remove an id's object so that a failed load leaves it absent, not stale.
template <typename T> void Remove(Registry<T>* registry, int id) {
    auto found = registry->byId.find(id);
    if (found == registry->byId.end()) return;
    // The old handle is removed as well, so lookups by it through the registry no longer find the
    // removed object.
    registry->idByHandle.erase(found->second.handle);
    registry->byId.erase(found);
}

} // namespace

namespace {

// The frames of the open screen at its size and antialiasing (everything is
// drawn again when either changed). False when there is no memory for them.
bool PrepareFrame() {
    FrameState& frame = engine->frame;
    // Example: `AntialiasingMode(4)` gives 4 samples; any other mode gives 1.
    const int samples = engine->antialiasing == 4 ? 4 : 1;
    frame.caching = engine->caching;
    frame.budget = engine->budget;
    // The frames are kept, with their caches, as long as size and sample count match; only a
    // change reallocates them through `FrameReset`.
    if (frame.width == engine->screen.width && frame.height == engine->screen.height &&
        frame.samples == samples)
        return true;
    try {
        FrameReset(&frame, engine->screen.width, engine->screen.height, samples);
    } catch (const std::bad_alloc&) {
        // A failed reset leaves no half-built frame behind, and the next call attempts the reset
        // again.
        frame = FrameState{};
        return false;
    }
    return true;
}

} // namespace

extern "C" {

// Calling it again while initialised keeps the existing state (archives, scene, switches) and
// still returns `E3D_OK`.
int InitEngine3D(void) {
    RECORD("InitEngine3D", "");
    if (engine != nullptr) return E3D_OK;
    engine = std::make_unique<EngineState>();
    return E3D_OK;
}

int Engine3DShutdown(void) {
    RECORD("Engine3DShutdown", "");
    // The surface must stop repainting from `engine->frame` before `reset` frees those pixels.
    // Calling it when not initialised is allowed and returns `E3D_OK`.
    if (engine != nullptr) PresentForget(engine->screen.surface);
    engine.reset();
    return E3D_OK;
}

// Needs no engine and is not recorded.
int Engine3DInterfaceVersion(void) {
    return ENGINE3D_INTERFACE_VERSION;
}

const char* Engine3DLastError(void) {
    return engine == nullptr ? kNotInitialised : engine->lastError.c_str();
}

int Add3DArchive(const char* path, int kind) {
    RECORD("Add3DArchive", "%s %d", Quoted(path).c_str(), kind);
    REQUIRE_ENGINE();
    // The path is checked before the kind, so a null path with kind 2 reports
    // `E3D_ERR_BAD_ARGUMENT`.
    if (path == nullptr || path[0] == '\0')
        return Fail(E3D_ERR_BAD_ARGUMENT, "Add3DArchive: no path");
    if (kind != 1)
        return Fail(E3D_ERR_UNSUPPORTED, "Add3DArchive: archive kind %d (only 1, zip)", kind);
    std::string reason;
    const ZipResult result = ArchiveSetAdd(&engine->archives, path, &reason);
    if (result == ZipResult::Ok) return E3D_OK;
    return Fail(ZipCode(result), "Add3DArchive: %s", reason.c_str());
}

int CloseScreen(void) {
    RECORD("CloseScreen", "");
    REQUIRE_ENGINE();
    // Closing when nothing is open is allowed and does nothing: the gauge
    // closes "any open screen" before its first OpenScreen.
    if (!engine->screen.open) return E3D_OK;
    // The last presented frame stays readable until the next OpenScreen; the
    // surface no longer repaints from it.
    PresentForget(engine->screen.surface);
    // Only the screen is cleared: `frame` and `shown` stay, so `Engine3DFrameSize` and
    // `Engine3DCopyFrame` still return the last flipped frame, while `RenderWorld` and
    // `FlipBuffers` now fail with `E3D_ERR_NO_SCREEN`.
    engine->screen = Screen{};
    return E3D_OK;
}

int OpenScreen(int width, int height, int depth, const char* title, int flags, void* surfaceWindow,
               int reserved, int flipMode) {
    RECORD("OpenScreen", "%d %d %d %s %d %#llx %d %d", width, height, depth, Quoted(title).c_str(),
           flags, static_cast<unsigned long long>(HandleValue(surfaceWindow)), reserved, flipMode);
    REQUIRE_ENGINE();
    (void)title, (void)flags, (void)reserved;
    if (width < 1 || height < 1 || width > kMaxScreenSide || height > kMaxScreenSide)
        return Fail(E3D_ERR_BAD_ARGUMENT, "OpenScreen: size %d x %d (1..%d)", width, height,
                    kMaxScreenSide);
    if (depth != 16 && depth != 24 && depth != 32)
        return Fail(E3D_ERR_BAD_ARGUMENT, "OpenScreen: depth %d (16, 24 or 32)", depth);
    // Any non-negative flip mode is accepted, and this function does nothing further with it;
    // likewise, depth is only validated.
    if (flipMode < 0) return Fail(E3D_ERR_BAD_ARGUMENT, "OpenScreen: flip mode %d", flipMode);
    // The frames go with the old screen: its surface must not repaint from them.
    PresentForget(engine->screen.surface);
    engine->screen = Screen{true, width, height, surfaceWindow};
    // The previous screen's frames are dropped even when the size is unchanged. With `shown`
    // false, `Engine3DFrameSize` reports 0 x 0 until the first `FlipBuffers` here.
    engine->frame = FrameState{};
    engine->shown = false;
    return E3D_OK;
}

int AntialiasingMode(int mode) {
    RECORD("AntialiasingMode", "%d", mode);
    REQUIRE_ENGINE();
    // Only negative modes are refused; the value is interpreted by `PrepareFrame`.
    if (mode < 0) return Fail(E3D_ERR_BAD_ARGUMENT, "AntialiasingMode: mode %d", mode);
    engine->antialiasing = mode; // takes effect at the next RenderWorld
    return E3D_OK;
}

int OpenWindow3D(int id, int x, int y, int width, int height, const char* title, int options) {
    RECORD("OpenWindow3D", "%d %d %d %d %d %s %d", id, x, y, width, height, Quoted(title).c_str(),
           options);
    REQUIRE_ENGINE();
    if (width < 0 || height < 0)
        return Fail(E3D_ERR_BAD_ARGUMENT, "OpenWindow3D %d: size %d x %d", id, width, height);
    GuiWindow window;
    // Position is unchecked and a zero size is accepted. A null title becomes empty.
    window.x = x, window.y = y, window.width = width, window.height = height;
    window.title = title != nullptr ? title : "";
    window.options = options;
    // An existing window with the same id is replaced whole.
    engine->scene.windows[id] = window;
    return E3D_OK;
}

int CreateCamera(int id, float x, float y, float width, float height) {
    RECORD("CreateCamera", "%d %.9g %.9g %.9g %.9g", id, x, y, width, height);
    REQUIRE_ENGINE();
    // Viewport values are percentages of the screen, e.g. 0, 0, 100, 100 for the full screen.
    // Width and height must also be above zero, but `x + width` may exceed 100.
    const auto percent = [](float v) { return std::isfinite(v) && v >= 0.0f && v <= 100.0f; };
    if (!percent(x) || !percent(y) || !percent(width) || !percent(height) || width <= 0.0f ||
        height <= 0.0f)
        return Fail(E3D_ERR_BAD_ARGUMENT, "CreateCamera %d: viewport %g %g %g %g (percent, 0..100)",
                    id, x, y, width, height);
    Camera camera;
    camera.viewX = x, camera.viewY = y, camera.viewWidth = width, camera.viewHeight = height;
    // Recreating an id replaces the camera, so its earlier position, look direction and background
    // colour go back to `Camera`'s defaults.
    engine->scene.cameras[id] = camera;
    return E3D_OK;
}

int MoveCamera2(int id, float x, float y, float z, int mode) {
    RECORD("MoveCamera2", "%d %.9g %.9g %.9g %d", id, x, y, z, mode);
    REQUIRE_ENGINE();
    auto found = engine->scene.cameras.find(id);
    if (found == engine->scene.cameras.end())
        return Fail(E3D_ERR_UNKNOWN_ID, "MoveCamera2: no camera %d", id);
    if (!Finite(x, y, z)) return Fail(E3D_ERR_BAD_ARGUMENT, "MoveCamera2 %d: not finite", id);
    if (mode != 0 && mode != 1)
        return Fail(E3D_ERR_BAD_ARGUMENT, "MoveCamera2 %d: mode %d", id, mode);
    const Vec3 v{x, y, z};
    // Mode 0 sets the position; mode 1 adds to it. From (1, 2, 3), mode 1 with (1, 0, 0) gives (2,
    // 2, 3).
    found->second.position = mode == 0 ? v : found->second.position + v;
    return E3D_OK;
}

int MoveCamera(int id, float x, float y, float z) {
    RECORD("MoveCamera", "%d %.9g %.9g %.9g", id, x, y, z);
    REQUIRE_ENGINE();
    auto found = engine->scene.cameras.find(id);
    if (found == engine->scene.cameras.end())
        return Fail(E3D_ERR_UNKNOWN_ID, "MoveCamera: no camera %d", id);
    if (!Finite(x, y, z)) return Fail(E3D_ERR_BAD_ARGUMENT, "MoveCamera %d: not finite", id);
    // Same as `MoveCamera2` with mode 0.
    found->second.position = Vec3{x, y, z};
    return E3D_OK;
}

int CameraLookAt(int id, float x, float y, float z) {
    RECORD("CameraLookAt", "%d %.9g %.9g %.9g", id, x, y, z);
    REQUIRE_ENGINE();
    auto found = engine->scene.cameras.find(id);
    if (found == engine->scene.cameras.end())
        return Fail(E3D_ERR_UNKNOWN_ID, "CameraLookAt: no camera %d", id);
    if (!Finite(x, y, z)) return Fail(E3D_ERR_BAD_ARGUMENT, "CameraLookAt %d: not finite", id);
    // Checked after finiteness; `CameraLookAtPoint` refuses only the degenerate case, as the
    // message states.
    if (!CameraLookAtPoint(&found->second, Vec3{x, y, z}))
        return Fail(E3D_ERR_BAD_ARGUMENT, "CameraLookAt %d: the point is the camera's position",
                    id);
    return E3D_OK;
}

int CameraBackColor(int id, int colour) {
    RECORD("CameraBackColor", "%d %d", id, colour);
    REQUIRE_ENGINE();
    auto found = engine->scene.cameras.find(id);
    if (found == engine->scene.cameras.end())
        return Fail(E3D_ERR_UNKNOWN_ID, "CameraBackColor: no camera %d", id);
    if (!ValidColour(colour))
        return Fail(E3D_ERR_BAD_ARGUMENT, "CameraBackColor %d: colour %d", id, colour);
    // Kept packed as one 24-bit value; the range check above guarantees the top byte is zero.
    found->second.background = static_cast<std::uint32_t>(colour);
    return E3D_OK;
}

int CreateLight2(int id, int colour, float x, float y, float z) {
    RECORD("CreateLight2", "%d %d %.9g %.9g %.9g", id, colour, x, y, z);
    REQUIRE_ENGINE();
    if (!ValidColour(colour))
        return Fail(E3D_ERR_BAD_ARGUMENT, "CreateLight2 %d: colour %d", id, colour);
    if (!Finite(x, y, z)) return Fail(E3D_ERR_BAD_ARGUMENT, "CreateLight2 %d: not finite", id);
    Light light;
    light.position = Vec3{x, y, z};
    // `colour` is validated first, so each channel is 0 to 255.
    UnpackColour(colour, light.colour);
    engine->scene.lights[id] = light;
    return E3D_OK;
}

int LoadMesh(int id, const char* member) {
    RECORD("LoadMesh", "%d %s", id, Quoted(member).c_str());
    REQUIRE_ENGINE();
    // Runs before the read, so every failure below also leaves the id empty, even if it held a
    // mesh before. Entities built from the old mesh keep what `FromHandle` gave them, and the
    // reloaded mesh has a new handle, which `MeshID` must be asked for again.
    Remove(&engine->scene.meshes, id);
    std::vector<std::uint8_t> bytes;
    if (int code = ReadMember("LoadMesh", id, member, &bytes); code != E3D_OK) return code;
    auto mesh = std::make_shared<MeshResource>();
    const MeshResult result = DecodeGltf(bytes.data(), bytes.size(), &mesh->data);
    if (result != MeshResult::Ok) {
        const int code = result == MeshResult::TooLarge      ? E3D_ERR_TOO_LARGE
                         : result == MeshResult::Unsupported ? E3D_ERR_UNSUPPORTED
                                                             : E3D_ERR_BAD_DATA;
        // `member` is non-null here because `ReadMember` refused null.
        return Fail(code, "LoadMesh %d: \"%s\" refused: %s", id, member, MeshResultName(result));
    }
    // Runs on the decoded mesh before it can be found by id or handle.
    MeshBounds(mesh.get());
    const std::uintptr_t handle = NewHandle();
    mesh->serial = handle; // handles are never reused: a serial too
    engine->scene.meshes.Put(id, std::move(mesh), handle);
    return E3D_OK;
}

int LoadTexture(int id, const char* member) {
    RECORD("LoadTexture", "%d %s", id, Quoted(member).c_str());
    REQUIRE_ENGINE();
    Remove(&engine->scene.textures, id);
    std::vector<std::uint8_t> bytes;
    if (int code = ReadMember("LoadTexture", id, member, &bytes); code != E3D_OK) return code;
    Image image;
    const ImageResult result = DecodePng(bytes.data(), bytes.size(), &image);
    if (result != ImageResult::Ok) {
        // PNG failures other than `TooLarge` all report bad data; there is no unsupported case
        // here.
        const int code = result == ImageResult::TooLarge ? E3D_ERR_TOO_LARGE : E3D_ERR_BAD_DATA;
        return Fail(code, "LoadTexture %d: \"%s\" refused: %s", id, member,
                    ImageResultName(result));
    }
    auto texture = std::make_shared<TextureResource>();
    // Mip levels are built once at load time, before the texture is registered.
    BuildTextureMips(image, &texture->mips);
    const std::uintptr_t handle = NewHandle();
    texture->serial = handle;
    engine->scene.textures.Put(id, std::move(texture), handle);
    return E3D_OK;
}

void* TextureID(int id) {
    RECORD("TextureID", "%d", id);
    // Returns null when uninitialised instead of an error code, since the result is a pointer. Not
    // guarded by `REQUIRE_ENGINE`.
    return engine == nullptr ? nullptr : HandlePointer(engine->scene.textures.Handle(id));
}

void* MeshID(int id) {
    RECORD("MeshID", "%d", id);
    return engine == nullptr ? nullptr : HandlePointer(engine->scene.meshes.Handle(id));
}

void* MaterialID(int id) {
    RECORD("MaterialID", "%d", id);
    return engine == nullptr ? nullptr : HandlePointer(engine->scene.materials.Handle(id));
}

void* EntityID(int id) {
    RECORD("EntityID", "%d", id);
    return engine == nullptr ? nullptr : HandlePointer(engine->scene.entities.Handle(id));
}

int CreateMaterial(int id, void* texture) {
    RECORD("CreateMaterial", "%d %#llx", id, static_cast<unsigned long long>(HandleValue(texture)));
    REQUIRE_ENGINE();
    auto material = std::make_shared<MaterialResource>();
    material->texture = engine->scene.textures.FromHandle(HandleValue(texture));
    // Registered even when the handle finds no texture, so the id and its handle still work. The
    // `E3D_ERR_BAD_HANDLE` return then reports a material that draws untextured, not one that is
    // absent.
    engine->scene.materials.Put(id, material, NewHandle());
    if (material->texture == nullptr)
        return Fail(E3D_ERR_BAD_HANDLE,
                    "CreateMaterial %d: no texture behind handle %#llx (untextured)", id,
                    static_cast<unsigned long long>(HandleValue(texture)));
    return E3D_OK;
}

int CreateEntity(int id, void* mesh, void* material) {
    RECORD("CreateEntity", "%d %#llx %#llx", id, static_cast<unsigned long long>(HandleValue(mesh)),
           static_cast<unsigned long long>(HandleValue(material)));
    REQUIRE_ENGINE();
    auto entity = std::make_shared<Entity>();
    entity->mesh = engine->scene.meshes.FromHandle(HandleValue(mesh));
    entity->material = engine->scene.materials.FromHandle(HandleValue(material));
    // Stored before the checks, so the entity exists even when a check fails. When both handles
    // are bad, only the mesh is reported.
    engine->scene.entities.Put(id, entity, NewHandle());
    if (entity->mesh == nullptr)
        return Fail(E3D_ERR_BAD_HANDLE,
                    "CreateEntity %d: no mesh behind handle %#llx (draws nothing)", id,
                    static_cast<unsigned long long>(HandleValue(mesh)));
    if (entity->material == nullptr)
        return Fail(E3D_ERR_BAD_HANDLE,
                    "CreateEntity %d: no material behind handle %#llx (untextured)", id,
                    static_cast<unsigned long long>(HandleValue(material)));
    return E3D_OK;
}

int CreateNode(int id) {
    RECORD("CreateNode", "%d", id);
    REQUIRE_ENGINE();
    // Recreating an id resets the node's position and angles. Entities attached to it keep the
    // node id, so they follow the new node.
    engine->scene.nodes[id] = Node{};
    return E3D_OK;
}

int AttachNodeObject(int nodeId, void* entityHandle) {
    RECORD("AttachNodeObject", "%d %#llx", nodeId,
           static_cast<unsigned long long>(HandleValue(entityHandle)));
    REQUIRE_ENGINE();
    if (engine->scene.nodes.find(nodeId) == engine->scene.nodes.end())
        return Fail(E3D_ERR_UNKNOWN_ID, "AttachNodeObject: no node %d", nodeId);
    const std::shared_ptr<Entity> entity =
        engine->scene.entities.FromHandle(HandleValue(entityHandle));
    if (entity == nullptr)
        return Fail(E3D_ERR_BAD_HANDLE, "AttachNodeObject %d: no entity behind handle %#llx",
                    nodeId, static_cast<unsigned long long>(HandleValue(entityHandle)));
    // Only the node id is stored, not the node, and the node must exist at attach time. The entity
    // is found by handle (from `EntityID`), not by id.
    entity->attached = true;
    entity->node = nodeId;
    return E3D_OK;
}

int EntityRenderMode(int id, int mode) {
    RECORD("EntityRenderMode", "%d %d", id, mode);
    REQUIRE_ENGINE();
    Entity* entity = engine->scene.entities.Find(id);
    if (entity == nullptr) return Fail(E3D_ERR_UNKNOWN_ID, "EntityRenderMode: no entity %d", id);
    // Only the two named modes (0 and 4) are accepted.
    if (mode != E3D_RENDER_DEFAULT && mode != E3D_RENDER_SHADOW_CASTER)
        return Fail(E3D_ERR_BAD_ARGUMENT, "EntityRenderMode %d: mode %d (0 or 4)", id, mode);
    entity->renderMode = mode;
    return E3D_OK;
}

int MoveEntity(int id, float x, float y, float z) {
    RECORD("MoveEntity", "%d %.9g %.9g %.9g", id, x, y, z);
    REQUIRE_ENGINE();
    Entity* entity = engine->scene.entities.Find(id);
    if (entity == nullptr) return Fail(E3D_ERR_UNKNOWN_ID, "MoveEntity: no entity %d", id);
    if (!Finite(x, y, z)) return Fail(E3D_ERR_BAD_ARGUMENT, "MoveEntity %d: not finite", id);
    entity->position = Vec3{x, y, z};
    return E3D_OK;
}

int MoveNode(int id, float x, float y, float z) {
    RECORD("MoveNode", "%d %.9g %.9g %.9g", id, x, y, z);
    REQUIRE_ENGINE();
    auto found = engine->scene.nodes.find(id);
    if (found == engine->scene.nodes.end())
        return Fail(E3D_ERR_UNKNOWN_ID, "MoveNode: no node %d", id);
    if (!Finite(x, y, z)) return Fail(E3D_ERR_BAD_ARGUMENT, "MoveNode %d: not finite", id);
    found->second.position = Vec3{x, y, z};
    return E3D_OK;
}

int ScaleEntity(int id, float x, float y, float z) {
    RECORD("ScaleEntity", "%d %.9g %.9g %.9g", id, x, y, z);
    REQUIRE_ENGINE();
    Entity* entity = engine->scene.entities.Find(id);
    if (entity == nullptr) return Fail(E3D_ERR_UNKNOWN_ID, "ScaleEntity: no entity %d", id);
    if (!Finite(x, y, z)) return Fail(E3D_ERR_BAD_ARGUMENT, "ScaleEntity %d: not finite", id);
    // Only finiteness is checked; zero and negative scales are stored.
    entity->scale = Vec3{x, y, z};
    return E3D_OK;
}

int RotateEntity2(int id, float x, float y, float z, int mode) {
    RECORD("RotateEntity2", "%d %.9g %.9g %.9g %d", id, x, y, z, mode);
    REQUIRE_ENGINE();
    Entity* entity = engine->scene.entities.Find(id);
    if (entity == nullptr) return Fail(E3D_ERR_UNKNOWN_ID, "RotateEntity2: no entity %d", id);
    if (!Finite(x, y, z)) return Fail(E3D_ERR_BAD_ARGUMENT, "RotateEntity2 %d: not finite", id);
    if (mode != 0 && mode != 1)
        return Fail(E3D_ERR_BAD_ARGUMENT, "RotateEntity2 %d: mode %d", id, mode);
    const Vec3 angles{x, y, z};
    // Mode 0 sets the angles; mode 1 adds to them, e.g. (0, 90, 0) plus (0, 45, 0) gives (0, 135,
    // 0).
    entity->angles = mode == 0 ? angles : entity->angles + angles;
    return E3D_OK;
}

int RotateNode(int id, float x, float y, float z) {
    RECORD("RotateNode", "%d %.9g %.9g %.9g", id, x, y, z);
    REQUIRE_ENGINE();
    auto found = engine->scene.nodes.find(id);
    if (found == engine->scene.nodes.end())
        return Fail(E3D_ERR_UNKNOWN_ID, "RotateNode: no node %d", id);
    if (!Finite(x, y, z)) return Fail(E3D_ERR_BAD_ARGUMENT, "RotateNode %d: not finite", id);
    // Absolute only; there is no relative mode for nodes.
    found->second.angles = Vec3{x, y, z};
    return E3D_OK;
}

int WorldShadows3(int kind, float value, int colour) {
    RECORD("WorldShadows3", "%d %.9g %d", kind, value, colour);
    REQUIRE_ENGINE();
    // Kind 0 turns shadows off and kind 2 selects the shadow map. Colour and value are still
    // validated and stored with kind 0.
    if (kind != 0 && kind != 2)
        return Fail(E3D_ERR_UNSUPPORTED, "WorldShadows3: kind %d (0 off, 2 shadow map)", kind);
    if (!Finite(value)) return Fail(E3D_ERR_BAD_ARGUMENT, "WorldShadows3: value not finite");
    if (!ValidColour(colour)) return Fail(E3D_ERR_BAD_ARGUMENT, "WorldShadows3: colour %d", colour);
    ShadowSettings& shadows = engine->scene.shadows;
    shadows.kind = kind;
    // The value is stored as the range, with no check on its sign.
    shadows.range = value;
    UnpackColour(colour, shadows.colour);
    return E3D_OK;
}

int RenderWorld(void) {
    RECORD("RenderWorld", "");
    REQUIRE_ENGINE();
    if (!engine->screen.open) return Fail(E3D_ERR_NO_SCREEN, "RenderWorld: no screen open");
    // Also copies the current caching switch and budget into the frame before drawing.
    if (!PrepareFrame()) return Fail(E3D_ERR_TOO_LARGE, "RenderWorld: out of memory for the frame");
    bool complete = false;
    try {
        complete = RenderFrame(engine->scene, &engine->frame);
    } catch (const std::bad_alloc&) {
        // Drops the frames, including the last flipped picture, so the next call rebuilds them
        // from scratch.
        engine->frame = FrameState{};
        return Fail(E3D_ERR_TOO_LARGE, "RenderWorld: out of memory while drawing");
    }
    if (!complete) {
        const FrameStats& stats = engine->frame.stats;
        // A negative `skippedCamera` means the budget ran out while building the shadow map,
        // before any camera was drawn.
        if (stats.skippedCamera < 0)
            return Fail(E3D_ERR_TOO_LARGE,
                        "RenderWorld: the frame's work budget of %llu samples ran out in the "
                        "shadow map; the rest of the frame was not drawn",
                        static_cast<unsigned long long>(stats.budget));
        // What was drawn before the budget ran out stays in the frame, and a following
        // `FlipBuffers` shows it.
        return Fail(E3D_ERR_TOO_LARGE,
                    "RenderWorld: the frame's work budget of %llu samples ran out at entity %d "
                    "(camera %d); the rest of the frame was not drawn",
                    static_cast<unsigned long long>(stats.budget), stats.skippedEntity,
                    stats.skippedCamera);
    }
    return E3D_OK;
}

int FlipBuffers(void) {
    RECORD("FlipBuffers", "");
    REQUIRE_ENGINE();
    if (!engine->screen.open) return Fail(E3D_ERR_NO_SCREEN, "FlipBuffers: no screen open");
    // Before any RenderWorld on this screen the buffers are black.
    if (!PrepareFrame()) return Fail(E3D_ERR_TOO_LARGE, "FlipBuffers: out of memory for the frame");
    RasterRect changed;
    // `changed` is the part of the frame that differs from the last flip, so only that part is
    // drawn into the surface.
    const std::uint32_t* pixels = FrameFlip(&engine->frame, &changed);
    // Set before presenting, so even when the surface cannot be drawn into, the frame is the last
    // presented one for `Engine3DCopyFrame`.
    engine->shown = true;
    engine->presented = changed;
    if (!PresentFrame(engine->screen.surface, pixels, engine->frame.width, engine->frame.height,
                      PresentRect{changed.x0, changed.y0, changed.x1, changed.y1}))
        return Fail(E3D_ERR_IO, "FlipBuffers: the surface window could not be drawn into");
    return E3D_OK;
}

int Engine3DFrameSize(int* width, int* height) {
    REQUIRE_ENGINE();
    if (width == nullptr || height == nullptr)
        return Fail(E3D_ERR_BAD_ARGUMENT, "Engine3DFrameSize: null pointer");
    *width = engine->shown ? engine->frame.width : 0;
    *height = engine->shown ? engine->frame.height : 0;
    return E3D_OK;
}

int Engine3DCopyFrame(unsigned char* rgba, int capacity) {
    REQUIRE_ENGINE();
    // In bytes, four per pixel, as a `long long` so the product cannot overflow an `int`: 640 x
    // 480 gives 1228800. It is 0 until a `FlipBuffers` on the current screen.
    const long long needed = engine->shown ? 4LL * engine->frame.width * engine->frame.height : 0;
    if (rgba == nullptr && needed > 0)
        return Fail(E3D_ERR_BAD_ARGUMENT, "Engine3DCopyFrame: null buffer");
    // A buffer that is too small, or a negative capacity, copies nothing.
    if (capacity < 0 || needed > capacity)
        return Fail(E3D_ERR_TOO_LARGE, "Engine3DCopyFrame: %lld bytes needed, %d given", needed,
                    capacity);
    // Nothing shown: null is accepted as the buffer and 0 bytes are reported.
    if (needed == 0) return 0;
    const std::uint32_t* pixels = FrameShown(engine->frame);
    // Frame pixels are 0xFFRRGGBB; each becomes the bytes R, G, B, then 255 for alpha.
    for (long long i = 0; i < needed / 4; ++i) {
        const std::uint32_t p = pixels[i];
        rgba[i * 4 + 0] = static_cast<unsigned char>(p >> 16);
        rgba[i * 4 + 1] = static_cast<unsigned char>(p >> 8);
        rgba[i * 4 + 2] = static_cast<unsigned char>(p);
        rgba[i * 4 + 3] = 255;
    }
    // The byte count written on success; errors are negative codes, so callers can tell them
    // apart.
    return static_cast<int>(needed);
}

} // extern "C"

void EngineSetCaching(bool on) {
    // Kept in the engine state, not the frame, so it survives `OpenScreen` and frame reallocation.
    if (engine != nullptr) engine->caching = on;
}

const FrameStats* EngineLastFrameStats() {
    // Points into the live engine state: it changes with every `RenderWorld` and must not be kept
    // past `Engine3DShutdown`.
    return engine != nullptr ? &engine->frame.stats : nullptr;
}

void EngineSetFrameBudget(std::uint64_t budget) {
    if (engine != nullptr) engine->budget = budget;
}

RasterRect EngineLastPresentedRect() {
    // An empty default rectangle when uninitialised.
    return engine != nullptr ? engine->presented : RasterRect{};
}
