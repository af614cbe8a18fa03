/*
 * Builds the gauge's 3D scene through the engine table and redraws it from the shared attitude.
 * AddGaugeArchive registers the data archive. BuildGaugeScene loads each member under its id, sets
 * up the camera, light, entities and node 0, and ends by calling UpdateGaugePose, so the first
 * frame is already shown. UpdateGaugePose reads pitchRaw and bankRaw, converts them to degrees and
 * presents one frame. Each function returns before any engine call while no engine is loaded.
 */
#include "gauge_scene.h"

#include "angle.h"
#include "attitude_state.h"
#include "engine_api.h"
#include "gauge_layout.h"

// Read only once, when BuildGaugeScene moves camera 0, so it must be set before that call.
int32_t cameraDistance;

namespace {

// Packs red into the low byte, green into the next and blue above them: Colour(30, 30, 30) is 30 +
// 7680 + 1966080 = 1973790.
constexpr int Colour(int red, int green, int blue) {
    return red + 256 * green + 65536 * blue;
}

constexpr int kDrum = gauge::kDrumId;
constexpr int kFrame = gauge::kFrameId;
constexpr int kMask = gauge::kMaskId;

constexpr float AsFloat(double layoutValue) {
    return static_cast<float>(layoutValue);
}

// One id per object serves as its mesh, texture, material and entity number in the engine.
struct Member {
    int id;
    const char* mesh;
    const char* texture;
};
// Loaded in this order: drum, mask, frame.
constexpr Member kMembers[] = {
    {kDrum, gauge::kDrumMeshName, gauge::kDrumTextureName},
    {kMask, gauge::kMaskMeshName, gauge::kMaskTextureName},
    {kFrame, gauge::kFrameMeshName, gauge::kFrameTextureName},
};

} // namespace

void AddGaugeArchive() {
    if (!EngineLoaded()) return;
    engine3d.Add3DArchive("./data_horizon_rouleau.zip", 1);
}

void BuildGaugeScene() {
    if (!EngineLoaded()) return;
    const Engine3DApi& e = engine3d;
    e.AntialiasingMode(4);
    e.OpenWindow3D(0, 0, 0, gauge::kViewSize, gauge::kViewSize, "3d", 0);
    e.CreateCamera(0, 0.0f, 0.0f, 100.0f, 100.0f);
    e.MoveCamera(0, 0.0f, 0.0f, static_cast<float>(cameraDistance));
    e.CameraLookAt(0, 0.0f, 0.0f, 0.0f);
    e.CameraBackColor(0, Colour(0, 0, 0));
    const gauge::Point light = gauge::kLightPosition;
    e.CreateLight2(0, Colour(255, 255, 255), AsFloat(light.x), AsFloat(light.y), AsFloat(light.z));
    for (const Member& m : kMembers) {
        e.LoadMesh(m.id, m.mesh);
        e.LoadTexture(m.id, m.texture);
        // The material wraps the texture just loaded under the same id, so the texture must be
        // loaded before the material is made.
        e.CreateMaterial(m.id, e.TextureID(m.id));
    }
    for (int id : {kDrum, kFrame, kMask}) {
        void* mesh = e.MeshID(id); // asked in a fixed order, not in argument order
        void* material = e.MaterialID(id);
        e.CreateEntity(id, mesh, material);
    }
    // Node 0 carries only the drum, so RotateNode in UpdateGaugePose turns the drum alone. The
    // mask is turned separately and the frame is never turned.
    e.CreateNode(0);
    e.AttachNodeObject(0, e.EntityID(kDrum));
    e.EntityRenderMode(kDrum, 4);
    e.EntityRenderMode(kFrame, 4);
    e.RotateEntity2(kDrum, 0.0f, 0.0f, 0.0f, 0);
    e.RotateEntity2(kFrame, 0.0f, 0.0f, 0.0f, 0);
    e.MoveEntity(kFrame, 0.0f, 0.0f, AsFloat(gauge::kFrameZ));
    e.MoveEntity(kMask, 0.0f, 0.0f, AsFloat(gauge::kMaskZ));
    const float frameScale = AsFloat(gauge::kFrameScale), maskScale = AsFloat(gauge::kMaskScaleXY);
    e.ScaleEntity(kFrame, frameScale, frameScale, frameScale);
    e.ScaleEntity(kMask, maskScale, maskScale, 1.0f);
    e.MoveNode(0, 0.0f, 0.0f, AsFloat(gauge::kDrumNodeZ));
    e.WorldShadows3(2, -1.0f, Colour(30, 30, 30));
    // Draws the first frame from whatever attitude is stored now.
    UpdateGaugePose();
}

int UpdateGaugePose() {
    if (!EngineLoaded()) return 0;
    // Relaxed loads: each angle is read whole, but pitch and bank may come from different writes
    // of the poll worker.
    const float pitch = RawToDegrees(attitudeState.pitchRaw.load(std::memory_order_relaxed));
    const float bank = RawToDegrees(attitudeState.bankRaw.load(std::memory_order_relaxed));
    // Pitch about x and bank about z, both in degrees with the simulator's sign already flipped by
    // RawToDegrees.
    engine3d.RotateNode(0, pitch, 0.0f, bank);
    engine3d.RotateEntity2(kMask, 0.0f, 0.0f, bank, 0);
    engine3d.RenderWorld();
    engine3d.FlipBuffers();
    return 0;
}
