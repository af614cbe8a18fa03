// The rasterizer. See raster.h for the contract.
//
// The work of a triangle: clip in homogeneous space (only when an outcode
// says so), project and snap to 1/16 pixel, set up three integer edge
// functions and the attribute planes (RasterSetup, once per triangle); then,
// per band, walk its rows between the columns the edges allow, four pixels at
// a time: coverage (exact only where a pixel is partly covered), shading of
// the four pixels in SSE2 lanes, then each pixel's samples (Sink).
#include "raster.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kSubpixel = 16;
constexpr float kGuardBand = 4.0f;
constexpr int kSampleOffsets4[4][2] = {{-2, -6}, {6, -2}, {-6, 2}, {2, 6}};
// Keeps 1/q finite where a partly covered pixel's centre lies outside its
// triangle and q extrapolates to nothing.
constexpr float kMinQ = 1e-20f;

// ---------------------------------------------------------------------------
// Clipping

// A vertex while clipping: position (x, y, w) and up to six attributes,
// all interpolated linearly in clip space.
constexpr int kClipFloats = 9;
struct ClipVertex {
    float f[kClipFloats];
};
constexpr int kMaxPolygon = 3 + 6;

enum : unsigned {
    kClipNear = 1u << 0,
    kClipFar = 1u << 1,
    kClipLeft = 1u << 2,
    kClipRight = 1u << 3,
    kClipBottom = 1u << 4,
    kClipTop = 1u << 5,
};

struct ClipPlanes {
    float nearW;
    float farW;
};

float PlaneDistance(const ClipVertex& v, unsigned plane, ClipPlanes planes) {
    const float x = v.f[0], y = v.f[1], w = v.f[2];
    switch (plane) {
    case kClipNear:
        return w - planes.nearW;
    case kClipFar:
        return planes.farW - w;
    case kClipLeft:
        return x + kGuardBand * w;
    case kClipRight:
        return kGuardBand * w - x;
    case kClipBottom:
        return y + kGuardBand * w;
    default:
        return kGuardBand * w - y;
    }
}

unsigned Outcode(const ClipVertex& v, ClipPlanes planes) {
    unsigned code = 0;
    for (unsigned plane = kClipNear; plane <= kClipTop; plane <<= 1)
        if (!(PlaneDistance(v, plane, planes) >= 0.0f)) code |= plane;
    return code;
}

// Sutherland-Hodgman against the planes in `planeMask`. The intersection is
// always computed from the inside vertex toward the outside one, so two
// triangles that share a clipped edge get bit-identical new vertices.
int ClipPolygon(ClipVertex* polygon, int count, unsigned planeMask, ClipPlanes planes) {
    ClipVertex scratch[kMaxPolygon];
    for (unsigned plane = kClipNear; plane <= kClipTop && count > 0; plane <<= 1) {
        if ((planeMask & plane) == 0) continue;
        int out = 0;
        for (int i = 0; i < count; ++i) {
            const ClipVertex& a = polygon[i];
            const ClipVertex& b = polygon[(i + 1) % count];
            const float da = PlaneDistance(a, plane, planes);
            const float db = PlaneDistance(b, plane, planes);
            const bool aIn = da >= 0.0f, bIn = db >= 0.0f;
            if (aIn) scratch[out++] = a;
            if (aIn != bIn && out < kMaxPolygon) {
                const ClipVertex& inside = aIn ? a : b;
                const ClipVertex& outside = aIn ? b : a;
                const float dIn = aIn ? da : db, dOut = aIn ? db : da;
                const float t = dIn / (dIn - dOut);
                ClipVertex& v = scratch[out++];
                for (int k = 0; k < kClipFloats; ++k)
                    v.f[k] = inside.f[k] + (outside.f[k] - inside.f[k]) * t;
            }
        }
        count = out;
        std::copy(scratch, scratch + count, polygon);
    }
    return count;
}

// ---------------------------------------------------------------------------
// Set-up

// A snapped screen-space vertex.
struct ScreenVertex {
    std::int64_t x, y; // 1/16 pixel
    float q;           // 1/w
    const ClipVertex* clip;
};

struct Plane {
    float f0 = 0, dx = 0, dy = 0;
};

// Plane through three values at the snapped vertices (relative to vertex 0).
Plane MakePlane(const double ex[3], const double ey[3], double inverseDet, float f0, float f1,
                float f2) {
    const double d1 = static_cast<double>(f1) - f0, d2 = static_cast<double>(f2) - f0;
    Plane p;
    p.f0 = f0;
    p.dx = static_cast<float>((d1 * ey[2] - d2 * ey[1]) * inverseDet);
    p.dy = static_cast<float>((d2 * ex[1] - d1 * ex[2]) * inverseDet);
    return p;
}

void Store(const Plane& p, float out[3]) {
    out[0] = p.f0, out[1] = p.dx, out[2] = p.dy;
}

// The plane's value at a pixel centre, as every path computes it.
inline float RowPart(const float p[3], float oy) {
    return p[0] + p[2] * oy;
}
inline float At(const float p[3], float ox, float oy) {
    return RowPart(p, oy) + p[1] * ox;
}
inline float PixelOffset(int coordinate, float origin) {
    return (static_cast<float>(coordinate) + 0.5f) - origin;
}

// floor and ceil for values well inside the int range. std::floor is a call
// into the C library on baseline x86-64 (no SSE4.1); these are not.
inline int FloorToInt(double t) {
    const int i = static_cast<int>(t);
    return t < static_cast<double>(i) ? i - 1 : i;
}
inline int CeilToInt(double t) {
    const int i = static_cast<int>(t);
    return t > static_cast<double>(i) ? i + 1 : i;
}
inline int FloorToInt(float t) {
    const int i = static_cast<int>(t);
    return t < static_cast<float>(i) ? i - 1 : i;
}

// Projects a clipped polygon to the viewport and snaps it. Returns false if a
// coordinate is not finite (which clipping should already have prevented).
bool Project(const ClipVertex* polygon, int count, RasterRect viewport, ScreenVertex* out) {
    const double width = viewport.x1 - viewport.x0, height = viewport.y1 - viewport.y0;
    for (int i = 0; i < count; ++i) {
        const double w = polygon[i].f[2];
        const double invW = 1.0 / w;
        const double sx = viewport.x0 + (polygon[i].f[0] * invW * 0.5 + 0.5) * width;
        const double sy = viewport.y0 + (0.5 - polygon[i].f[1] * invW * 0.5) * height;
        if (!std::isfinite(sx) || !std::isfinite(sy)) return false;
        out[i].x = static_cast<std::int64_t>(std::floor(sx * kSubpixel + 0.5));
        out[i].y = static_cast<std::int64_t>(std::floor(sy * kSubpixel + 0.5));
        out[i].q = static_cast<float>(invW);
        out[i].clip = &polygon[i];
    }
    return true;
}

// Mip level: the level whose texels are at most twice as small as a pixel
// (floor of log2 of the texel footprint), measured at the triangle's centroid
// along the screen axis where the texture shrinks most.
std::uint8_t MipLevel(const RasterTriangle& t, const TextureMips& mips, double cx, double cy) {
    if (mips.levels.size() <= 1) return 0;
    const double q = t.q[0] + t.q[1] * cx + t.q[2] * cy;
    if (!(q > 0.0)) return 0;
    const double u = t.uq[0] + t.uq[1] * cx + t.uq[2] * cy;
    const double v = t.vq[0] + t.vq[1] * cx + t.vq[2] * cy;
    const double qq = q * q;
    const double dudx = (t.uq[1] * q - u * t.q[1]) / qq * mips.width;
    const double dvdx = (t.vq[1] * q - v * t.q[1]) / qq * mips.height;
    const double dudy = (t.uq[2] * q - u * t.q[2]) / qq * mips.width;
    const double dvdy = (t.vq[2] * q - v * t.q[2]) / qq * mips.height;
    const double rho2 = std::max(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy);
    if (!std::isfinite(rho2)) return 0;
    std::uint8_t level = 0;
    double next = 4.0;
    while (level + 1u < mips.levels.size() && rho2 >= next) {
        ++level;
        next *= 4.0;
    }
    return level;
}

