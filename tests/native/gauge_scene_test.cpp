// The gauge scene against the fake engine: exact calls, order and values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "attitude_state.h"
#include "engine_api.h"
#include "fake_engine.h"
#include "gauge_scene.h"

namespace {

// Each test starts from the fake engine freshly loaded, an empty call log, a level attitude and
// the start camera distance, so the expected call lists do not depend on earlier tests.
class GaugeScene : public ::testing::Test {
  protected:
    void SetUp() override {
        // An ASSERT in SetUp ends the test before its body when the fake engine cannot be loaded,
        // and EngineLoadError supplies the reason in the failure message.
        ASSERT_TRUE(LoadEngine(kFakeEngine)) << EngineLoadError();
        engineCalls.clear();
        attitudeState.pitchRaw = 0;
        attitudeState.bankRaw = 0;
        cameraDistance = kCameraStartDistance;
    }
    // Unloading after every test means each SetUp loads the engine anew.
    void TearDown() override { UnloadEngine(); }
};

// Builds the text the fake engine uses for a handle returned by an ID getter such as TextureID, so
// an expectation can name the exact value passed on to CreateMaterial, CreateEntity or
// AttachNodeObject.
std::string H(const char* kind, int id) {
    return FakeEngineHandle(kind, id);
}

TEST_F(GaugeScene, AddGaugeArchiveRegistersTheZipByRelativePath) {
    AddGaugeArchive();
    EXPECT_EQ(engineCalls,
              std::vector<std::string>{"Add3DArchive(\"./data_horizon_rouleau.zip\", 1)"});
}

// The list pins the whole order: meshes load as 0, 3, 1 but entities are created as 0, 1, 3, only
// entity 0 is attached to node 0, and the build ends by posing the level attitude and drawing one
// frame.
TEST_F(GaugeScene, BuildRunsTheEighteenStepsInOrder) {
    BuildGaugeScene();
    const std::vector<std::string> want = {
        "AntialiasingMode(4)",
        "OpenWindow3D(0, 0, 0, 400, 400, \"3d\", 0)",
        "CreateCamera(0, 0, 0, 100, 100)",
        "MoveCamera(0, 0, 0, 450)",
        "CameraLookAt(0, 0, 0, 0)",
        "CameraBackColor(0, 0)",
        "CreateLight2(0, 16777215, 20, 60, 300)",
        "LoadMesh(0, \"horizon_rouleau.mesh\")",
        "LoadTexture(0, \"fond_rouleau.png\")",
        "TextureID(0)",
        "CreateMaterial(0, " + H("TextureID", 0) + ")",
        "LoadMesh(3, \"cache_rouleau.mesh\")",
        "LoadTexture(3, \"fond_cache_rouleau.png\")",
        "TextureID(3)",
        "CreateMaterial(3, " + H("TextureID", 3) + ")",
        "LoadMesh(1, \"cadre_rouleau.mesh\")",
        "LoadTexture(1, \"cadre_rouleau.png\")",
        "TextureID(1)",
        "CreateMaterial(1, " + H("TextureID", 1) + ")",
        "MeshID(0)",
        "MaterialID(0)",
        "CreateEntity(0, " + H("MeshID", 0) + ", " + H("MaterialID", 0) + ")",
        "MeshID(1)",
        "MaterialID(1)",
        "CreateEntity(1, " + H("MeshID", 1) + ", " + H("MaterialID", 1) + ")",
        "MeshID(3)",
        "MaterialID(3)",
        "CreateEntity(3, " + H("MeshID", 3) + ", " + H("MaterialID", 3) + ")",
        "CreateNode(0)",
        "EntityID(0)",
        "AttachNodeObject(0, " + H("EntityID", 0) + ")",
        "EntityRenderMode(0, 4)",
        "EntityRenderMode(1, 4)",
        "RotateEntity2(0, 0, 0, 0, 0)",
        "RotateEntity2(1, 0, 0, 0, 0)",
        "MoveEntity(1, 0, 0, 190)",
        "MoveEntity(3, 0, 0, 180)",
        "ScaleEntity(1, 0.800000012, 0.800000012, 0.800000012)",
        "ScaleEntity(3, 1.60000002, 1.60000002, 1)",
        "MoveNode(0, 0, 0, 100)",
        "WorldShadows3(2, -1, 1973790)",
        "RotateNode(0, -0, 0, -0)", // level: raw 0 converts to -0.0
        "RotateEntity2(3, 0, 0, -0, 0)",
        "RenderWorld()",
        "FlipBuffers()",
    };
    EXPECT_EQ(engineCalls, want);
    // Each recorded call is checked by prefix, rfind at position 0, for a first argument of 2.
    for (const std::string& call : engineCalls) {
        if (call.rfind("WorldShadows3", 0) == 0) continue; // its 2 is a shadow kind
        EXPECT_EQ(call.find("(2,"), std::string::npos) << "id 2 is never used: " << call;
    }
}

// cameraDistance is read when the scene is built, and the fourth recorded call, index 3, is the
// camera move.
TEST_F(GaugeScene, CameraIsPlacedAtCameraDistance) {
    cameraDistance = 300;
    BuildGaugeScene();
    EXPECT_EQ(engineCalls.at(3), "MoveCamera(0, 0, 0, 300)");
}

// Pitch turns the node about x, bank turns node and mask about z; every call
// draws exactly one frame, also when nothing changed.
TEST_F(GaugeScene, PoseCallsOneFramePerCall) {
    // The expected values fit degrees = -raw × 90 / 2^30: pitch 10000000 gives -0.838190317 about
    // x, and bank -(1 << 30) gives 90 about z for both node 0 and mask entity 3.
    attitudeState.pitchRaw = 10000000;
    attitudeState.bankRaw = -(1 << 30);
    EXPECT_EQ(UpdateGaugePose(), 0);
    EXPECT_EQ(UpdateGaugePose(), 0);
    const std::vector<std::string> frame = {"RotateNode(0, -0.838190317, 0, 90)",
                                            "RotateEntity2(3, 0, 0, 90, 0)", "RenderWorld()",
                                            "FlipBuffers()"};
    // The second call has nothing new to show yet repeats the same four calls, so the log holds
    // the frame twice over.
    std::vector<std::string> twice = frame;
    twice.insert(twice.end(), frame.begin(), frame.end());
    EXPECT_EQ(engineCalls, twice);
}

// Uses no fixture: after unloading, a failed load leaves no engine, and each entry point must then
// return without recording a call while UpdateGaugePose still returns 0.
TEST(GaugeSceneWithoutEngine, CallsNothingAndDoesNotCrash) {
    UnloadEngine();
    EXPECT_FALSE(LoadEngine("no-such-engine"));
    engineCalls.clear();
    AddGaugeArchive();
    BuildGaugeScene();
    EXPECT_EQ(UpdateGaugePose(), 0);
    EXPECT_TRUE(engineCalls.empty());
}

} // namespace
