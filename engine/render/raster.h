// raster.h - the rasterizer: triangles given in homogeneous clip space are set
// up once (clipped, projected, snapped, edge functions and attribute planes),
// then drawn band by band into a multisampled band of the screen, into a
// blended layer's store, or into a shadow map.
//
// Depends on: assets/texture_mips.h (the texture levels it samples). Pure: no
// OS calls, no allocation while drawing, no global state.
//
// Contract
// - Deterministic: the same calls give the same bits on every build. Only
//   IEEE +, -, *, / and conversions are used, scalar or SSE2 lane by lane,
//   never fused (the file is compiled with -ffp-contract=off); a pixel's value
//   is a function of its triangle and its position alone, whichever band or
//   group of pixels it is drawn in.
// - Clip space: x and y are visible within [-w, w]; w is the distance in front
//   of the eye. Depth is q = 1/w (larger is nearer; 0 = nothing drawn), linear
//   in screen space, which also drives perspective-correct interpolation.
// - Clipping: polygons are clipped against w >= nearW, w <= farW and a guard
//   band |x|, |y| <= 4w that keeps the fixed-point edge functions in range;
//   the viewport scissors the rest.
// - Coverage: vertices snap to 1/16 pixel; integer edge functions with the
//   top-left fill rule, so triangles sharing an edge cover each sample exactly
//   once. One sample at the pixel centre, or four on a rotated grid (offsets
//   (-2,-6) (6,-2) (-6,2) (2,6) sixteenths from the centre).
// - Back faces are culled: a triangle is drawn when it winds counter-clockwise
//   on screen (clockwise when the transform mirrors). Shadow maps take both.
// - Shading runs once per pixel and triangle at the pixel centre; every covered
//   sample that passes the depth test (strictly nearer) takes the result.
//   Texel = bilinear filter of the triangle's mip level at (u, v), clamped to
//   the edge texels, (0, 0) the top left; no texture = white. Texels with alpha
//   0 leave the samples untouched (no colour, no depth). Light = ambient +
//   (1 - ambient) * diffuse * light colour, where the light colour gives way to
//   the shadow colour in proportion to the 2 x 2 filtered shadow-map test.
// - Opaque draws write colour and depth; blended draws composite premultiplied
//   colour "over" the samples, with the depth test and no depth write.
// - Colours are 0xAARRGGBB; the samples' alpha is always 255.
// - Limits: screens up to 8192 pixels a side; 4 samples at most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "texture_mips.h"

inline constexpr int kRasterMaxSide = 8192;

struct RasterRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // [x0, x1) x [y0, y1), in pixels
};

// One vertex after the transform: clip-space position, texture coordinates,
// the diffuse term (0..1) of its front face, and the position in the light's
// clip space (for shadows).
struct RasterVertex {
    float x = 0, y = 0, w = 1;
    float u = 0, v = 0;
    float diffuse = 0;
    float lightX = 0, lightY = 0, lightW = 1;
};

struct RasterTexture {
    const TextureMips* mips = nullptr; // null or no levels = untextured white
};

// Depth map seen from a light: q = 1/w from the light, and the index of the
// caster nearest there. Built once the casters are drawn (ShadowMapFinish):
// `occupied`, a summed-area table over cells of kShadowCell x kShadowCell
// texels, counting the cells where some texel holds a caster (small enough to
// stay in the first-level cache), so that a receiver can tell at once that a
// part of the map holds none (ShadowMapHoldsCaster); and per texel (x, y)
// what its 2 x 2 filter footprint (x..x+1, y..y+1) holds: kind << 16 | caster, kind 0 no caster, 1
// one and the same caster in all four (quadNearest: the least of their depths), 2 anything else.
// Most receiver points read a footprint of the first two kinds, which answers
// their test at once; most of those read kind 0, and `quadHeld` (a bit a
// footprint, set where the kind is not 0; small enough to stay in the
// second-level cache, where the kinds are not) tells them so.
inline constexpr int kShadowCell = 8;

struct ShadowMap {
    int size = 0;
    int cells = 0;            // on a side
    std::vector<float> depth; // 0 = no caster
    // Valid where depth > 0; one entry to spare past the map, since the
    // kernels gather these as 32-bit words.
    std::vector<std::uint16_t> caster;
    std::vector<std::uint32_t> occupied;
    std::vector<std::uint32_t> quadKindCaster;
    std::vector<float> quadNearest;
    std::vector<std::uint32_t> quadHeld; // bit i % 32 of word i / 32: footprint i
};