// Texel coordinate in the shadow map of a light-space point (x, y) / w.
inline float ShadowTexelX(float sx, float size) {
    return (sx * 0.5f + 0.5f) * size - 0.5f;
}
inline float ShadowTexelY(float sy, float size) {
    return (0.5f - sy * 0.5f) * size - 0.5f;
}

// Whether any pixel of the triangle can find a caster in the map: the light
// planes are projective over the screen, so where lw stays positive over the
// pixel bounds, their image is the convex hull of the corners' images, and a
// map region without any caster there shades nothing darker.
bool NeedsShadowTest(const RasterTriangle& t, const ShadowMap& map) {
    if (map.size <= 0 || map.occupied.empty()) return false;
    const float size = static_cast<float>(map.size);
    float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f;
    const int xs[2] = {t.x0, t.x1 - 1}, ys[2] = {t.y0, t.y1 - 1};
    for (int cy : ys)
        for (int cx : xs) {
            const float ox = PixelOffset(cx, t.originX), oy = PixelOffset(cy, t.originY);
            const float lw = At(t.lw, ox, oy);
            if (!(lw > 0.0f)) return true;
            const float inv = 1.0f / lw;
            const float tx = ShadowTexelX(At(t.lx, ox, oy) * inv, size);
            const float ty = ShadowTexelY(At(t.ly, ox, oy) * inv, size);
            if (!std::isfinite(tx) || !std::isfinite(ty)) return true;
            minX = std::min(minX, tx), maxX = std::max(maxX, tx);
            minY = std::min(minY, ty), maxY = std::max(maxY, ty);
        }
    // The filter reads the texel at floor(t) and the next; two more of margin
    // for the rounding of pixels between the corners.
    const float lo = -4.0f, hi = size + 4.0f;
    minX = std::clamp(minX, lo, hi), maxX = std::clamp(maxX, lo, hi);
    minY = std::clamp(minY, lo, hi), maxY = std::clamp(maxY, lo, hi);
    const int x0 = std::clamp(FloorToInt(minX) - 2, 0, map.size);
    const int x1 = std::clamp(FloorToInt(maxX) + 3, 0, map.size);
    const int y0 = std::clamp(FloorToInt(minY) - 2, 0, map.size);
    const int y1 = std::clamp(FloorToInt(maxY) + 3, 0, map.size);
    if (x0 >= x1 || y0 >= y1) return false;
    const std::size_t n = static_cast<std::size_t>(map.size) + 1;
    const std::uint32_t* sat = map.occupied.data();
    const std::uint32_t count =
        sat[y1 * n + x1] - sat[y0 * n + x1] - sat[y1 * n + x0] + sat[y0 * n + x0];
    return count != 0;
}

