// frame.h - one frame drawn from the scene, and what is kept from frame to
// frame so that only what changed is drawn again.
//
// Depends on: scene/ (what to draw), shadow.h (the shadow pass), raster.h
// (the rasterizer). Pure: no OS calls.
//
// The pipeline of RenderFrame:
//  1. Shadow pass (shadow.h): the map is kept while its inputs stay the same.
//  2. Draw order, per camera in id order: opaque entities in id order, then
//     the transparent ones from the farthest origin to the nearest.
//  3. Vertex stage and triangle set-up, per draw: kept while the draw's
//     inputs (its key: entity, mesh, texture, world matrix, camera, light,
//     shadow map, antialiasing, budget) stay the same.
//  4. Change rectangle: the union of the screen bounds, old and new, of every
//     draw that changed, appeared or went, and the whole viewport of a camera
//     that changed or whose draw order changed.
//  5. Bands of kBandRows rows over that rectangle (and over what the buffer
//     being drawn missed since it was last drawn): each camera clears its
//     viewport, draws its entities in order, and the samples are resolved.
//     A camera's last draw, when blended (the gauge's bezel), is its front
//     layer: its shaded samples are kept in a store (raster.h) while its key
//     stays the same; where they are opaque and nearer than anything opaque
//     can be, the pixel is the layer's alone, nothing under it is drawn, and
//     the resolved colour is not even written again. Elsewhere the store is
//     composited over what was drawn, as drawing the layer would.
//  6. Two output buffers: RenderFrame draws into the back one, FrameFlip
//     makes it the shown one and says which rectangle changed on screen.
//
// Caches and what invalidates them:
//  - shadow map: the frustum, or a useful caster's entity, mesh, texture or
//    world matrix changes (ShadowPass::inputs);
//  - a draw's triangles: its key changes;
//  - a front layer's store rows: its key changes (each row remembers the
//    stamp of the key it was drawn for);
//  - an output buffer's pixels: everything outside the change rectangles since
//    it was last drawn stays; its fixed pixels stay while the same layer stamp
//    fixes them in both this frame and the previous one;
//  - everything: the screen size or the antialiasing changes (FrameReset).
// With `caching` off, every frame is drawn whole from scratch, with the front
// layer drawn in order like any other draw: the frames are the same bits.
//
// Work budget: every triangle set up costs the samples it may cover (its box,
// or its area plus its perimeter, whichever is smaller) plus 16, and the
// shadow map's triangles their texels. Counted in draw order, shadow map
// first, from the frame's content alone (so with or without caches); past the
// budget, the rest of the frame is not drawn and RenderFrame returns false.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "raster.h"
#include "scene.h"
#include "shadow.h"

inline constexpr int kBandRows = 16;
// The budget: this many times the screen's samples, plus a fixed part for
// the set-up of many small triangles.
inline constexpr std::uint64_t kBudgetScreens = 16;
inline constexpr std::uint64_t kBudgetFixed = 4u << 20;

struct FrameStats {
    std::uint64_t budget = 0;
    std::uint64_t used = 0; // budget units the frame's content takes (capped past the budget)
    bool exhausted = false; // the budget ran out: the rest was skipped
    int skippedCamera = -1; // where it ran out: camera and entity id,
    int skippedEntity = -1; // -1 when in the shadow map
    std::uint64_t pixelsShaded = 0; // pixel-triangle pairs shaded, layer stores included
    std::uint64_t drawsSetUp = 0;   // draws whose vertices and triangles were made afresh
    std::uint64_t rowsDrawn = 0;    // band rows drawn, summed over cameras
    bool shadowMapDrawn = false;
    RasterRect changed; // where the rendered frame may differ from the one before
};

// One entity as one camera drew it.
struct DrawRecord {
    int entity = 0;
    std::vector<std::uint64_t> key; // everything its triangles and shading depend on
    std::uint64_t stamp = 0;        // new whenever the key changes
    std::vector<RasterTriangle> triangles;
    std::vector<std::uint32_t> rows; // per triangle: y0 | y1 << 16, for the bands
    std::size_t drawn = 0;           // triangles drawn (fewer when the budget ran out)
    std::uint64_t cost = 0;          // of all its triangles
    RasterShading shading;
    std::shared_ptr<const TextureResource> texture; // what `shading` points into
    RasterRect bounds;                              // of the drawn triangles
    float qMax = 0;                                 // nearest depth of the drawn triangles
    bool blend = false;
};

struct CameraRecord {
    std::vector<std::uint64_t> key;
    RasterRect viewport;
    std::uint32_t background = 0;  // 0xRRGGBB
    std::vector<DrawRecord> draws; // in draw order
    // The front layer's store, and per row the stamp of the key it was drawn for.
    RasterLayer layer;
    std::vector<std::uint64_t> layerRowStamp;
    std::uint64_t layerRefused = 0; // stamp whose draw covers a sample twice
    bool seen = false;
};

struct FrameState {
    int width = 0, height = 0, samples = 1;
    bool caching = true;      // off: every frame from scratch (the reference)
    std::uint64_t budget = 0; // 0: the default for the screen
    std::map<int, CameraRecord> cameras;
    ShadowPass shadow;
    std::uint64_t nextStamp = 1;
    bool drawnOnce = false;   // a frame has been rendered since FrameReset
    bool flippedOnce = false; // a frame has been shown since FrameReset
    // Output: two buffers, `back` is drawn into.
    std::vector<std::uint32_t> buffers[2];
    int back = 0;
    bool backFresh = false; // the back buffer holds the newest frame, not yet shown
    RasterRect stale[2];    // where each buffer may differ from the newest frame
    // Per band: the layer stamp whose fixed pixels the buffer holds (0 none),
    // and the one that fixed them in the newest frame.
    std::vector<std::uint64_t> bufferFixed[2];
    std::vector<std::uint64_t> frameFixed;
    // Working memory, kept so that drawing does not allocate.
    std::vector<std::uint32_t> bandColour;
    std::vector<float> bandDepth;
    std::vector<int> rowLo, rowHi;
    std::vector<RasterVertex> vertices;
    std::vector<std::pair<double, int>> order;
    std::vector<std::uint64_t> cameraKey, drawKey;
    std::vector<DrawRecord> nextDraws;
    FrameStats stats;
};

// A new screen size or new antialiasing: everything is drawn again. With a new
// size both buffers start black and nothing is shown; with the same size the
// frame shown stays shown (and its pixels where they are).
void FrameReset(FrameState* state, int width, int height, int samples);

// Draws the scene into the back buffer. Returns false when the work budget
// ran out (the frame holds what was drawn before that point).
bool RenderFrame(const Scene& scene, FrameState* state);

// The back buffer becomes the shown one. `changed` gets the rectangle of the
// screen that differs from the frame shown before (empty when nothing new was
// rendered since the last flip). Returns the shown pixels (width * height,
// 0xFFRRGGBB, top-down).
const std::uint32_t* FrameFlip(FrameState* state, RasterRect* changed);

// The shown pixels, black before any flip.
const std::uint32_t* FrameShown(const FrameState& state);