void ShadowMapResize(ShadowMap* map, int size);
void ShadowMapClear(ShadowMap* map);
// Builds `occupied` and the footprints from the map: after the casters are drawn.
void ShadowMapFinish(ShadowMap* map);

// Whether any texel of [x0, x1) x [y0, y1) (clamped to the map) may hold a
// caster: false only where none does.
inline bool ShadowMapHoldsCaster(const ShadowMap& map, int x0, int y0, int x1, int y1) {
    x0 = x0 < 0 ? 0 : x0, y0 = y0 < 0 ? 0 : y0;
    x1 = x1 > map.size ? map.size : x1, y1 = y1 > map.size ? map.size : y1;
    if (x0 >= x1 || y0 >= y1 || map.occupied.empty()) return false;
    const int cx0 = x0 / kShadowCell, cy0 = y0 / kShadowCell;
    const int cx1 = (x1 + kShadowCell - 1) / kShadowCell,
              cy1 = (y1 + kShadowCell - 1) / kShadowCell;
    const std::size_t n = static_cast<std::size_t>(map.cells) + 1;
    const std::uint32_t* sat = map.occupied.data();
    return sat[cy1 * n + cx1] - sat[cy0 * n + cx1] - sat[cy1 * n + cx0] + sat[cy0 * n + cx0] != 0;
}

struct RasterShading {
    RasterTexture texture;
    bool blend = false;              // composite "over", no depth write
    int ambient = 90;                // 0..256 (256 = full)
    int lightColour[3] = {0, 0, 0};  // r, g, b 0..255
    int shadowColour[3] = {0, 0, 0}; // light colour used inside shadows
    const ShadowMap* shadow = nullptr;
    int casterIndex = -1;      // this mesh's own index in the shadow map, or -1
    float shadowBias = 0.005f; // relative depth margin against self-shadowing
};

// A triangle ready to draw: edge functions, pixel bounds, attribute planes
// (value = (f0 + dy * oy) + dx * ox, with ox, oy the pixel centre relative to
// the snapped first vertex), its mip level and what drawing it costs.
struct RasterTriangle {
    std::int64_t a[3], b[3], c[3];     // edge value a * X + b * Y + c in 1/16 px
    std::int64_t sampleOffset[3][4];   // per sample, minus the pixel centre, with the fill bias
    std::int64_t offMin[3], offMax[3]; // of sampleOffset over the samples
    double inverse[3];                 // 1 / (16 a), 0 when a = 0
    int x0, y0, x1, y1;                // pixel bounds inside the scissor
    float originX, originY;
    float q[3], uq[3], vq[3], dq[3]; // f0, dx, dy
    float lx[3], ly[3], lw[3];       // light-space planes (shadow receivers)
    float sampleQ[4];                // depth of each sample relative to the centre
    float qMax;                      // nearest depth of the triangle
    std::uint32_t cost;              // samples it may cover, for the frame's budget
    std::uint8_t level;              // mip level sampled
    std::uint8_t shadowTest;         // its pixels read the shadow map
};

struct RasterSetupParams {
    RasterRect viewport; // where clip space [-1, 1] lands, also the scissor
    float nearW = 1.0f, farW = 4000.0f;
    int samples = 1;                      // 1 or 4
    bool frontIsCounterClockwise = true;  // false for mirroring transforms
    bool bothFaces = false;               // shadow maps: no culling
    bool lightPlanes = false;             // set up lx, ly, lw (the triangle receives shadows)
    const TextureMips* texture = nullptr; // for the mip level; null = level 0
    const ShadowMap* shadow = nullptr;    // for shadowTest; null = never
};

// Appends the drawable triangles of an indexed mesh (three indices each;
// out-of-range indices and non-finite values drop their triangle). Clipping
// may turn one triangle into several, all in the order of the mesh. Allocates
// only when `out` grows. Returns the number of mesh triangles looked at.
std::size_t RasterSetup(const RasterVertex* vertices, std::size_t vertexCount,
                        const std::uint32_t* indices, std::size_t triangleCount,
                        const RasterSetupParams& params, std::vector<RasterTriangle>* out);