// Returns false when the triangle covers no area or no pixel of the scissor,
// or is a back face that is not wanted.
bool SetupTriangle(ScreenVertex v[3], const RasterSetupParams& params, int attributes,
                   RasterTriangle* t) {
    std::int64_t area =
        (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
    if (area == 0) return false;
    // Screen y points down, so a triangle counter-clockwise in the world has a
    // negative area here. Make every triangle positive for the edge tests.
    if (!params.bothFaces && (area < 0) != params.frontIsCounterClockwise) return false;
    if (area < 0) {
        std::swap(v[1], v[2]);
        area = -area;
    }
    const RasterRect& scissor = params.viewport;
    const std::int64_t minX = std::min({v[0].x, v[1].x, v[2].x}),
                       maxX = std::max({v[0].x, v[1].x, v[2].x});
    const std::int64_t minY = std::min({v[0].y, v[1].y, v[2].y}),
                       maxY = std::max({v[0].y, v[1].y, v[2].y});
    t->x0 = static_cast<int>(std::max<std::int64_t>(scissor.x0, (minX >> 4) - 1));
    t->x1 = static_cast<int>(std::min<std::int64_t>(scissor.x1, (maxX >> 4) + 2));
    t->y0 = static_cast<int>(std::max<std::int64_t>(scissor.y0, (minY >> 4) - 1));
    t->y1 = static_cast<int>(std::min<std::int64_t>(scissor.y1, (maxY >> 4) + 2));
    if (t->x0 >= t->x1 || t->y0 >= t->y1) return false;

    const int samples = params.samples == 4 ? 4 : 1;
    for (int e = 0; e < 3; ++e) {
        const ScreenVertex& p = v[e];
        const ScreenVertex& q = v[(e + 1) % 3];
        t->a[e] = p.y - q.y;
        t->b[e] = q.x - p.x;
        t->c[e] = -(t->a[e] * p.x + t->b[e] * p.y);
        // Top-left rule: samples exactly on a right or bottom edge belong to
        // the neighbour, so they need a strictly positive value here.
        const bool topLeft = t->a[e] > 0 || (t->a[e] == 0 && t->b[e] > 0);
        const std::int64_t bias = topLeft ? 0 : -1;
        for (int k = 0; k < 4; ++k) {
            const int ox = samples == 4 ? kSampleOffsets4[k][0] : 0;
            const int oy = samples == 4 ? kSampleOffsets4[k][1] : 0;
            t->sampleOffset[e][k] = t->a[e] * ox + t->b[e] * oy + bias;
        }
        t->offMin[e] = t->offMax[e] = t->sampleOffset[e][0];
        for (int k = 1; k < samples; ++k) {
            t->offMin[e] = std::min(t->offMin[e], t->sampleOffset[e][k]);
            t->offMax[e] = std::max(t->offMax[e], t->sampleOffset[e][k]);
        }
        t->inverse[e] = t->a[e] != 0 ? 1.0 / (static_cast<double>(t->a[e]) * kSubpixel) : 0.0;
    }
    t->originX = static_cast<float>(static_cast<double>(v[0].x) / kSubpixel);
    t->originY = static_cast<float>(static_cast<double>(v[0].y) / kSubpixel);

    double ex[3], ey[3];
    for (int i = 0; i < 3; ++i) {
        ex[i] = static_cast<double>(v[i].x - v[0].x) / kSubpixel;
        ey[i] = static_cast<double>(v[i].y - v[0].y) / kSubpixel;
    }
    const double inverseDet = 1.0 / (ex[1] * ey[2] - ex[2] * ey[1]);
    const auto plane = [&](int slot) {
        return MakePlane(ex, ey, inverseDet, v[0].clip->f[slot] * v[0].q,
                         v[1].clip->f[slot] * v[1].q, v[2].clip->f[slot] * v[2].q);
    };
    Store(MakePlane(ex, ey, inverseDet, v[0].q, v[1].q, v[2].q), t->q);
    Store(plane(3), t->uq);
    Store(plane(4), t->vq);
    if (attributes > 5) Store(plane(5), t->dq);
    if (attributes > 6 && params.lightPlanes) {
        Store(plane(6), t->lx);
        Store(plane(7), t->ly);
        Store(plane(8), t->lw);
    } else {
        for (float* p : {t->lx, t->ly, t->lw})
            p[0] = p[1] = p[2] = 0.0f;
    }
    if (attributes <= 5) t->dq[0] = t->dq[1] = t->dq[2] = 0.0f;
    for (int k = 0; k < 4; ++k) {
        const float ox =
            samples == 4 ? static_cast<float>(kSampleOffsets4[k][0]) / kSubpixel : 0.0f;
        const float oy =
            samples == 4 ? static_cast<float>(kSampleOffsets4[k][1]) / kSubpixel : 0.0f;
        t->sampleQ[k] = t->q[1] * ox + t->q[2] * oy;
    }
    t->qMax = std::max({v[0].q, v[1].q, v[2].q});

    // What drawing it may cost: its pixels, bounded by its box, at least 16.
    const std::int64_t boxPixels = static_cast<std::int64_t>(t->x1 - t->x0) * (t->y1 - t->y0);
    const std::int64_t areaPixels =
        area / (2 * kSubpixel * kSubpixel) + (t->x1 - t->x0) + (t->y1 - t->y0) + 1;
    const std::int64_t pixels = std::max<std::int64_t>(std::min(boxPixels, areaPixels), 16);
    t->cost = static_cast<std::uint32_t>(std::min<std::int64_t>(pixels * samples, 0x7FFFFFFF));

    const double cx = (ex[1] + ex[2]) / 3.0, cy = (ey[1] + ey[2]) / 3.0;
    t->level = params.texture != nullptr ? MipLevel(*t, *params.texture, cx, cy) : 0;
    t->shadowTest =
        params.lightPlanes && params.shadow != nullptr && NeedsShadowTest(*t, *params.shadow) ? 1
                                                                                              : 0;
    return true;
}

// Picks one triangle's vertices for clipping: seen from the eye (clip position
// then u, v, diffuse, light position) or from the light (light position then
// u, v). False for an index out of range or a non-finite value.
bool GatherTriangle(const RasterVertex* vertices, std::size_t vertexCount,
                    const std::uint32_t* index, bool fromLight, ClipVertex out[3]) {
    for (int k = 0; k < 3; ++k) {
        if (index[k] >= vertexCount) return false;
        const RasterVertex& r = vertices[index[k]];
        out[k] =
            fromLight
                ? ClipVertex{{r.lightX, r.lightY, r.lightW, r.u, r.v, 0, 0, 0, 0}}
                : ClipVertex{{r.x, r.y, r.w, r.u, r.v, r.diffuse, r.lightX, r.lightY, r.lightW}};
        for (float value : out[k].f)
            if (!std::isfinite(value)) return false;
    }
    return true;
}

std::size_t SetupMesh(const RasterVertex* vertices, std::size_t vertexCount,
                      const std::uint32_t* indices, std::size_t triangleCount, bool fromLight,
                      const RasterSetupParams& params, std::vector<RasterTriangle>* out) {
    const ClipPlanes planes{params.nearW, params.farW};
    const int attributes = fromLight ? 5 : 9;
    for (std::size_t i = 0; i < triangleCount; ++i) {
        ClipVertex in[3];
        if (!GatherTriangle(vertices, vertexCount, indices + i * 3, fromLight, in)) continue;
        const unsigned c0 = Outcode(in[0], planes), c1 = Outcode(in[1], planes),
                       c2 = Outcode(in[2], planes);
        if ((c0 & c1 & c2) != 0) continue;
        ClipVertex polygon[kMaxPolygon];
        std::copy(in, in + 3, polygon);
        int count = 3;
        if ((c0 | c1 | c2) != 0) count = ClipPolygon(polygon, count, c0 | c1 | c2, planes);
        if (count < 3) continue;
        ScreenVertex screen[kMaxPolygon];
        if (!Project(polygon, count, params.viewport, screen)) continue;
        for (int k = 1; k + 1 < count; ++k) {
            ScreenVertex tri[3] = {screen[0], screen[k], screen[k + 1]};
            RasterTriangle t;
            if (SetupTriangle(tri, params, attributes, &t)) out->push_back(t);
        }
    }
    return triangleCount;
}

// ---------------------------------------------------------------------------
// Shading

// Premultiplied "over" with exact rounding of the destination's share.
inline std::uint32_t Over(std::uint32_t src, std::uint32_t dst) {
    const std::uint32_t inv = 255 - (src >> 24);
    std::uint32_t rb = (dst & 0x00FF00FFu) * inv + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    std::uint32_t g = ((dst >> 8) & 0xFFu) * inv + 0x80u;
    g = ((g + (g >> 8)) >> 8) & 0xFFu;
    return 0xFF000000u | ((src & 0x00FF00FFu) + rb) | ((((src >> 8) & 0xFFu) + g) << 8);
}

// The same for four samples at once (SSE2, in 16-bit lanes: every product and
// sum stays below 65536).
inline __m128i Over4(std::uint32_t src, __m128i dst) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i inv = _mm_set1_epi16(static_cast<short>(255 - (src >> 24)));
    const __m128i bias = _mm_set1_epi16(0x80);
    const __m128i s16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(src)), zero);
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(dst, zero), inv), bias);
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(dst, zero), inv), bias);
    lo = _mm_srli_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), 8);
    lo = _mm_add_epi16(lo, s16);
    hi = _mm_add_epi16(hi, s16);
    return _mm_or_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(static_cast<int>(0xFF000000u)));
}

// Lane masks for 4-bit sample masks (sample s in lane s).
struct LaneMasks {
    alignas(16) std::int32_t lanes[16][4];
    constexpr LaneMasks() : lanes{} {
        for (int bits = 0; bits < 16; ++bits)
            for (int s = 0; s < 4; ++s)
                lanes[bits][s] = ((bits >> s) & 1) != 0 ? -1 : 0;
    }
};
constexpr LaneMasks kLaneMasks;

inline __m128i LaneMask(unsigned bits) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kLaneMasks.lanes[bits & 0xFu]));
}

inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Fraction of a receiver point in shadow, 0..256, from the four taps around
// map texel position (tx, ty), filtered; sq is the point's depth from the
// light. A tap counts where another caster is nearer than the point (by the
// relative bias).
inline std::uint32_t ShadowFraction(const ShadowMap& map, float tx, float ty, float sq, float bias,
                                    int own) {
    const float size = static_cast<float>(map.size);
    if (!(tx > -1.0f && tx < size && ty > -1.0f && ty < size)) return 0;
    const int ix = FloorToInt(tx), iy = FloorToInt(ty);
    const float limit = sq * (1.0f + bias);
    if (ix >= 0 && iy >= 0 && ix + 1 < map.size && iy + 1 < map.size && limit > 0.0f) {
        const ShadowQuad& quad = map.quads[static_cast<std::size_t>(iy) * map.size + ix];
        if (quad.kind == 0) return 0;
        if (quad.kind == 1) {
            if (quad.caster == own) return 0;
            if (quad.nearest > limit) return 256; // the four weights add up to 65536
        }
    }
    const std::uint32_t wx = static_cast<std::uint32_t>((tx - static_cast<float>(ix)) * 256.0f);
    const std::uint32_t wy = static_cast<std::uint32_t>((ty - static_cast<float>(iy)) * 256.0f);
    std::uint32_t shadow = 0;
    for (int k = 0; k < 4; ++k) {
        const int x = ix + (k & 1), y = iy + (k >> 1);
        if (x < 0 || y < 0 || x >= map.size || y >= map.size) continue;
        const std::size_t at = static_cast<std::size_t>(y) * map.size + x;
        if (map.depth[at] > limit && map.caster[at] != own) {
            const std::uint32_t weight = ((k & 1) ? wx : 256 - wx) * ((k >> 1) ? wy : 256 - wy);
            shadow += weight;
        }
    }
    return shadow >> 8;
}

