// fuzz_engine_calls: the input is a sequence of engine calls on a gauge-like
// scene (node and entity turns and moves, camera steps, reloads at the same
// id, render modes, light, shadows, antialiasing, viewports, budgets), with a
// frame drawn and presented wherever the input says. The sequence runs twice,
// with the engine's caches on and off: every frame must be the same bits, or
// the caches changed something.
//
// Input: one byte per call (its number modulo the call count), then the
// call's argument bytes; a missing argument byte reads as 0. At most 160 bytes
// and 12 frames are used, so that one input stays quick.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine3d_exports.h"
#include "engine_frames.h"
#include "engine_internal.h"
#include "reference_scene.h"

namespace {

constexpr int kSize = 40;
constexpr std::size_t kMaxInput = 160;
constexpr std::size_t kMaxFrames = 12;

std::string gArchive;

struct Reader {
    const std::uint8_t* data;
    std::size_t size, at = 0;
    bool More() const { return at < size; }
    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
    // -128..127 times `scale`.
    float Signed(float scale) {
        return static_cast<float>(static_cast<std::int8_t>(Byte())) * scale;
    }
    int Id() {
        static const int kIds[4] = {0, 1, 3, 7}; // drum, frame, mask, and one that does not exist
        return kIds[Byte() % 4];
    }
};

const char* Member(std::uint8_t b, bool mesh) {
    static const char* const kMeshes[4] = {"drum.mesh", "mask.mesh", "frame.mesh", "missing.mesh"};
    static const char* const kTextures[4] = {"drum.png", "mask.png", "frame.png", "missing.png"};
    return mesh ? kMeshes[b % 4] : kTextures[b % 4];
}

std::uint64_t Hash(const Frame& frame) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::uint32_t p : frame.pixels) {
        hash ^= p;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

void Present(const Engine3DApi& api, std::vector<std::uint64_t>* frames) {
    const int result = RenderWorld();
    FlipBuffers();
    frames->push_back(Hash(CaptureFrame(api)) ^ static_cast<std::uint64_t>(result + 16));
}

std::vector<std::uint64_t> Run(const std::uint8_t* data, std::size_t size, bool caching) {
    const Engine3DApi api = LinkedEngine();
    BuildReferenceScene(api, gArchive, kSize, nullptr);
    EngineSetCaching(caching);
    std::vector<std::uint64_t> frames;
    Reader in{data, size};
    while (in.More()) {
        switch (in.Byte() % 18) {
        case 0:
            if (frames.size() + 1 < kMaxFrames) Present(api, &frames);
            break;
        case 1:
            RotateNode(0, in.Signed(1.5f), in.Signed(0.25f), in.Signed(1.5f));
            break;
        case 2: {
            const int id = in.Id();
            const float z = in.Signed(1.5f);
            RotateEntity2(id, in.Signed(0.5f), 0.0f, z, in.Byte() % 2);
            break;
        }
        case 3:
            MoveCamera2(0, in.Signed(0.5f), in.Signed(0.5f), in.Signed(4.0f), 1);
            break;
        case 4: {
            const int id = in.Id();
            const float x = in.Signed(1.0f), y = in.Signed(1.0f);
            MoveEntity(id, x, y, 100.0f + in.Signed(1.0f));
            break;
        }
        case 5: {
            const int id = in.Id();
            EntityRenderMode(id, in.Byte() % 2 == 0 ? 0 : 4);
            break;
        }
        case 6: {
            const int id = in.Id();
            LoadTexture(id, Member(in.Byte(), false));
            CreateMaterial(id, TextureID(id));
            CreateEntity(id, MeshID(id), MaterialID(id));
            break;
        }
        case 7: {
            const int id = in.Id();
            LoadMesh(id, Member(in.Byte(), true));
            CreateEntity(id, MeshID(id), MaterialID(id));
            break;
        }
        case 8: {
            const int colour = in.Byte() * 0x010101;
            const float x = in.Signed(2.0f), y = in.Signed(2.0f);
            CreateLight2(in.Byte() % 2, colour, x, y, 300.0f + in.Signed(2.0f));
            break;
        }
        case 9: {
            const int kind = in.Byte() % 3;
            const float value = in.Signed(4.0f);
            WorldShadows3(kind, value, in.Byte() * 0x010203 % 0x1000000);
            break;
        }
        case 10:
            AntialiasingMode(in.Byte() % 2 == 0 ? 4 : 0);
            break;
        case 11: {
            const int id = in.Byte() % 2;
            const float x = static_cast<float>(in.Byte() % 60),
                        y = static_cast<float>(in.Byte() % 60);
            CreateCamera(id, x, y, static_cast<float>(in.Byte() % 41 + 1), 100.0f - y);
            MoveCamera(id, 0.0f, 0.0f, 450.0f);
            CameraLookAt(id, 0.0f, 0.0f, 0.0f);
            break;
        }
        case 12:
            CameraBackColor(in.Byte() % 2, in.Byte() * 0x030201 % 0x1000000);
            break;
        case 13: {
            const int id = in.Id();
            const float s = 0.5f + static_cast<float>(in.Byte() % 16) / 8.0f;
            ScaleEntity(id, s, s, 1.0f);
            break;
        }
        case 14: {
            const float x = in.Signed(1.0f), y = in.Signed(1.0f);
            CameraLookAt(0, x, y, in.Signed(1.0f));
            break;
        }
        case 15: {
            const float x = in.Signed(1.0f), y = in.Signed(1.0f);
            MoveNode(0, x, y, 100.0f + in.Signed(1.0f));
            break;
        }
        case 16: {
            const std::uint8_t b = in.Byte();
            EngineSetFrameBudget(b < 128 ? 0 : static_cast<std::uint64_t>(b) * 400);
            break;
        }
        default:
            CreateEntity(in.Id(), in.Byte() % 2 == 0 ? nullptr : MeshID(0), MaterialID(0));
            break;
        }
    }
    Present(api, &frames);
    Engine3DShutdown();
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Beside the program, not in the shared temporary folder: it is built once
    // and kept for the next run.
    (void)argc;
    const std::filesystem::path here = std::filesystem::absolute((*argv)[0]).parent_path();
    gArchive = (here / "engine_fuzz_calls_scene.zip").string();
    if (!std::filesystem::exists(gArchive) && !WriteReferenceArchive(gArchive)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) size = kMaxInput;
    if (Run(data, size, true) != Run(data, size, false)) std::abort();
    return 0;
}