// The light-space variant for shadow maps: (lightX, lightY, lightW) are the
// clip coordinates, the whole map is the viewport, both faces are kept.
std::size_t RasterSetupFromLight(const RasterVertex* vertices, std::size_t vertexCount,
                                 const std::uint32_t* indices, std::size_t triangleCount,
                                 int mapSize, float nearW, float farW,
                                 std::vector<RasterTriangle>* out);

// The inner loop reads and writes whole chunks of pixels (writing back what it
// leaves alone): every sample buffer it draws into holds this many pixels
// more past its end.
inline constexpr int kRasterPadPixels = 16;

// Rows of the screen being drawn, with their samples: pixel (x, y) sample s
// at ((y - y0) * width + x) * samples + s. Per row, only columns in
// [rowLo, rowHi) are drawn, and of those not the ones whose bit is set in
// `fixed` (row y - y0, bit x of fixedWords 64-bit words; null = none).
struct RasterBand {
    int y0 = 0, y1 = 0, width = 0, samples = 1;
    std::uint32_t* colour = nullptr;
    float* depth = nullptr;
    const int* rowLo = nullptr;
    const int* rowHi = nullptr;
    const std::uint64_t* fixed = nullptr;
    int fixedWords = 0;
};

struct RasterStats {
    std::uint64_t pixels = 0; // pixel-triangle pairs shaded
};

// Draws a triangle's rows that lie in the band.
void RasterDraw(RasterBand* band, const RasterTriangle& triangle, const RasterShading& shading,
                RasterStats* stats);

// The inner loop runs 16 pixels wide (AVX-512) or 8 (AVX2) where the
// processor can, else 4 (SSE2); all give the same bits. Selects the widest at
// most `lanes` wide that the processor has, and returns its width (the tests
// compare them; the default is the widest).
int RasterSelectKernels(int lanes);

// A blended draw's own samples over the screen, before it is composited: per
// sample its shaded colour and depth, per pixel the samples it covers with a
// texel of alpha above 0 (`covered`) and of alpha 255 (`solid`). Once rows
// are finished (RasterLayerFinishRows), per row also: the pixels all of whose
// samples are solid (`solidBits`, bit x of `words` 64-bit words, one to
// spare), the other covered ones (`mixedBits`), the span of the pixels not all
// solid [openLo, openHi), the least depth among solid samples, and per pixel
// the resolve of its colours (meaningful where all samples are solid).
struct RasterLayer {
    int width = 0, height = 0, samples = 1, words = 0;
    std::vector<std::uint32_t> colour;
    std::vector<float> depth;
    std::vector<std::uint8_t> covered;
    std::vector<std::uint8_t> solid;
    std::vector<std::uint32_t> resolved;
    std::vector<std::uint64_t> solidBits, mixedBits;
    std::vector<int> openLo, openHi;
    std::vector<float> leastSolidDepth;
};

void RasterLayerResize(RasterLayer* layer, int width, int height, int samples);
// Empties rows [y0, y1) of the store.
void RasterLayerClearRows(RasterLayer* layer, int y0, int y1);
// Draws a triangle's rows in [y0, y1) into the store. Returns false when it
// covers a sample that the store already holds: then the draw's result would
// depend on its own order, and the store cannot stand for it.
bool RasterLayerDraw(RasterLayer* layer, int y0, int y1, const RasterTriangle& triangle,
                     const RasterShading& shading, RasterStats* stats);
// Resolves rows [y0, y1) of the store and sums them up (after drawing them).
void RasterLayerFinishRows(RasterLayer* layer, int y0, int y1);
// Composites the store over the band, exactly as drawing the layer's
// triangles blended would (depth test, "over"), on the band's drawable
// pixels: the mixed ones when the band's fixed pixels are the solid ones,
// every covered one otherwise.
void RasterLayerComposite(RasterBand* band, const RasterLayer& layer);

// Fills each row's drawable columns [rowLo, rowHi) with `colour` and depth 0.
void RasterBandClear(RasterBand* band, std::uint32_t colour);
// Averages row y's samples in [x0, x1) into out[x0..x1) (0xFFRRGGBB), skipping
// the band's fixed pixels.
void RasterBandResolveRow(const RasterBand& band, int y, int x0, int x1, std::uint32_t* out);

// Draws a triangle set up from the light into the map as caster `casterIndex`.
// Texels with alpha below 128 cast nothing.
void ShadowDraw(ShadowMap* map, const RasterTriangle& triangle, const RasterTexture& texture,
                int casterIndex);