// What one draw's shading needs, resolved once.
struct Kernel {
    const std::uint32_t* texels = nullptr; // the triangle's level, texel (0, 0)
    int stride = 0;
    float scaleU = 0, scaleV = 0, lastU = 0, lastV = 0; // size * 256, (size - 1) * 256
    int ambient = 0, direct = 0;
    int lit[3] = {0, 0, 0}, dark[3] = {0, 0, 0};
    const ShadowMap* shadow = nullptr;
    float shadowBias = 0;
    int casterIndex = -1;
};

Kernel MakeKernel(const RasterShading& shading) {
    Kernel k;
    k.ambient = std::clamp(shading.ambient, 0, 256);
    k.direct = 256 - k.ambient;
    for (int c = 0; c < 3; ++c) {
        k.lit[c] = shading.lightColour[c] + (shading.lightColour[c] >> 7); // 0..256
        k.dark[c] = shading.shadowColour[c] + (shading.shadowColour[c] >> 7);
    }
    k.shadow = shading.shadow != nullptr && shading.shadow->size > 0 ? shading.shadow : nullptr;
    k.shadowBias = shading.shadowBias;
    k.casterIndex = shading.casterIndex;
    return k;
}

void SetLevel(Kernel* k, const RasterTexture& texture, int level) {
    const TextureMips* mips = texture.mips;
    if (mips == nullptr || mips->levels.empty()) {
        k->texels = nullptr;
        return;
    }
    const TextureLevel& l = mips->levels[std::min<std::size_t>(level, mips->levels.size() - 1)];
    k->texels = mips->texels.data() + l.offset;
    k->stride = l.stride;
    k->scaleU = static_cast<float>(l.width * 256);
    k->scaleV = static_cast<float>(l.height * 256);
    k->lastU = static_cast<float>((l.width - 1) * 256);
    k->lastV = static_cast<float>((l.height - 1) * 256);
}

// Texel position along one axis in 1/256 texel, clamped to the edge texels
// (NaN lands on texel 0): lanes of t * size * 256 - 128.
inline __m128i TexelFixed(__m128 t, float scale, float last) {
    __m128 p = _mm_sub_ps(_mm_mul_ps(t, _mm_set1_ps(scale)), _mm_set1_ps(128.0f));
    p = _mm_max_ps(p, _mm_setzero_ps());
    p = _mm_min_ps(p, _mm_set1_ps(last));
    return _mm_cvttps_epi32(p);
}

// a * b per 32-bit lane, for values below 2^15 (one 16-bit multiply-add).
inline __m128i MulSmall(__m128i a, __m128i b) {
    return _mm_madd_epi16(a, b);
}

// Per-pixel 16-bit weights of lanes 0, 1 (first) and 2, 3 (second), each
// repeated over the four channels.
inline void SpreadWeights(__m128i w, __m128i* w01, __m128i* w23) {
    const __m128i packed = _mm_packs_epi32(w, w);
    const __m128i pairs = _mm_unpacklo_epi16(packed, packed);
    *w01 = _mm_unpacklo_epi32(pairs, pairs);
    *w23 = _mm_unpackhi_epi32(pairs, pairs);
}

// Bilinear filter of two pixels (texel (0, 0) of each at pi, pj), in 16-bit
// channels: (a * (256 - f) + b * f) >> 8 across, then down. Every product and
// sum stays below 65536.
inline __m128i BilinearPair(const std::uint32_t* pi, const std::uint32_t* pj, int stride,
                            __m128i wx1, __m128i wy1) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i topI = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pi));
    const __m128i botI = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pi + stride));
    const __m128i topJ = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pj));
    const __m128i botJ = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pj + stride));
    const __m128i tops = _mm_unpacklo_epi32(topI, topJ); // t00i t00j t01i t01j
    const __m128i bots = _mm_unpacklo_epi32(botI, botJ); // t10i t10j t11i t11j
    const __m128i left = _mm_unpacklo_epi64(tops, bots); // t00i t00j t10i t10j
    const __m128i right = _mm_unpackhi_epi64(tops, bots);
    const __m128i wx0 = _mm_sub_epi16(_mm_set1_epi16(256), wx1);
    const __m128i top =
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(left, zero), wx0),
                                     _mm_mullo_epi16(_mm_unpacklo_epi8(right, zero), wx1)),
                       8);
    const __m128i bottom =
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(left, zero), wx0),
                                     _mm_mullo_epi16(_mm_unpackhi_epi8(right, zero), wx1)),
                       8);
    const __m128i wy0 = _mm_sub_epi16(_mm_set1_epi16(256), wy1);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(top, wy0), _mm_mullo_epi16(bottom, wy1)),
                          8);
}

// The planes' values along a row: at x = ox (pixel centre relative to the
// triangle's origin), value = row + dx * ox.
struct RowPlanes {
    float q, u, v, d, lx, ly, lw;
};

