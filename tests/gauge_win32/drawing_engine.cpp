// drawing_engine.dll: an engine library as another maker could ship it, with
// exactly the operations the gauge draws with and none of our extras. Each
// does nothing and answers 0; the handle queries answer a handle that is not
// null. The gauge must run with it, showing nothing.
#define ENGINE3D_BUILDING
#include <cstdint>

#include "engine3d_exports.h"

namespace {
void* Handle(int id) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x1000 + id));
}
} // namespace

extern "C" {

int InitEngine3D(void) {
    return 0;
}
int Add3DArchive(const char*, int) {
    return 0;
}
int CloseScreen(void) {
    return 0;
}
int OpenScreen(int, int, int, const char*, int, void*, int, int) {
    return 0;
}
int AntialiasingMode(int) {
    return 0;
}
int OpenWindow3D(int, int, int, int, int, const char*, int) {
    return 0;
}
int CreateCamera(int, float, float, float, float) {
    return 0;
}
int MoveCamera(int, float, float, float) {
    return 0;
}
int MoveCamera2(int, float, float, float, int) {
    return 0;
}
int CameraLookAt(int, float, float, float) {
    return 0;
}
int CameraBackColor(int, int) {
    return 0;
}
int CreateLight2(int, int, float, float, float) {
    return 0;
}
int LoadMesh(int, const char*) {
    return 0;
}
int LoadTexture(int, const char*) {
    return 0;
}
void* TextureID(int id) {
    return Handle(id);
}
void* MeshID(int id) {
    return Handle(id);
}
void* MaterialID(int id) {
    return Handle(id);
}
void* EntityID(int id) {
    return Handle(id);
}
int CreateMaterial(int, void*) {
    return 0;
}
int CreateEntity(int, void*, void*) {
    return 0;
}
int CreateNode(int) {
    return 0;
}
int AttachNodeObject(int, void*) {
    return 0;
}
int EntityRenderMode(int, int) {
    return 0;
}
int MoveEntity(int, float, float, float) {
    return 0;
}
int MoveNode(int, float, float, float) {
    return 0;
}
int ScaleEntity(int, float, float, float) {
    return 0;
}
int RotateEntity2(int, float, float, float, int) {
    return 0;
}
int RotateNode(int, float, float, float) {
    return 0;
}
int WorldShadows3(int, float, int) {
    return 0;
}
int RenderWorld(void) {
    return 0;
}
int FlipBuffers(void) {
    return 0;
}

} // extern "C"
