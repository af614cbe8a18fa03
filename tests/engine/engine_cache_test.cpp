// The engine's caches change no bit: the same calls drawn frame after frame
// with every cache on (what the gauge gets) and with every cache off (each
// frame from scratch) give the same frames, for every kind of change a scene
// goes through. Also: what a frame reports as changed on screen is all that
// changed, and the work budget cuts a frame the same way with or without
// caches. Built with the library's exports compiled in, for its internal
// switches (engine_internal.h).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine3d_exports.h"
#include "engine_frames.h"
#include "engine_internal.h"
#include "engine_test_assets.h"
#include "mesh_gltf.h"
#include "raster.h"
#include "reference_scene.h"
#include "scratch_dir.h"

namespace {

constexpr int kSize = 96;

const std::string& Archive() {
    static const std::string path = [] {
        const std::string p = ScratchDir() + "cache_reference.zip";
        EXPECT_TRUE(WriteReferenceArchive(p));
        return p;
    }();
    return path;
}

// One frame's calls, given the frame's number.
using Step = std::function<void(int frame)>;

struct Sequence {
    const char* name;
    int frames;
    Step step;
};

void PrintTo(const Sequence& s, std::ostream* os) {
    *os << s.name;
}

void Pose(int frame) {
    RotateNode(0, 3.7f * static_cast<float>(frame), 0.0f, -11.0f * static_cast<float>(frame));
    RotateEntity2(3, 0.0f, 0.0f, -11.0f * static_cast<float>(frame), 0);
}

const Sequence kSequences[] = {
    {"attitude moves every frame", 8, Pose},
    {"attitude still", 4, [](int) {}},
    {"camera steps in and out, attitude still", 6,
     [](int f) { MoveCamera2(0, 0.0f, 0.0f, f % 3 == 2 ? 40.0f : -20.0f, 1); }},
    {"camera steps while the attitude moves", 6,
     [](int f) {
         MoveCamera2(0, 0.0f, 0.0f, -10.0f, 1);
         Pose(f);
     }},
    {"camera driven through the gauge", 8, [](int) { MoveCamera2(0, 0.0f, 0.0f, -60.0f, 1); }},
    {"bezel moves (the cached front layer)", 5,
     [](int f) { MoveEntity(1, 2.0f * static_cast<float>(f), 0.0f, 190.0f); }},
    {"bezel turns", 4,
     [](int f) { RotateEntity2(1, 0.0f, 0.0f, 5.0f * static_cast<float>(f), 0); }},
    {"drum's node moves", 4,
     [](int f) { MoveNode(0, 3.0f * static_cast<float>(f), 0.0f, 100.0f); }},
    {"render mode changes the casters", 6,
     [](int f) {
         EntityRenderMode(0, f % 2 == 0 ? 0 : 4);
         EntityRenderMode(3, f % 3 == 0 ? 4 : 0);
         Pose(f);
     }},
    {"texture reloaded at the same id", 4,
     [](int f) {
         LoadTexture(1, f % 2 == 0 ? "mask.png" : "frame.png");
         CreateMaterial(1, TextureID(1));
         CreateEntity(1, MeshID(1), MaterialID(1));
         MoveEntity(1, 0.0f, 0.0f, 190.0f);
         ScaleEntity(1, 0.8f, 0.8f, 0.8f);
         EntityRenderMode(1, 4);
     }},
    {"mesh reloaded at the same id", 4,
     [](int f) {
         LoadMesh(3, f % 2 == 0 ? "frame.mesh" : "mask.mesh");
         CreateEntity(3, MeshID(3), MaterialID(3));
         MoveEntity(3, 0.0f, 0.0f, 180.0f);
         ScaleEntity(3, 1.6f, 1.6f, 1.0f);
     }},
    {"the drum alone crosses the screen, leaving black behind it", 6,
     [](int f) {
         if (f == 0) {
             CreateEntity(1, nullptr, MaterialID(1));
             CreateEntity(3, nullptr, MaterialID(3));
         }
         // Three places in turn, so that each buffer's last frame lies
         // partly outside both of the next two.
         MoveNode(0, 50.0f * static_cast<float>(f % 3) - 50.0f, 0.0f, 100.0f);
     }},
    {"entity loses its mesh", 3,
     [](int f) {
         if (f == 1) CreateEntity(3, nullptr, MaterialID(3));
     }},
    {"light moves", 5,
     [](int f) {
         CreateLight2(0, 0xFFFFFF, 20.0f - 15.0f * static_cast<float>(f), 60.0f, 300.0f);
     }},
    {"light colour and shadow colour change", 4,
     [](int f) {
         CreateLight2(0, f % 2 == 0 ? 0x80FFFF : 0xFFFFFF, 20.0f, 60.0f, 300.0f);
         WorldShadows3(2, -1.0f, f % 2 == 0 ? 0 : 0x102030);
     }},
    {"shadows off and on", 4, [](int f) { WorldShadows3(f % 2 == 0 ? 0 : 2, -1.0f, 0x1E1E1E); }},
    {"shadow range", 4, [](int f) { WorldShadows3(2, f % 2 == 0 ? 320.0f : -1.0f, 0x1E1E1E); }},
    {"viewport changes", 5,
     [](int f) {
         CreateCamera(0, static_cast<float>(5 * f), 0.0f, 100.0f - static_cast<float>(5 * f),
                      100.0f);
         MoveCamera(0, 0.0f, 0.0f, 450.0f);
         CameraLookAt(0, 0.0f, 0.0f, 0.0f);
     }},
    {"a second camera over part of the screen", 5,
     [](int f) {
         if (f == 1) {
             CreateCamera(1, 50.0f, 25.0f, 50.0f, 50.0f);
             MoveCamera(1, 60.0f, 0.0f, 400.0f);
             CameraLookAt(1, 0.0f, 0.0f, 100.0f);
             CameraBackColor(1, 0x203040);
         }
         Pose(f);
     }},
    {"background changes", 3, [](int f) { CameraBackColor(0, f * 0x102030); }},
    {"antialiasing off and on", 5,
     [](int f) {
         AntialiasingMode(f % 2 == 0 ? 0 : 4);
         if (f == 3) Pose(f);
     }},
    {"transparent plates swap places", 4,
     [](int f) {
         MoveEntity(3, 0.0f, 0.0f, f % 2 == 0 ? 180.0f : 195.0f);
         Pose(f);
     }},
};

struct Drawn {
    std::vector<Frame> frames;
    std::vector<RasterRect> presented;
};

Drawn Draw(const Sequence& sequence, bool caching) {
    const Engine3DApi api = LinkedEngine();
    BuildReferenceScene(api, Archive(), kSize, nullptr);
    EngineSetCaching(caching);
    Drawn run;
    for (int f = 0; f < sequence.frames; ++f) {
        sequence.step(f);
        EXPECT_EQ(RenderWorld(), E3D_OK) << Engine3DLastError();
        EXPECT_EQ(FlipBuffers(), E3D_OK);
        run.frames.push_back(CaptureFrame(api));
        run.presented.push_back(EngineLastPresentedRect());
    }
    Engine3DShutdown();
    return run;
}

class CachedFrames : public ::testing::TestWithParam<Sequence> {};

TEST_P(CachedFrames, AreTheFramesDrawnFromScratch) {
    const Sequence& sequence = GetParam();
    const Drawn cached = Draw(sequence, true), scratch = Draw(sequence, false);
    ASSERT_EQ(cached.frames.size(), scratch.frames.size());
    for (std::size_t f = 0; f < cached.frames.size(); ++f)
        ASSERT_TRUE(cached.frames[f] == scratch.frames[f]) << sequence.name << ", frame " << f;
    // What the surface was given covers every pixel that changed.
    for (std::size_t f = 1; f < cached.frames.size(); ++f) {
        const Frame& before = cached.frames[f - 1];
        const Frame& now = cached.frames[f];
        const RasterRect r = cached.presented[f];
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) continue;
                ASSERT_EQ(now.At(x, y), before.At(x, y))
                    << sequence.name << ", frame " << f << ": " << x << "," << y
                    << " changed outside the presented rectangle";
            }
    }
}