// Shades four pixels of a row (centres ox, depths q): their colours
// (0xAARRGGBB), and in *visible the lanes whose texel has alpha above 0.
template <bool Textured, bool Shadowed>
__attribute__((always_inline)) inline __m128i Shade4(const RasterTriangle& t, const Kernel& k,
                                                     const RowPlanes& row, __m128 ox, __m128 q,
                                                     unsigned* visible) {
    const __m128 w = _mm_div_ps(_mm_set1_ps(1.0f), _mm_max_ps(q, _mm_set1_ps(kMinQ)));

    // Diffuse share: clamped to 0..1 (NaN gives 0), in 1/256, and the part of
    // the light it lets in.
    const __m128 dq = _mm_add_ps(_mm_set1_ps(row.d), _mm_mul_ps(_mm_set1_ps(t.dq[1]), ox));
    __m128 d = _mm_max_ps(_mm_mul_ps(dq, w), _mm_setzero_ps());
    d = _mm_min_ps(d, _mm_set1_ps(1.0f));
    const __m128i di =
        _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(d, _mm_set1_ps(256.0f)), _mm_set1_ps(0.5f)));
    const __m128i scaled = _mm_srli_epi32(MulSmall(di, _mm_set1_epi32(k.direct)), 8);

    // Light factor per channel: ambient + scaled * light / 256, where the light
    // colour gives way to the shadow colour by the shadow fraction.
    __m128i factor[3];
    if constexpr (Shadowed) {
        const __m128 lwq = _mm_add_ps(_mm_set1_ps(row.lw), _mm_mul_ps(_mm_set1_ps(t.lw[1]), ox));
        const __m128 lxq = _mm_add_ps(_mm_set1_ps(row.lx), _mm_mul_ps(_mm_set1_ps(t.lx[1]), ox));
        const __m128 lyq = _mm_add_ps(_mm_set1_ps(row.ly), _mm_mul_ps(_mm_set1_ps(t.ly[1]), ox));
        const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), lwq);
        const __m128 size = _mm_set1_ps(static_cast<float>(k.shadow->size));
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 sx = _mm_mul_ps(lxq, inv), sy = _mm_mul_ps(lyq, inv);
        alignas(16) float lw[4], tx[4], ty[4], sq[4];
        alignas(16) std::int32_t lit[4], shade[4];
        _mm_store_ps(lw, lwq);
        _mm_store_ps(sq, _mm_mul_ps(q, inv));
        _mm_store_ps(tx,
                     _mm_sub_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(sx, half), half), size), half));
        _mm_store_ps(ty,
                     _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(half, _mm_mul_ps(sy, half)), size), half));
        _mm_store_si128(reinterpret_cast<__m128i*>(lit), di);
        for (int lane = 0; lane < 4; ++lane)
            shade[lane] =
                lit[lane] > 0 && lw[lane] > 0.0f
                    ? static_cast<std::int32_t>(ShadowFraction(
                          *k.shadow, tx[lane], ty[lane], sq[lane], k.shadowBias, k.casterIndex))
                    : 0;
        // Low half 256 - fraction, high half fraction: one multiply-add mixes
        // the light colour (low) with the shadow colour (high).
        const __m128i fraction = _mm_load_si128(reinterpret_cast<const __m128i*>(shade));
        const __m128i mix = _mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(256), fraction),
                                         _mm_slli_epi32(fraction, 16));
        for (int c = 0; c < 3; ++c) {
            const __m128i light =
                _mm_srli_epi32(MulSmall(mix, _mm_set1_epi32(k.lit[c] | (k.dark[c] << 16))), 8);
            factor[c] = _mm_add_epi32(_mm_set1_epi32(k.ambient),
                                      _mm_srli_epi32(MulSmall(scaled, light), 8));
        }
    } else {
        for (int c = 0; c < 3; ++c)
            factor[c] =
                _mm_add_epi32(_mm_set1_epi32(k.ambient),
                              _mm_srli_epi32(MulSmall(scaled, _mm_set1_epi32(k.lit[c])), 8));
    }
    // Per pixel 16-bit factors b, g, r and 256 for alpha.
    const __m128i bg = _mm_packs_epi32(factor[2], factor[1]);
    const __m128i ra = _mm_packs_epi32(factor[0], _mm_set1_epi32(256));
    const __m128i brs = _mm_unpacklo_epi16(bg, ra);
    const __m128i gas = _mm_unpackhi_epi16(bg, ra);
    const __m128i f01 = _mm_unpacklo_epi16(brs, gas);
    const __m128i f23 = _mm_unpackhi_epi16(brs, gas);

    __m128i texel01, texel23;
    if constexpr (Textured) {
        const __m128 uq = _mm_add_ps(_mm_set1_ps(row.u), _mm_mul_ps(_mm_set1_ps(t.uq[1]), ox));
        const __m128 vq = _mm_add_ps(_mm_set1_ps(row.v), _mm_mul_ps(_mm_set1_ps(t.vq[1]), ox));
        const __m128i fu = TexelFixed(_mm_mul_ps(uq, w), k.scaleU, k.lastU);
        const __m128i fv = TexelFixed(_mm_mul_ps(vq, w), k.scaleV, k.lastV);
        const __m128i ix = _mm_srli_epi32(fu, 8), iy = _mm_srli_epi32(fv, 8);
        const __m128i stride = _mm_set1_epi32(k.stride);
        const __m128i even = _mm_mul_epu32(iy, stride);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(iy, 32), stride);
        const __m128i rows = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(3, 1, 2, 0)),
                                                _mm_shuffle_epi32(odd, _MM_SHUFFLE(3, 1, 2, 0)));
        alignas(16) std::int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_add_epi32(rows, ix));
        const __m128i low = _mm_set1_epi32(0xFF);
        __m128i wx01, wx23, wy01, wy23;
        SpreadWeights(_mm_and_si128(fu, low), &wx01, &wx23);
        SpreadWeights(_mm_and_si128(fv, low), &wy01, &wy23);
        texel01 = BilinearPair(k.texels + at[0], k.texels + at[1], k.stride, wx01, wy01);
        texel23 = BilinearPair(k.texels + at[2], k.texels + at[3], k.stride, wx23, wy23);
    } else {
        texel01 = texel23 = _mm_set1_epi16(255);
    }
    *visible = (_mm_extract_epi16(texel01, 3) != 0 ? 1u : 0u) |
               (_mm_extract_epi16(texel01, 7) != 0 ? 2u : 0u) |
               (_mm_extract_epi16(texel23, 3) != 0 ? 4u : 0u) |
               (_mm_extract_epi16(texel23, 7) != 0 ? 8u : 0u);
    const __m128i lit01 = _mm_srli_epi16(_mm_mullo_epi16(texel01, f01), 8);
    const __m128i lit23 = _mm_srli_epi16(_mm_mullo_epi16(texel23, f23), 8);
    return _mm_packus_epi16(lit01, lit23);
}

// ---------------------------------------------------------------------------
// Walking the rows

// What happens to a shaded pixel's samples.
enum class Sink { Opaque, Blend, Layer };

struct LayerTarget {
    RasterLayer* layer;
    bool doubled = false;
};

inline unsigned FixedBits(const std::uint64_t* row, int x) {
    if (row == nullptr) return 0;
    const int word = x >> 6, bit = x & 63;
    std::uint64_t bits = row[word] >> bit;
    if (bit > 60) bits |= row[word + 1] << (64 - bit);
    return static_cast<unsigned>(bits & 0xFu);
}

// Writes a shaded pixel into the samples that passed (`pass`, one bit each).
template <int S, Sink K>
__attribute__((always_inline)) inline void
SinkPixel(std::uint32_t* colour, float* depth, unsigned pass, std::uint32_t src, __m128 qs, float q,
          LayerTarget* layerTarget, std::size_t pixelIndex) {
    if constexpr (K == Sink::Layer) {
        RasterLayer& l = *layerTarget->layer;
        if ((l.covered[pixelIndex] & pass) != 0) layerTarget->doubled = true;
        l.covered[pixelIndex] = static_cast<std::uint8_t>(l.covered[pixelIndex] | pass);
        if ((src >> 24) == 255)
            l.solid[pixelIndex] = static_cast<std::uint8_t>(l.solid[pixelIndex] | pass);
        if constexpr (S == 4) {
            const __m128i m = LaneMask(pass);
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(colour),
                             Select(m, _mm_set1_epi32(static_cast<int>(src)), old));
            const __m128i oldDepth = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(depth),
                             Select(m, _mm_castps_si128(qs), oldDepth));
        } else {
            colour[0] = src;
            depth[0] = q;
        }
    } else if constexpr (S == 4) {
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour));
        __m128i value;
        if constexpr (K == Sink::Opaque)
            value = _mm_set1_epi32(static_cast<int>(src | 0xFF000000u));
        else
            value = (src >> 24) == 255 ? _mm_set1_epi32(static_cast<int>(src)) : Over4(src, old);
        if (pass == 0xFu) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(colour), value);
            if constexpr (K == Sink::Opaque) _mm_storeu_ps(depth, qs);
        } else {
            const __m128i m = LaneMask(pass);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(colour), Select(m, value, old));
            if constexpr (K == Sink::Opaque)
                _mm_storeu_ps(
                    depth, _mm_castsi128_ps(
                               Select(m, _mm_castps_si128(qs),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth)))));
        }
    } else {
        if constexpr (K == Sink::Opaque) {
            colour[0] = src | 0xFF000000u;
            depth[0] = q;
        } else {
            colour[0] = (src >> 24) == 255 ? src : Over(src, colour[0]);
        }
    }
}

// Rows [yFrom, yTo) of a triangle, four pixels at a time: coverage, the depth
// test, shading of the pixels that still show, then their samples. Columns
// per row are limited by rowSpan (which also gives the row's samples, fixed
// pixels and the index of its column 0 in a layer store).
template <int S, Sink K, bool Textured, bool Shadowed, typename RowSpan>
__attribute__((flatten)) void WalkRows(const RasterTriangle& t, const Kernel& k, int yFrom, int yTo,
                                       RowSpan&& rowSpan, LayerTarget* layerTarget,
                                       RasterStats* stats) {
    constexpr unsigned kFull = (1u << S) - 1;
    const double lowest = t.x0 - 1, highest = t.x1;
    const auto bound = [&](int e, std::int64_t b) {
        return std::clamp(-static_cast<double>(b) * t.inverse[e], lowest, highest);
    };
    const std::int64_t step[3] = {t.a[0] * kSubpixel, t.a[1] * kSubpixel, t.a[2] * kSubpixel};
    const __m128 sampleQ = _mm_loadu_ps(t.sampleQ);
    const __m128 laneX = _mm_set_ps(3.5f, 2.5f, 1.5f, 0.5f);
    std::uint64_t shaded = 0;
    for (int y = yFrom; y < yTo; ++y) {
        int lo, hi;
        std::uint32_t* colourRow;
        float* depthRow;
        const std::uint64_t* fixedRow;
        std::size_t pixelBase;
        if (!rowSpan(y, &lo, &hi, &colourRow, &depthRow, &fixedRow, &pixelBase)) continue;
        int anyLo = std::max(t.x0, lo), anyHi = std::min(t.x1, hi) - 1;
        int fullLo = anyLo, fullHi = anyHi;
        std::int64_t rowValue[3]; // edge value at the centre of column 0
        for (int e = 0; e < 3; ++e) {
            rowValue[e] = t.a[e] * (kSubpixel / 2) +
                          t.b[e] * (static_cast<std::int64_t>(y) * kSubpixel + kSubpixel / 2) +
                          t.c[e];
            const std::int64_t any = rowValue[e] + t.offMax[e], every = rowValue[e] + t.offMin[e];
            if (t.a[e] == 0) {
                if (any < 0) anyHi = anyLo - 1;
                if (every < 0) fullHi = fullLo - 1;
            } else if (t.a[e] > 0) {
                anyLo = std::max(anyLo, FloorToInt(bound(e, any)));
                fullLo = std::max(fullLo, CeilToInt(bound(e, every)) + 1);
            } else {
                anyHi = std::min(anyHi, CeilToInt(bound(e, any)));
                fullHi = std::min(fullHi, FloorToInt(bound(e, every)) - 1);
            }
        }
        if (anyLo > anyHi) continue;
        const float oy = PixelOffset(y, t.originY);
        RowPlanes row;
        row.q = RowPart(t.q, oy), row.u = RowPart(t.uq, oy), row.v = RowPart(t.vq, oy);
        row.d = RowPart(t.dq, oy);
        if constexpr (Shadowed)
            row.lx = RowPart(t.lx, oy), row.ly = RowPart(t.ly, oy), row.lw = RowPart(t.lw, oy);
        for (int x = anyLo; x <= anyHi; x += 4) {
            unsigned mask[4] = {0, 0, 0, 0};
            if (x >= fullLo && x + 3 <= fullHi) {
                mask[0] = mask[1] = mask[2] = mask[3] = kFull;
            } else {
                for (int lane = 0; lane < 4 && x + lane <= anyHi; ++lane) {
                    const int px = x + lane;
                    if (px >= fullLo && px <= fullHi) {
                        mask[lane] = kFull;
                        continue;
                    }
                    const std::int64_t e0 = rowValue[0] + step[0] * px,
                                       e1 = rowValue[1] + step[1] * px,
                                       e2 = rowValue[2] + step[2] * px;
                    unsigned m = 0;
                    for (int s = 0; s < S; ++s) {
                        const bool in = e0 + t.sampleOffset[0][s] >= 0 &&
                                        e1 + t.sampleOffset[1][s] >= 0 &&
                                        e2 + t.sampleOffset[2][s] >= 0;
                        m |= static_cast<unsigned>(in) << s;
                    }
                    mask[lane] = m;
                }
            }
            const unsigned fixed = FixedBits(fixedRow, x);
            for (int lane = 0; lane < 4; ++lane)
                if ((fixed >> lane) & 1u) mask[lane] = 0;
            if ((mask[0] | mask[1] | mask[2] | mask[3]) == 0) continue;

            const __m128 ox = _mm_sub_ps(_mm_add_ps(_mm_cvtepi32_ps(_mm_set1_epi32(x)), laneX),
                                         _mm_set1_ps(t.originX));
            const __m128 q = _mm_add_ps(_mm_set1_ps(row.q), _mm_mul_ps(_mm_set1_ps(t.q[1]), ox));
            alignas(16) float qs[4];
            _mm_store_ps(qs, q);
            __m128 sampleDepth[4];
            unsigned pass[4];
            for (int lane = 0; lane < 4; ++lane) {
                sampleDepth[lane] = _mm_add_ps(_mm_set1_ps(qs[lane]), sampleQ);
                pass[lane] = mask[lane];
                if (mask[lane] == 0) continue;
                const std::size_t at = static_cast<std::size_t>(x + lane) * S;
                if constexpr (K == Sink::Layer) {
                    continue;
                } else if constexpr (S == 4) {
                    pass[lane] &= static_cast<unsigned>(_mm_movemask_ps(
                        _mm_cmpgt_ps(sampleDepth[lane], _mm_loadu_ps(depthRow + at))));
                } else {
                    if (!(qs[lane] + t.sampleQ[0] > depthRow[at])) pass[lane] = 0;
                }
            }
            if ((pass[0] | pass[1] | pass[2] | pass[3]) == 0) continue;
            unsigned visible;
            alignas(16) std::uint32_t colours[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(colours),
                            Shade4<Textured, Shadowed>(t, k, row, ox, q, &visible));
            for (int lane = 0; lane < 4; ++lane) {
                if (pass[lane] == 0 || !((visible >> lane) & 1u)) continue;
                ++shaded;
                const std::size_t px = static_cast<std::size_t>(x + lane);
                SinkPixel<S, K>(colourRow + px * S, depthRow + px * S, pass[lane], colours[lane],
                                sampleDepth[lane], qs[lane] + t.sampleQ[0], layerTarget,
                                pixelBase + px);
            }
        }
    }
    if (stats != nullptr) stats->pixels += shaded;
}

template <int S, Sink K, typename RowSpan>
void Dispatch(const RasterTriangle& t, const RasterShading& shading, int yFrom, int yTo,
              RowSpan&& rowSpan, LayerTarget* layerTarget, RasterStats* stats) {
    Kernel k = MakeKernel(shading);
    SetLevel(&k, shading.texture, t.level);
    const bool textured = k.texels != nullptr;
    const bool shadowed = k.shadow != nullptr && t.shadowTest != 0;
    if (textured && shadowed)
        WalkRows<S, K, true, true>(t, k, yFrom, yTo, rowSpan, layerTarget, stats);
    else if (textured)
        WalkRows<S, K, true, false>(t, k, yFrom, yTo, rowSpan, layerTarget, stats);
    else if (shadowed)
        WalkRows<S, K, false, true>(t, k, yFrom, yTo, rowSpan, layerTarget, stats);
    else
        WalkRows<S, K, false, false>(t, k, yFrom, yTo, rowSpan, layerTarget, stats);
}