std::string SequenceName(const ::testing::TestParamInfo<Sequence>& info) {
    return Identifier(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfChange, CachedFrames, ::testing::ValuesIn(kSequences),
                         SequenceName);

TEST(CachedFrames, DrawOnlyWhatChangedAndPresentOnlyThat) {
    const Engine3DApi api = LinkedEngine();
    BuildReferenceScene(api, Archive(), kSize, nullptr);
    // The scene built, the bezel's store is made on the next frame; after
    // that, a new attitude draws only the window's region.
    Pose(1);
    ASSERT_EQ(RenderWorld(), E3D_OK);
    ASSERT_EQ(FlipBuffers(), E3D_OK);
    Pose(2);
    ASSERT_EQ(RenderWorld(), E3D_OK);
    ASSERT_EQ(FlipBuffers(), E3D_OK);
    const RasterRect changed = EngineLastPresentedRect();
    EXPECT_GT(changed.x0, 0);
    EXPECT_GT(changed.y0, 0);
    EXPECT_LT(changed.x1, kSize);
    EXPECT_LT(changed.y1, kSize);
    // Nothing new: nothing drawn, nothing presented.
    ASSERT_EQ(RenderWorld(), E3D_OK);
    EXPECT_EQ(EngineLastFrameStats()->pixelsShaded, 0u);
    EXPECT_EQ(EngineLastFrameStats()->drawsSetUp, 0u);
    ASSERT_EQ(FlipBuffers(), E3D_OK);
    const RasterRect still = EngineLastPresentedRect();
    EXPECT_TRUE(still.x0 >= still.x1 || still.y0 >= still.y1);
    Engine3DShutdown();
}

// The budget counts a frame's content, not what the caches spared: the same
// calls run out at the same place with and without them.
// The gauge-shaped scene at every width of the inner loop the processor has:
// the same frames, poses that leave parts of the drum and the mask wholly in
// shadow (whole chunks of lanes at the full fraction) included.
TEST(KernelWidths, DrawTheSameFrames) {
    std::vector<int> widths;
    for (int lanes : {4, 8, 16})
        if (RasterSelectKernels(lanes) == lanes) widths.push_back(lanes);
    ASSERT_EQ(widths.front(), 4);
    std::vector<std::vector<Frame>> drawn;
    for (int lanes : widths) {
        RasterSelectKernels(lanes);
        const Engine3DApi api = LinkedEngine();
        BuildReferenceScene(api, Archive(), kSize, nullptr);
        drawn.emplace_back();
        for (int f = 0; f < 6; ++f) {
            Pose(f);
            EXPECT_EQ(RenderWorld(), E3D_OK) << Engine3DLastError();
            EXPECT_EQ(FlipBuffers(), E3D_OK);
            drawn.back().push_back(CaptureFrame(api));
        }
        Engine3DShutdown();
    }
    RasterSelectKernels(16);
    for (std::size_t i = 1; i < drawn.size(); ++i)
        for (std::size_t f = 0; f < drawn[i].size(); ++f)
            EXPECT_TRUE(drawn[i][f] == drawn[0][f]) << widths[i] << " lanes, frame " << f;
}

TEST(FrameBudget, CutsTheFrameAtTheSamePlaceWithOrWithoutCaches) {
    for (std::uint64_t budget : {std::uint64_t{3000}, std::uint64_t{40000}, std::uint64_t{90000}}) {
        std::vector<Frame> frames[2];
        std::string errors[2];
        for (int caching = 0; caching < 2; ++caching) {
            const Engine3DApi api = LinkedEngine();
            BuildReferenceScene(api, Archive(), kSize, nullptr);
            EngineSetCaching(caching == 1);
            EngineSetFrameBudget(budget);
            for (int f = 0; f < 3; ++f) {
                Pose(f);
                EXPECT_EQ(RenderWorld(), E3D_ERR_TOO_LARGE) << budget;
                errors[caching] = Engine3DLastError();
                const FrameStats& stats = *EngineLastFrameStats();
                EXPECT_TRUE(stats.exhausted);
                EXPECT_EQ(stats.budget, budget);
                FlipBuffers();
                frames[caching].push_back(CaptureFrame(api));
            }
            Engine3DShutdown();
        }
        EXPECT_EQ(frames[0], frames[1]) << budget;
        EXPECT_EQ(errors[0], errors[1]);
        EXPECT_NE(errors[0].find("work budget of " + std::to_string(budget)), std::string::npos)
            << errors[0];
    }
}

// A scene within the limits and under the budget draws exactly what it
// would with no budget at all, and says how much of the budget it took.
TEST(FrameBudget, AFrameUnderItDrawsAsWithout) {
    std::vector<Frame> frames[2];
    std::uint64_t used = 0;
    for (int limited = 0; limited < 2; ++limited) {
        const Engine3DApi api = LinkedEngine();
        BuildReferenceScene(api, Archive(), kSize, nullptr);
        EngineSetFrameBudget(limited == 1 ? 0 : ~std::uint64_t{0} >> 2);
        for (int f = 0; f < 3; ++f) {
            Pose(f);
            ASSERT_EQ(RenderWorld(), E3D_OK);
            if (limited == 1) {
                const FrameStats& stats = *EngineLastFrameStats();
                EXPECT_FALSE(stats.exhausted);
                EXPECT_GT(stats.used, 0u);
                EXPECT_LT(stats.used, stats.budget);
                used = stats.used;
            }
            FlipBuffers();
            frames[limited].push_back(CaptureFrame(api));
        }
        Engine3DShutdown();
    }
    EXPECT_EQ(frames[0], frames[1]);
    // The default budget at this size leaves the gauge-like scene ample room.
    EXPECT_LT(used * 4, kBudgetScreens * kSize * kSize * 4 + kBudgetFixed);
}

// A hostile skin within the load limits: a mesh of as many screen-filling
// triangles as a mesh may hold. The frame stops at the default budget, having
// shaded no more than the budget allows, and says why.
TEST(FrameBudget, AMeshOfScreenFillingTrianglesStopsAtTheDefaultBudget) {
    GltfMesh wall = Quad(50, 50);
    const std::vector<std::uint32_t> once = wall.indices;
    wall.indices.resize(3 * kMeshMaxTriangles);
    for (std::size_t i = 0; i < wall.indices.size(); ++i)
        wall.indices[i] = once[i % once.size()];
    const std::string archive = ScratchDir() + "wall.zip";
    ASSERT_TRUE(
        WriteBytes(archive, MakeZip({{"wall.mesh", MakeGlb(wall), true, false},
                                     {"red.png", MakePng(1, 1, {0xFFFF0000u}), false, false}})));
    const Engine3DApi api = LinkedEngine();
    ASSERT_EQ(InitEngine3D(), E3D_OK);
    ASSERT_EQ(Add3DArchive(archive.c_str(), 1), E3D_OK);
    ASSERT_EQ(OpenScreen(kSize, kSize, 32, "", 0, nullptr, 0, 1), E3D_OK);
    ASSERT_EQ(AntialiasingMode(4), E3D_OK);
    ASSERT_EQ(CreateCamera(0, 0, 0, 100, 100), E3D_OK);
    ASSERT_EQ(MoveCamera(0, 0, 0, 10), E3D_OK);
    ASSERT_EQ(CameraLookAt(0, 0, 0, 0), E3D_OK);
    ASSERT_EQ(LoadMesh(0, "wall.mesh"), E3D_OK) << Engine3DLastError();
    ASSERT_EQ(LoadTexture(0, "red.png"), E3D_OK);
    ASSERT_EQ(CreateMaterial(0, TextureID(0)), E3D_OK);
    ASSERT_EQ(CreateEntity(0, MeshID(0), MaterialID(0)), E3D_OK);

    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(RenderWorld(), E3D_ERR_TOO_LARGE);
        const FrameStats& stats = *EngineLastFrameStats();
        EXPECT_TRUE(stats.exhausted);
        EXPECT_EQ(stats.budget, kBudgetScreens * kSize * kSize * 4 + kBudgetFixed);
        EXPECT_EQ(stats.skippedEntity, 0);
        EXPECT_LE(stats.pixelsShaded * 4, stats.budget);
        EXPECT_NE(std::string(Engine3DLastError()).find("work budget"), std::string::npos)
            << Engine3DLastError();
        // What was drawn before the cut is shown: the red wall (unlit, so dim),
        // not the black background.
        ASSERT_EQ(FlipBuffers(), E3D_OK);
        const std::uint32_t centre = CaptureFrame(api).At(kSize / 2, kSize / 2);
        EXPECT_GT((centre >> 16) & 0xFFu, 0u);
        EXPECT_EQ(centre & 0xFFFFu, 0u);
    }
    Engine3DShutdown();
}

} // namespace