template <int S, Sink K>
void DrawBand(RasterBand* band, const RasterTriangle& t, const RasterShading& shading,
              RasterStats* stats) {
    const int yFrom = std::max(t.y0, band->y0), yTo = std::min(t.y1, band->y1);
    if (yFrom >= yTo) return;
    const std::size_t rowSamples = static_cast<std::size_t>(band->width) * S;
    const auto rowSpan = [band, rowSamples](int y, int* lo, int* hi, std::uint32_t** colour,
                                            float** depth, const std::uint64_t** fixed,
                                            std::size_t* pixelBase) {
        const int r = y - band->y0;
        *lo = band->rowLo != nullptr ? band->rowLo[r] : 0;
        *hi = band->rowHi != nullptr ? band->rowHi[r] : band->width;
        if (*lo >= *hi) return false;
        *colour = band->colour + static_cast<std::size_t>(r) * rowSamples;
        *depth = band->depth + static_cast<std::size_t>(r) * rowSamples;
        *fixed = band->fixed != nullptr
                     ? band->fixed + static_cast<std::size_t>(r) * band->fixedWords
                     : nullptr;
        *pixelBase = 0;
        return true;
    };
    Dispatch<S, K>(t, shading, yFrom, yTo, rowSpan, nullptr, stats);
}

} // namespace

std::size_t RasterSetup(const RasterVertex* vertices, std::size_t vertexCount,
                        const std::uint32_t* indices, std::size_t triangleCount,
                        const RasterSetupParams& params, std::vector<RasterTriangle>* out) {
    return SetupMesh(vertices, vertexCount, indices, triangleCount, false, params, out);
}

std::size_t RasterSetupFromLight(const RasterVertex* vertices, std::size_t vertexCount,
                                 const std::uint32_t* indices, std::size_t triangleCount,
                                 int mapSize, float nearW, float farW,
                                 std::vector<RasterTriangle>* out) {
    RasterSetupParams params;
    params.viewport = RasterRect{0, 0, mapSize, mapSize};
    params.nearW = nearW;
    params.farW = farW;
    params.samples = 1;
    params.bothFaces = true;
    return SetupMesh(vertices, vertexCount, indices, triangleCount, true, params, out);
}

void RasterDraw(RasterBand* band, const RasterTriangle& triangle, const RasterShading& shading,
                RasterStats* stats) {
    if (band->samples == 4) {
        if (shading.blend)
            DrawBand<4, Sink::Blend>(band, triangle, shading, stats);
        else
            DrawBand<4, Sink::Opaque>(band, triangle, shading, stats);
    } else {
        if (shading.blend)
            DrawBand<1, Sink::Blend>(band, triangle, shading, stats);
        else
            DrawBand<1, Sink::Opaque>(band, triangle, shading, stats);
    }
}

void RasterLayerResize(RasterLayer* layer, int width, int height, int samples) {
    layer->width = std::max(width, 1);
    layer->height = std::max(height, 1);
    layer->samples = samples == 4 ? 4 : 1;
    const std::size_t pixels = static_cast<std::size_t>(layer->width) * layer->height;
    layer->colour.assign(pixels * layer->samples, 0);
    layer->depth.assign(pixels * layer->samples, 0.0f);
    layer->covered.assign(pixels, 0);
    layer->solid.assign(pixels, 0);
    layer->resolved.assign(pixels, 0xFF000000u);
}

void RasterLayerClearRows(RasterLayer* layer, int y0, int y1) {
    y0 = std::max(y0, 0), y1 = std::min(y1, layer->height);
    if (y0 >= y1) return;
    const std::size_t from = static_cast<std::size_t>(y0) * layer->width;
    const std::size_t count = static_cast<std::size_t>(y1 - y0) * layer->width;
    std::fill_n(layer->covered.begin() + static_cast<std::ptrdiff_t>(from), count, 0);
    std::fill_n(layer->solid.begin() + static_cast<std::ptrdiff_t>(from), count, 0);
}

bool RasterLayerDraw(RasterLayer* layer, int y0, int y1, const RasterTriangle& triangle,
                     const RasterShading& shading, RasterStats* stats) {
    const int yFrom = std::max({triangle.y0, y0, 0}),
              yTo = std::min({triangle.y1, y1, layer->height});
    if (yFrom >= yTo) return true;
    LayerTarget target{layer};
    const int width = layer->width;
    const std::size_t rowSamples = static_cast<std::size_t>(width) * layer->samples;
    const auto rowSpan = [layer, width, rowSamples](int y, int* lo, int* hi, std::uint32_t** colour,
                                                    float** depth, const std::uint64_t** fixed,
                                                    std::size_t* pixelBase) {
        *lo = 0;
        *hi = width;
        *colour = layer->colour.data() + static_cast<std::size_t>(y) * rowSamples;
        *depth = layer->depth.data() + static_cast<std::size_t>(y) * rowSamples;
        *fixed = nullptr;
        *pixelBase = static_cast<std::size_t>(y) * width;
        return true;
    };
    if (layer->samples == 4)
        Dispatch<4, Sink::Layer>(triangle, shading, yFrom, yTo, rowSpan, &target, stats);
    else
        Dispatch<1, Sink::Layer>(triangle, shading, yFrom, yTo, rowSpan, &target, stats);
    return !target.doubled;
}

namespace {

inline std::uint32_t Resolve4(const std::uint32_t* c) {
    const std::uint32_t rb = (c[0] & 0x00FF00FFu) + (c[1] & 0x00FF00FFu) + (c[2] & 0x00FF00FFu) +
                             (c[3] & 0x00FF00FFu) + 0x00020002u;
    const std::uint32_t g = (c[0] & 0x0000FF00u) + (c[1] & 0x0000FF00u) + (c[2] & 0x0000FF00u) +
                            (c[3] & 0x0000FF00u) + 0x00000200u;
    return 0xFF000000u | ((rb >> 2) & 0x00FF00FFu) | ((g >> 2) & 0x0000FF00u);
}

} // namespace

void RasterLayerResolveRows(RasterLayer* layer, int y0, int y1) {
    y0 = std::max(y0, 0), y1 = std::min(y1, layer->height);
    const std::size_t S = static_cast<std::size_t>(layer->samples);
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < layer->width; ++x) {
            const std::size_t p = static_cast<std::size_t>(y) * layer->width + x;
            if (layer->solid[p] != (1u << S) - 1) continue;
            layer->resolved[p] =
                S == 4 ? Resolve4(&layer->colour[p * 4]) : layer->colour[p] | 0xFF000000u;
        }
}

void RasterLayerComposite(RasterBand* band, const RasterLayer& layer) {
    const int S = band->samples;
    for (int y = band->y0; y < band->y1; ++y) {
        const int r = y - band->y0;
        const int lo = band->rowLo != nullptr ? band->rowLo[r] : 0;
        const int hi = band->rowHi != nullptr ? band->rowHi[r] : band->width;
        const std::uint64_t* fixed =
            band->fixed != nullptr ? band->fixed + static_cast<std::size_t>(r) * band->fixedWords
                                   : nullptr;
        std::uint32_t* colourRow = band->colour + static_cast<std::size_t>(r) * band->width * S;
        const float* depthRow = band->depth + static_cast<std::size_t>(r) * band->width * S;
        const std::size_t layerRow = static_cast<std::size_t>(y) * layer.width;
        for (int x = lo; x < hi; ++x) {
            const std::size_t p = layerRow + x;
            const unsigned covered = layer.covered[p];
            if (covered == 0) continue;
            if (fixed != nullptr && ((fixed[x >> 6] >> (x & 63)) & 1u)) continue;
            std::uint32_t* out = colourRow + static_cast<std::size_t>(x) * S;
            const float* d = depthRow + static_cast<std::size_t>(x) * S;
            const std::uint32_t* src = &layer.colour[p * S];
            const float* srcDepth = &layer.depth[p * S];
            for (int s = 0; s < S; ++s) {
                if (!((covered >> s) & 1u) || !(srcDepth[s] > d[s])) continue;
                out[s] = (src[s] >> 24) == 255 ? src[s] : Over(src[s], out[s]);
            }
        }
    }
}

void RasterBandClear(RasterBand* band, std::uint32_t colour) {
    const std::size_t S = static_cast<std::size_t>(band->samples);
    const std::uint32_t value = colour | 0xFF000000u;
    for (int y = band->y0; y < band->y1; ++y) {
        const int r = y - band->y0;
        const int x0 = std::max(band->rowLo != nullptr ? band->rowLo[r] : 0, 0);
        const int x1 = std::min(band->rowHi != nullptr ? band->rowHi[r] : band->width, band->width);
        if (x0 >= x1) continue;
        const std::size_t row = static_cast<std::size_t>(r) * band->width;
        std::fill(band->colour + (row + x0) * S, band->colour + (row + x1) * S, value);
        std::fill(band->depth + (row + x0) * S, band->depth + (row + x1) * S, 0.0f);
    }
}

void RasterBandResolveRow(const RasterBand& band, int y, int x0, int x1, std::uint32_t* out) {
    const int r = y - band.y0;
    const std::uint64_t* fixed = band.fixed != nullptr
                                     ? band.fixed + static_cast<std::size_t>(r) * band.fixedWords
                                     : nullptr;
    const std::size_t S = static_cast<std::size_t>(band.samples);
    const std::uint32_t* c = band.colour + static_cast<std::size_t>(r) * band.width * S;
    for (int x = x0; x < x1; ++x) {
        if (fixed != nullptr && ((fixed[x >> 6] >> (x & 63)) & 1u)) continue;
        out[x] = S == 4 ? Resolve4(c + static_cast<std::size_t>(x) * 4) : c[x] | 0xFF000000u;
    }
}

void ShadowMapResize(ShadowMap* map, int size) {
    map->size = std::max(size, 0);
    const std::size_t count = static_cast<std::size_t>(map->size) * map->size;
    map->depth.assign(count, 0.0f);
    map->caster.assign(count, 0);
    map->occupied.assign((static_cast<std::size_t>(map->size) + 1) * (map->size + 1), 0);
    map->quads.assign(count, ShadowQuad{});
}

void ShadowMapClear(ShadowMap* map) {
    std::fill(map->depth.begin(), map->depth.end(), 0.0f);
    std::fill(map->caster.begin(), map->caster.end(), std::uint16_t{0});
}

void ShadowMapFinish(ShadowMap* map) {
    const int size = map->size;
    const std::size_t n = static_cast<std::size_t>(size) + 1;
    if (map->occupied.size() != n * n || map->quads.size() != map->depth.size()) return;
    for (int y = 0; y < size; ++y) {
        std::uint32_t run = 0;
        for (int x = 0; x < size; ++x) {
            run += map->depth[static_cast<std::size_t>(y) * size + x] > 0.0f ? 1u : 0u;
            map->occupied[(y + 1) * n + x + 1] = map->occupied[y * n + x + 1] + run;
        }
    }
    for (int y = 0; y + 1 < size; ++y)
        for (int x = 0; x + 1 < size; ++x) {
            const std::size_t at[4] = {static_cast<std::size_t>(y) * size + x,
                                       static_cast<std::size_t>(y) * size + x + 1,
                                       static_cast<std::size_t>(y + 1) * size + x,
                                       static_cast<std::size_t>(y + 1) * size + x + 1};
            ShadowQuad quad;
            int held = 0;
            bool same = true;
            float nearest = 1e30f;
            for (std::size_t i : at) {
                if (!(map->depth[i] > 0.0f)) continue;
                ++held;
                same = same && map->caster[i] == map->caster[at[0]];
                nearest = std::min(nearest, map->depth[i]);
            }
            if (held == 4 && same) {
                quad.kind = 1;
                quad.caster = map->caster[at[0]];
                quad.nearest = nearest;
            } else if (held > 0) {
                quad.kind = 2;
            }
            map->quads[at[0]] = quad;
        }
}

void ShadowDraw(ShadowMap* map, const RasterTriangle& t, const RasterTexture& texture,
                int casterIndex) {
    if (map->size <= 0) return;
    const std::uint16_t caster = static_cast<std::uint16_t>(casterIndex);
    Kernel k;
    SetLevel(&k, texture, 0);
    const bool alphaTest = k.texels != nullptr && texture.mips != nullptr && !texture.mips->opaque;
    const int yFrom = std::max(t.y0, 0), yTo = std::min(t.y1, map->size);
    const double lowest = t.x0 - 1, highest = t.x1;
    for (int y = yFrom; y < yTo; ++y) {
        int anyLo = t.x0, anyHi = t.x1 - 1;
        std::int64_t rowValue[3];
        for (int e = 0; e < 3; ++e) {
            rowValue[e] = t.a[e] * (kSubpixel / 2) +
                          t.b[e] * (static_cast<std::int64_t>(y) * kSubpixel + kSubpixel / 2) +
                          t.c[e];
            const std::int64_t any = rowValue[e] + t.offMax[e];
            if (t.a[e] == 0) {
                if (any < 0) anyHi = anyLo - 1;
            } else {
                const double b =
                    std::clamp(-static_cast<double>(any) * t.inverse[e], lowest, highest);
                if (t.a[e] > 0)
                    anyLo = std::max(anyLo, FloorToInt(b));
                else
                    anyHi = std::min(anyHi, CeilToInt(b));
            }
        }
        anyLo = std::max(anyLo, 0), anyHi = std::min(anyHi, map->size - 1);
        const float oy = PixelOffset(y, t.originY);
        for (int x = anyLo; x <= anyHi; ++x) {
            const std::int64_t e0 = rowValue[0] + t.a[0] * kSubpixel * x + t.sampleOffset[0][0],
                               e1 = rowValue[1] + t.a[1] * kSubpixel * x + t.sampleOffset[1][0],
                               e2 = rowValue[2] + t.a[2] * kSubpixel * x + t.sampleOffset[2][0];
            if (e0 < 0 || e1 < 0 || e2 < 0) continue;
            const float ox = PixelOffset(x, t.originX);
            const float depth = At(t.q, ox, oy);
            const std::size_t at = static_cast<std::size_t>(y) * map->size + x;
            if (!(depth > map->depth[at])) continue;
            if (alphaTest) {
                const float w = 1.0f / std::max(depth, kMinQ);
                float pu = At(t.uq, ox, oy) * w * k.scaleU - 128.0f;
                float pv = At(t.vq, ox, oy) * w * k.scaleV - 128.0f;
                pu = std::min(std::max(pu, 0.0f), k.lastU);
                pv = std::min(std::max(pv, 0.0f), k.lastV);
                // Nearest texel: the bilinear pair's nearer one.
                const int fu = static_cast<int>(pu), fv = static_cast<int>(pv);
                const int tx = (fu >> 8) + ((fu & 0xFF) >= 128 ? 1 : 0);
                const int ty = (fv >> 8) + ((fv & 0xFF) >= 128 ? 1 : 0);
                if ((k.texels[static_cast<std::ptrdiff_t>(ty) * k.stride + tx] >> 24) < 128)
                    continue;
            }
            map->depth[at] = depth;
            map->caster[at] = caster;
        }
    }
}
