// The rasterizer. See raster.h for the contract.
//
// The work of a triangle: clip in homogeneous space (only when an outcode
// says so), project and snap to 1/16 pixel, set up three integer edge
// functions and the attribute planes (RasterSetup, once per triangle); then,
// per band, walk its rows between the columns the edges allow, four pixels at
// a time: coverage (exact only where a pixel is partly covered), shading of
// the four pixels in SSE2 lanes, then each pixel's samples (Sink).
#include "raster.h"

#include "raster_kernels.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Subpixel steps per pixel: snapped coordinates are in 1/16 pixel, so a shift right by 4 turns one
// into its pixel (floored, negatives too), and areas come in 1/256 of a square pixel.
constexpr int kSubpixel = 16;
// The side planes sit at plus or minus four times w, so only vertices with |x/w| or |y/w| above 4
// are clipped on that plane; anything between the viewport and that band is left to the scissor.
// For example, x/w = 4 projects to x0 + 2.5 * width, two viewport widths past the right edge.
constexpr float kGuardBand = 4.0f;
// The four sample positions relative to the pixel centre, in 1/16 pixel: {-2, -6} lies 1/8 pixel
// left and 3/8 up. The same table feeds the edge offsets and the per-sample q offsets, so coverage
// and depth agree on where each sample is.
constexpr int kSampleOffsets4[4][2] = {{-2, -6}, {6, -2}, {-6, 2}, {2, 6}};
// Keeps 1/q finite where a partly covered pixel's centre lies outside its
// triangle and q extrapolates to nothing.
constexpr float kMinQ = 1e-20f;

// ---------------------------------------------------------------------------
// Clipping

// A vertex while clipping: position (x, y, w) and up to six attributes,
// all interpolated linearly in clip space.
constexpr int kClipFloats = 9;
// Slot layout, as GatherTriangle fills it: f[0..2] position x, y, w; f[3], f[4] u and v; f[5]
// diffuse; f[6..8] light-space x, y, w. From the light the light position takes slots 0 to 2 and
// slots 5 to 8 are zero.
struct ClipVertex {
    float f[kClipFloats];
};
// Clipping a convex polygon against one plane adds at most one vertex, so three vertices and six
// planes give at most nine.
constexpr int kMaxPolygon = 3 + 6;

// One bit per plane, from near up to top; the loops in Outcode and ClipPolygon walk the planes by
// shifting from kClipNear to kClipTop.
enum : unsigned {
    kClipNear = 1u << 0,
    kClipFar = 1u << 1,
    kClipLeft = 1u << 2,
    kClipRight = 1u << 3,
    kClipBottom = 1u << 4,
    kClipTop = 1u << 5,
};

// The w range kept: near and far are planes on w alone, not on z.
struct ClipPlanes {
    float nearW;
    float farW;
};

// Signed distance to one plane, non-negative inside. For w = 1, x = 3: left gives 3 + 4 = 7 and
// right gives 4 - 3 = 1, both inside; x = 5 would give -1 on the right, outside.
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

// Sets a bit for each plane the vertex is outside. The test is written as not (d >= 0), so a NaN
// distance counts as outside every plane.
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
    // Each plane's output goes into scratch and is copied back, so the polygon always holds the
    // last plane's result; a plane not in the mask is skipped and costs nothing.
    ClipVertex scratch[kMaxPolygon];
    // The loop stops early once a plane leaves no vertex at all.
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
            // The bound on out keeps the scratch array from overflowing; for a convex input it is
            // not reached, since each plane adds at most one vertex.
            if (aIn != bIn && out < kMaxPolygon) {
                const ClipVertex& inside = aIn ? a : b;
                const ClipVertex& outside = aIn ? b : a;
                const float dIn = aIn ? da : db, dOut = aIn ? db : da;
                // dIn is >= 0 and dOut < 0, so t lies in [0, 1) and the new vertex lies on the
                // segment, at the inside end when t is 0.
                const float t = dIn / (dIn - dOut);
                ClipVertex& v = scratch[out++];
                for (int k = 0; k < kClipFloats; ++k)
                    v.f[k] = inside.f[k] + (outside.f[k] - inside.f[k]) * t;
            }
        }
        count = out;
        // Copies the clipped polygon back so that the next plane reads it in place.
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

// A linear function over the screen: its value f0 at vertex 0 and its change per pixel along x and
// y.
struct Plane {
    float f0 = 0, dx = 0, dy = 0;
};

// Plane through three values at the snapped vertices (relative to vertex 0).
Plane MakePlane(const double ex[3], const double ey[3], double inverseDet, float f0, float f1,
                float f2) {
    // Solves f0 + dx * ex[i] + dy * ey[i] = fi for i = 1, 2 by Cramer's rule, inverseDet being one
    // over the determinant of the two edge vectors. The differences are taken in double so that
    // nearly equal values keep their gradient.
    const double d1 = static_cast<double>(f1) - f0, d2 = static_cast<double>(f2) - f0;
    Plane p;
    p.f0 = f0;
    p.dx = static_cast<float>((d1 * ey[2] - d2 * ey[1]) * inverseDet);
    p.dy = static_cast<float>((d2 * ex[1] - d1 * ex[2]) * inverseDet);
    return p;
}

// Flattens a plane into the triangle's array layout: value, x gradient, y gradient.
void Store(const Plane& p, float out[3]) {
    out[0] = p.f0, out[1] = p.dx, out[2] = p.dy;
}

// The plane's value at a pixel centre, as every path computes it.
inline float RowPart(const float p[3], float oy) {
    // The part that is the same along a row. Every caller builds a value as RowPart plus the x
    // term, in this order, so each path gets the same float bits for the same pixel.
    return p[0] + p[2] * oy;
}
// Value at a pixel offset relative to the triangle's origin (vertex 0).
inline float At(const float p[3], float ox, float oy) {
    return RowPart(p, oy) + p[1] * ox;
}
// Offset of a pixel's centre from the origin: pixel 10 with origin 9.25 gives 10.5 - 9.25 = 1.25.
inline float PixelOffset(int coordinate, float origin) {
    return (static_cast<float>(coordinate) + 0.5f) - origin;
}

// floor and ceil for values well inside the int range. std::floor is a call
// into the C library on baseline x86-64 (no SSE4.1); these are not.
inline int FloorToInt(double t) {
    // Truncation goes toward zero, so a negative value that is not whole needs one less: -1.5
    // truncates to -1, is below it, and becomes -2; 2.0 stays 2.
    const int i = static_cast<int>(t);
    return t < static_cast<double>(i) ? i - 1 : i;
}
inline int CeilToInt(double t) {
    // The mirror case: 1.2 truncates to 1 and becomes 2; -1.5 truncates to -1, which is already
    // its ceiling.
    const int i = static_cast<int>(t);
    return t > static_cast<double>(i) ? i + 1 : i;
}
inline int FloorToInt(float t) {
    // Same as the double version, for float inputs.
    const int i = static_cast<int>(t);
    return t < static_cast<float>(i) ? i - 1 : i;
}

// Projects a clipped polygon to the viewport and snaps it. Returns false if a
// coordinate is not finite (which clipping should already have prevented).
bool Project(const ClipVertex* polygon, int count, RasterRect viewport, ScreenVertex* out) {
    // Width and height of the target rectangle in pixels, as doubles so the projection is done in
    // double.
    const double width = viewport.x1 - viewport.x0, height = viewport.y1 - viewport.y0;
    for (int i = 0; i < count; ++i) {
        const double w = polygon[i].f[2];
        const double invW = 1.0 / w;
        // Maps x/w from [-1, 1] onto [x0, x1] and flips y, so y/w = 1 lands on the top row y0.
        // With x0 = 0, width 640 and x/w = 0.5: (0.25 + 0.5) * 640 = 480.
        const double sx = viewport.x0 + (polygon[i].f[0] * invW * 0.5 + 0.5) * width;
        const double sy = viewport.y0 + (0.5 - polygon[i].f[1] * invW * 0.5) * height;
        // w near zero or huge coordinates give inf or NaN here; the caller then drops the triangle
        // or vertex.
        if (!std::isfinite(sx) || !std::isfinite(sy)) return false;
        // Rounds to the nearest 1/16 pixel: sx = 10.03 gives 160.48 + 0.5, floored to 160.
        out[i].x = static_cast<std::int64_t>(std::floor(sx * kSubpixel + 0.5));
        out[i].y = static_cast<std::int64_t>(std::floor(sy * kSubpixel + 0.5));
        // q = 1/w is kept per vertex; attributes are later interpolated as attribute * q and
        // divided by the interpolated q, which is perspective correct.
        out[i].q = static_cast<float>(invW);
        out[i].clip = &polygon[i];
    }
    return true;
}

// Mip level: the level whose texels are at most twice as small as a pixel
// (floor of log2 of the texel footprint), measured at the triangle's centroid
// along the screen axis where the texture shrinks most.
std::uint8_t MipLevel(const RasterTriangle& t, const TextureMips& mips, double cx, double cy) {
    // With one level or none there is nothing to choose.
    if (mips.levels.size() <= 1) return 0;
    // q at the centroid; cx and cy are relative to vertex 0, like the planes.
    const double q = t.q[0] + t.q[1] * cx + t.q[2] * cy;
    // A q that is not positive (behind the eye or NaN) gives no usable derivative, so level 0.
    if (!(q > 0.0)) return 0;
    const double u = t.uq[0] + t.uq[1] * cx + t.uq[2] * cy;
    const double v = t.vq[0] + t.vq[1] * cx + t.vq[2] * cy;
    const double qq = q * q;
    // Derivatives of u = uq / q by the quotient rule, scaled from texture units to texels of level
    // 0.
    const double dudx = (t.uq[1] * q - u * t.q[1]) / qq * mips.width;
    const double dvdx = (t.vq[1] * q - v * t.q[1]) / qq * mips.height;
    const double dudy = (t.uq[2] * q - u * t.q[2]) / qq * mips.width;
    const double dvdy = (t.vq[2] * q - v * t.q[2]) / qq * mips.height;
    // The squared footprint along whichever screen axis shrinks the texture more.
    const double rho2 = std::max(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy);
    // Non-finite derivatives fall back to the sharpest level.
    if (!std::isfinite(rho2)) return 0;
    std::uint8_t level = 0;
    double next = 4.0;
    // Each level halves the texels per axis, so the squared footprint threshold grows by 4 per
    // level. For rho2 = 20: 20 >= 4 gives level 1, 20 >= 16 gives level 2, 20 < 64 stops; that is
    // floor(log2(sqrt(20))) = 2. The loop never passes the last level.
    while (level + 1u < mips.levels.size() && rho2 >= next) {
        ++level;
        next *= 4.0;
    }
    return level;
}

// Texel coordinate in the shadow map of a light-space point (x, y) / w.
inline float ShadowTexelX(float sx, float size) {
    // Light-space x/w from [-1, 1] to texel coordinates with texel centres on integers: -1 gives
    // -0.5 and 1 gives size - 0.5.
    return (sx * 0.5f + 0.5f) * size - 0.5f;
}
inline float ShadowTexelY(float sy, float size) {
    // The y axis is flipped the same way as the screen projection, so +1 is the map's top row.
    return (0.5f - sy * 0.5f) * size - 0.5f;
}

// Whether any pixel of the triangle can find a caster in the map: the light
// planes are projective over the screen, so where lw stays positive over the
// pixel bounds, their image is the convex hull of the corners' images, and a
// map region without any caster there shades nothing darker.
bool NeedsShadowTest(const RasterTriangle& t, const ShadowMap& map) {
    // No map, or no occupancy table built by ShadowMapFinish, means nothing can darken this
    // triangle.
    if (map.size <= 0 || map.occupied.empty()) return false;
    const float size = static_cast<float>(map.size);
    float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f;
    // The corner pixels of the triangle's clipped pixel box; x1 and y1 are exclusive, hence the
    // -1.
    const int xs[2] = {t.x0, t.x1 - 1}, ys[2] = {t.y0, t.y1 - 1};
    for (int cy : ys)
        for (int cx : xs) {
            const float ox = PixelOffset(cx, t.originX), oy = PixelOffset(cy, t.originY);
            const float lw = At(t.lw, ox, oy);
            // Where lw is not positive at a corner, the hull argument does not hold, so the test
            // is kept to be sure; a non-finite texel position below is treated the same way.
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
    // Clamping keeps FloorToInt well inside the int range even when a corner projects far off the
    // map.
    minX = std::clamp(minX, lo, hi), maxX = std::clamp(maxX, lo, hi);
    minY = std::clamp(minY, lo, hi), maxY = std::clamp(maxY, lo, hi);
    // The texel rectangle spanned by the corners, widened by the margin, is asked of the occupancy
    // data; a triangle whose region holds no caster gets shadowTest 0 and skips the map.
    return ShadowMapHoldsCaster(map, FloorToInt(minX) - 2, FloorToInt(minY) - 2,
                                FloorToInt(maxX) + 3, FloorToInt(maxY) + 3);
}

// Returns false when the triangle covers no area or no pixel of the scissor,
// or is a back face that is not wanted.
bool SetupTriangle(ScreenVertex v[3], const RasterSetupParams& params, int attributes,
                   RasterTriangle* t) {
    // Twice the signed area in 1/256 of a square pixel (the cross product of two edges in 1/16
    // pixel units).
    std::int64_t area =
        (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
    // Degenerate triangles, including those collapsed by snapping, cover nothing.
    if (area == 0) return false;
    // Screen y points down, so a triangle counter-clockwise in the world has a
    // negative area here. Make every triangle positive for the edge tests.
    if (!params.bothFaces && (area < 0) != params.frontIsCounterClockwise) return false;
    // Swapping vertices 1 and 2 flips the winding so that every edge function is positive inside;
    // vertex 0, the planes' origin, stays where it is.
    if (area < 0) {
        std::swap(v[1], v[2]);
        area = -area;
    }
    const RasterRect& scissor = params.viewport;
    const std::int64_t minX = std::min({v[0].x, v[1].x, v[2].x}),
                       maxX = std::max({v[0].x, v[1].x, v[2].x});
    const std::int64_t minY = std::min({v[0].y, v[1].y, v[2].y}),
                       maxY = std::max({v[0].y, v[1].y, v[2].y});
    // Pixel box of the snapped vertices, one pixel wider on the low side and two on the high side
    // (x1 and y1 exclusive), then cut to the scissor.
    t->x0 = static_cast<int>(std::max<std::int64_t>(scissor.x0, (minX >> 4) - 1));
    t->x1 = static_cast<int>(std::min<std::int64_t>(scissor.x1, (maxX >> 4) + 2));
    t->y0 = static_cast<int>(std::max<std::int64_t>(scissor.y0, (minY >> 4) - 1));
    t->y1 = static_cast<int>(std::min<std::int64_t>(scissor.y1, (maxY >> 4) + 2));
    // A box left empty by the scissor means no pixel to draw.
    if (t->x0 >= t->x1 || t->y0 >= t->y1) return false;

    // Any sample count other than 4 is drawn as one sample at the pixel centre.
    const int samples = params.samples == 4 ? 4 : 1;
    for (int e = 0; e < 3; ++e) {
        const ScreenVertex& p = v[e];
        const ScreenVertex& q = v[(e + 1) % 3];
        // Edge e runs from vertex e to the next. With E(r) = a * r.x + b * r.y + c, E is the cross
        // product of (q - p) and (r - p): zero on the edge and, after the swap above, positive on
        // the side of the third vertex.
        t->a[e] = p.y - q.y;
        t->b[e] = q.x - p.x;
        t->c[e] = -(t->a[e] * p.x + t->b[e] * p.y);
        // Top-left rule: samples exactly on a right or bottom edge belong to
        // the neighbour, so they need a strictly positive value here.
        const bool topLeft = t->a[e] > 0 || (t->a[e] == 0 && t->b[e] > 0);
        // A bias of -1 turns an exact zero into a negative value, so a sample on a right or bottom
        // edge fails the >= 0 test and is drawn only by the neighbour that shares the edge.
        const std::int64_t bias = topLeft ? 0 : -1;
        for (int k = 0; k < 4; ++k) {
            const int ox = samples == 4 ? kSampleOffsets4[k][0] : 0;
            const int oy = samples == 4 ? kSampleOffsets4[k][1] : 0;
            // The change of the edge function from the pixel centre to sample k, bias included;
            // with one sample all four entries are just the bias.
            t->sampleOffset[e][k] = t->a[e] * ox + t->b[e] * oy + bias;
        }
        // The least and greatest offsets over the samples used; the row walks use offMax to find
        // columns where at least one sample may be inside.
        t->offMin[e] = t->offMax[e] = t->sampleOffset[e][0];
        for (int k = 1; k < samples; ++k) {
            t->offMin[e] = std::min(t->offMin[e], t->sampleOffset[e][k]);
            t->offMax[e] = std::max(t->offMax[e], t->sampleOffset[e][k]);
        }
        // Converts an edge value into a count of pixel columns: each column changes E by a * 16.
        // Horizontal edges (a = 0) do not change along a row and get 0.
        t->inverse[e] = t->a[e] != 0 ? 1.0 / (static_cast<double>(t->a[e]) * kSubpixel) : 0.0;
    }
    // The planes are measured from vertex 0 in pixels, which keeps the float offsets small and
    // precise over large screens.
    t->originX = static_cast<float>(static_cast<double>(v[0].x) / kSubpixel);
    t->originY = static_cast<float>(static_cast<double>(v[0].y) / kSubpixel);

    // Vertex positions relative to vertex 0, in pixels; ex[0] and ey[0] are 0.
    double ex[3], ey[3];
    for (int i = 0; i < 3; ++i) {
        ex[i] = static_cast<double>(v[i].x - v[0].x) / kSubpixel;
        ey[i] = static_cast<double>(v[i].y - v[0].y) / kSubpixel;
    }
    // The determinant is the area divided by 256, never zero since zero areas were rejected.
    const double inverseDet = 1.0 / (ex[1] * ey[2] - ex[2] * ey[1]);
    // Attributes are interpolated premultiplied by q; dividing by the interpolated q recovers them
    // with perspective.
    const auto plane = [&](int slot) {
        return MakePlane(ex, ey, inverseDet, v[0].clip->f[slot] * v[0].q,
                         v[1].clip->f[slot] * v[1].q, v[2].clip->f[slot] * v[2].q);
    };
    Store(MakePlane(ex, ey, inverseDet, v[0].q, v[1].q, v[2].q), t->q);
    Store(plane(3), t->uq);
    Store(plane(4), t->vq);
    // The diffuse plane exists only with the eye's nine floats; the light pass has five and gets a
    // zero plane below.
    if (attributes > 5) Store(plane(5), t->dq);
    // Light-space planes only from the eye and only when asked for; otherwise they are zeroed, and
    // the shadow test below is not enabled.
    if (attributes > 6 && params.lightPlanes) {
        Store(plane(6), t->lx);
        Store(plane(7), t->ly);
        Store(plane(8), t->lw);
    } else {
        for (float* p : {t->lx, t->ly, t->lw})
            p[0] = p[1] = p[2] = 0.0f;
    }
    if (attributes <= 5) t->dq[0] = t->dq[1] = t->dq[2] = 0.0f;
    // q's change from the pixel centre to each sample; with one sample every entry is 0.
    for (int k = 0; k < 4; ++k) {
        const float ox =
            samples == 4 ? static_cast<float>(kSampleOffsets4[k][0]) / kSubpixel : 0.0f;
        const float oy =
            samples == 4 ? static_cast<float>(kSampleOffsets4[k][1]) / kSubpixel : 0.0f;
        t->sampleQ[k] = t->q[1] * ox + t->q[2] * oy;
    }
    // The largest q of the three vertices: the nearest point, since q = 1/w grows toward the eye.
    t->qMax = std::max({v[0].q, v[1].q, v[2].q});

    // What drawing it may cost: its pixels, bounded by its box, at least 16.
    const std::int64_t boxPixels = static_cast<std::int64_t>(t->x1 - t->x0) * (t->y1 - t->y0);
    const std::int64_t areaPixels =
        area / (2 * kSubpixel * kSubpixel) + (t->x1 - t->x0) + (t->y1 - t->y0) + 1;
    const std::int64_t pixels = std::max<std::int64_t>(std::min(boxPixels, areaPixels), 16);
    // Capped to fit a signed 31-bit value.
    t->cost = static_cast<std::uint32_t>(std::min<std::int64_t>(pixels * samples, 0x7FFFFFFF));

    // The centroid relative to vertex 0, where the mip level is measured.
    const double cx = (ex[1] + ex[2]) / 3.0, cy = (ey[1] + ey[2]) / 3.0;
    t->level = params.texture != nullptr ? MipLevel(*t, *params.texture, cx, cy) : 0;
    // Only a triangle that can find a caster pays for the shadow lookup while drawing.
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
        // An index past the vertex array rejects the triangle before anything is read.
        if (index[k] >= vertexCount) return false;
        const RasterVertex& r = vertices[index[k]];
        out[k] =
            fromLight
                ? ClipVertex{{r.lightX, r.lightY, r.lightW, r.u, r.v, 0, 0, 0, 0}}
                : ClipVertex{{r.x, r.y, r.w, r.u, r.v, r.diffuse, r.lightX, r.lightY, r.lightW}};
        // Any non-finite input value, even in an attribute, rejects the vertex.
        for (float value : out[k].f)
            if (!std::isfinite(value)) return false;
    }
    return true;
}

// A vertex as every triangle that uses it sees it: its clip-space values, its
// outcode, and (when inside every plane) its projection.
struct PreparedVertex {
    // The vertex's floats in the same layout as for clipping; screen is filled only when the
    // outcode is 0.
    ClipVertex clip;
    ScreenVertex screen;
    unsigned outcode = 0;
    // False for a non-finite input or a projection that came out non-finite.
    bool usable = false; // finite
};

std::size_t SetupMesh(const RasterVertex* vertices, std::size_t vertexCount,
                      const std::uint32_t* indices, std::size_t triangleCount, bool fromLight,
                      const RasterSetupParams& params, std::vector<RasterTriangle>* out) {
    // Near and far bounds for this pass, shared by every vertex and triangle.
    const ClipPlanes planes{params.nearW, params.farW};
    // The float count per vertex: five from the light, nine from the eye; SetupTriangle uses it to
    // decide which planes exist.
    const int attributes = fromLight ? 5 : 9;
    // Each vertex is gathered, tested and projected once, however many
    // triangles share it (the projection of a vertex is the same bits
    // whichever polygon it is projected in).
    thread_local std::vector<PreparedVertex> prepared;
    prepared.resize(vertexCount);
    for (std::size_t i = 0; i < vertexCount; ++i) {
        PreparedVertex& p = prepared[i];
        const std::uint32_t index = static_cast<std::uint32_t>(i);
        ClipVertex one[3];
        const std::uint32_t same[3] = {index, index, index};
        // A one-vertex "triangle" gathers and checks a single vertex with the same rules as a
        // whole one.
        p.usable = GatherTriangle(vertices, vertexCount, same, fromLight, one);
        if (!p.usable) continue;
        p.clip = one[0];
        p.outcode = Outcode(p.clip, planes);
        // Projecting here, once per vertex, is what lets triangles that share a fully inside
        // vertex get the same snapped position.
        if (p.outcode == 0 && !Project(&p.clip, 1, params.viewport, &p.screen)) p.usable = false;
    }
    for (std::size_t i = 0; i < triangleCount; ++i) {
        const std::uint32_t* index = indices + i * 3;
        // Triangles naming a missing vertex are skipped, not clamped.
        if (index[0] >= vertexCount || index[1] >= vertexCount || index[2] >= vertexCount) continue;
        const PreparedVertex* v[3] = {&prepared[index[0]], &prepared[index[1]],
                                      &prepared[index[2]]};
        if (!v[0]->usable || !v[1]->usable || !v[2]->usable) continue;
        const unsigned c0 = v[0]->outcode, c1 = v[1]->outcode, c2 = v[2]->outcode;
        // All three vertices outside the same plane: the triangle is wholly outside.
        if ((c0 & c1 & c2) != 0) continue;
        // All three inside every plane: no clipping, and the projections made above are used as
        // they are.
        if ((c0 | c1 | c2) == 0) {
            ScreenVertex tri[3] = {v[0]->screen, v[1]->screen, v[2]->screen};
            for (int k = 0; k < 3; ++k)
                tri[k].clip = &v[k]->clip;
            RasterTriangle t;
            if (SetupTriangle(tri, params, attributes, &t)) out->push_back(t);
            continue;
        }
        // Clips only against the planes some vertex is outside of.
        ClipVertex polygon[kMaxPolygon] = {v[0]->clip, v[1]->clip, v[2]->clip};
        const int count = ClipPolygon(polygon, 3, c0 | c1 | c2, planes);
        // A polygon clipped to fewer than three vertices has no area.
        if (count < 3) continue;
        ScreenVertex screen[kMaxPolygon];
        if (!Project(polygon, count, params.viewport, screen)) continue;
        // Fans the clipped convex polygon from its first vertex: n vertices give n - 2 triangles.
        for (int k = 1; k + 1 < count; ++k) {
            ScreenVertex tri[3] = {screen[0], screen[k], screen[k + 1]};
            RasterTriangle t;
            if (SetupTriangle(tri, params, attributes, &t)) out->push_back(t);
        }
    }
    // Returns the number of input triangles, not how many were appended.
    return triangleCount;
}

// ---------------------------------------------------------------------------
// Drawing: the inner loop is raster_kernels.inl, for SSE2 or AVX2.

// Premultiplied "over" with exact rounding of the destination's share, four
// samples at a time (the kernels' lanes compute the same). A source of alpha
// 255 comes out as itself.
inline __m128i Over4(__m128i src, __m128i dst) {
    // Premultiplied "over" for four pixels: red and blue share one pass and green and alpha
    // another, each in 16-bit halves. inv is 255 minus the source alpha; the destination share is
    // x * inv rounded by (x + 128 + ((x + 128) >> 8)) >> 8, which equals x * inv / 255 rounded;
    // 200 * 128 gives 100.
    const __m128i mask = _mm_set1_epi32(0x00FF00FF);
    const __m128i inv = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(src, 24));
    // inv in both 16-bit halves, so one multiply scales two channels.
    const __m128i inv2 = _mm_or_si128(inv, _mm_slli_epi32(inv, 16));
    const __m128i bias = _mm_set1_epi32(0x00800080);
    __m128i rb = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(dst, mask), inv2), bias);
    rb = _mm_srli_epi16(_mm_add_epi16(rb, _mm_srli_epi16(rb, 8)), 8);
    __m128i ga =
        _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi32(dst, 8), mask), inv2), bias);
    ga = _mm_srli_epi16(_mm_add_epi16(ga, _mm_srli_epi16(ga, 8)), 8);
    const __m128i outRb = _mm_add_epi32(_mm_and_si128(src, mask), rb);
    // Green is added back alone; the destination's alpha is dropped and the result's alpha is set
    // to 255.
    const __m128i outG = _mm_add_epi32(_mm_and_si128(_mm_srli_epi32(src, 8), _mm_set1_epi32(0xFF)),
                                       _mm_and_si128(ga, _mm_set1_epi32(0xFF)));
    return _mm_or_si128(_mm_or_si128(outRb, _mm_slli_epi32(outG, 8)),
                        _mm_set1_epi32(static_cast<int>(0xFF000000u)));
}

// The widest kernels the processor has (and the caller allows); the same bits
// whichever.
const RasterKernels* WidestKernels(int lanes) {
    // lanes caps the width: 16 allows AVX-512 (with its byte, word and dword extensions), 8 allows
    // AVX2, and SSE2 is the floor.
    if (lanes >= 16 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq"))
        return &kRasterKernelsAvx512;
    if (lanes >= 8 && __builtin_cpu_supports("avx2")) return &kRasterKernelsAvx2;
    return &kRasterKernelsSse2;
}

// Chosen once, at first use, as the widest available; the reference lets RasterSelectKernels
// replace it later.
const RasterKernels*& Kernels() {
    static const RasterKernels* kernels = WidestKernels(16);
    return kernels;
}

// The shading half of a job: one draw's constants and the triangle's level.
void Prepare(RasterKernelJob* job, const RasterTriangle& t, const RasterShading& shading) {
    job->triangle = &t;
    // Ambient in 1/256 units, clamped to 0..256; the direct share is what remains.
    job->ambient = std::clamp(shading.ambient, 0, 256);
    job->direct = 256 - job->ambient;
    for (int c = 0; c < 3; ++c) {
        // Widens 0..255 to 0..256 so full intensity is exactly 256: 255 gives 256, 127 stays 127,
        // 128 gives 129.
        job->lit[c] = shading.lightColour[c] + (shading.lightColour[c] >> 7); // 0..256
        job->dark[c] = shading.shadowColour[c] + (shading.shadowColour[c] >> 7);
    }
    const ShadowMap* map = shading.shadow;
    // The map is used only once ShadowMapFinish has built its footprint data.
    job->shadow = map != nullptr && map->size > 0 && !map->quadKindCaster.empty() ? map : nullptr;
    job->shadowBias = shading.shadowBias;
    job->casterIndex = shading.casterIndex;
    const TextureMips* mips = shading.texture.mips;
    job->texels = nullptr;
    if (mips != nullptr && !mips->levels.empty()) {
        // The triangle's level, clamped to the levels the texture has.
        const TextureLevel& l =
            mips->levels[std::min<std::size_t>(t.level, mips->levels.size() - 1)];
        job->texels = mips->texels.data() + l.offset;
        job->stride = l.stride;
        // Texture coordinates are handled in 1/256 texel; lastU and lastV are the last texel's
        // position in the same units, used to clamp.
        job->scaleU = static_cast<float>(l.width * 256);
        job->scaleV = static_cast<float>(l.height * 256);
        job->lastU = static_cast<float>((l.width - 1) * 256);
        job->lastV = static_cast<float>((l.height - 1) * 256);
    }
}

} // namespace

// The eye pass: clip positions and all nine floats per vertex.
std::size_t RasterSetup(const RasterVertex* vertices, std::size_t vertexCount,
                        const std::uint32_t* indices, std::size_t triangleCount,
                        const RasterSetupParams& params, std::vector<RasterTriangle>* out) {
    return SetupMesh(vertices, vertexCount, indices, triangleCount, false, params, out);
}

// The light pass: a square map viewport, one sample per texel, and no culling, so both faces cast.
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
    RasterKernelJob job;
    // Only the rows both the triangle and the band cover; none means no work.
    job.yFrom = std::max(triangle.y0, band->y0);
    job.yTo = std::min(triangle.y1, band->y1);
    if (job.yFrom >= job.yTo) return;
    Prepare(&job, triangle, shading);
    job.samples = band->samples;
    // Sink 0 for an opaque draw, 1 for a blended one; RasterLayerDraw uses 2.
    job.sink = shading.blend ? 1 : 0;
    job.colour = band->colour;
    job.depth = band->depth;
    // The band's rows start at y0, so the kernel places rows relative to it.
    job.rowOrigin = band->y0;
    job.rowPixels = static_cast<std::size_t>(band->width);
    job.rowLo = band->rowLo;
    job.rowHi = band->rowHi;
    job.lo = 0;
    job.hi = band->width;
    job.fixed = band->fixed;
    job.fixedWords = band->fixedWords;
    Kernels()->draw(&job);
    // Stats are optional; with them, the shaded pixels are added to the running total.
    if (stats != nullptr) stats->pixels += job.pixels;
}

int RasterSelectKernels(int lanes) {
    // Returns the lane count of the kernels actually chosen, which may be less than asked if the
    // processor lacks them.
    Kernels() = WidestKernels(lanes);
    return Kernels() == &kRasterKernelsAvx512 ? 16 : Kernels() == &kRasterKernelsAvx2 ? 8 : 4;
}

void RasterLayerResize(RasterLayer* layer, int width, int height, int samples) {
    // Zero or negative sizes become 1, so the arrays are never empty.
    layer->width = std::max(width, 1);
    layer->height = std::max(height, 1);
    layer->samples = samples == 4 ? 4 : 1;
    // Bit words per row: enough for width pixels with one word to spare.
    layer->words = layer->width / 64 + 2;
    const std::size_t pixels = static_cast<std::size_t>(layer->width) * layer->height;
    // Sample arrays are padded by kRasterPadPixels pixels; the per-pixel masks get the same
    // padding.
    const std::size_t padded = (pixels + kRasterPadPixels) * layer->samples;
    layer->colour.assign(padded, 0);
    layer->depth.assign(padded, 0.0f);
    layer->covered.assign(pixels + kRasterPadPixels, 0);
    layer->solid.assign(pixels + kRasterPadPixels, 0);
    // The resolved colours start as opaque black.
    layer->resolved.assign(pixels, 0xFF000000u);
    const std::size_t bits = static_cast<std::size_t>(layer->words) * layer->height;
    layer->solidBits.assign(bits, 0);
    layer->mixedBits.assign(bits, 0);
    layer->openLo.assign(static_cast<std::size_t>(layer->height), 0);
    layer->openHi.assign(static_cast<std::size_t>(layer->height), 0);
    layer->leastSolidDepth.assign(static_cast<std::size_t>(layer->height), 0.0f);
}

void RasterLayerClearRows(RasterLayer* layer, int y0, int y1) {
    // Rows are clamped to the layer; an empty range does nothing.
    y0 = std::max(y0, 0), y1 = std::min(y1, layer->height);
    if (y0 >= y1) return;
    const std::size_t from = static_cast<std::size_t>(y0) * layer->width;
    const std::size_t count = static_cast<std::size_t>(y1 - y0) * layer->width;
    // Only the coverage and solid masks are cleared; colour and depth are left as they are.
    std::fill_n(layer->covered.begin() + static_cast<std::ptrdiff_t>(from), count, 0);
    std::fill_n(layer->solid.begin() + static_cast<std::ptrdiff_t>(from), count, 0);
}

// Draws one triangle into the layer store, rows clamped to y0..y1 and the layer. Returns false
// when the kernel reports a sample covered twice in the store.
bool RasterLayerDraw(RasterLayer* layer, int y0, int y1, const RasterTriangle& triangle,
                     const RasterShading& shading, RasterStats* stats) {
    RasterKernelJob job;
    job.yFrom = std::max({triangle.y0, y0, 0});
    job.yTo = std::min({triangle.y1, y1, layer->height});
    if (job.yFrom >= job.yTo) return true;
    Prepare(&job, triangle, shading);
    job.samples = layer->samples;
    job.sink = 2;
    job.colour = layer->colour.data();
    job.depth = layer->depth.data();
    job.rowOrigin = 0;
    job.rowPixels = static_cast<std::size_t>(layer->width);
    job.lo = 0;
    job.hi = layer->width;
    job.covered = layer->covered.data();
    job.solid = layer->solid.data();
    Kernels()->draw(&job);
    if (stats != nullptr) stats->pixels += job.pixels;
    return !job.doubled;
}

// Derives per-row data from the store's masks: which pixels are solid in every sample, which are
// only partly so, the resolved colour of the solid ones, and the span compositing still has to
// visit.
void RasterLayerFinishRows(RasterLayer* layer, int y0, int y1) {
    y0 = std::max(y0, 0), y1 = std::min(y1, layer->height);
    const int S = layer->samples, width = layer->width;
    // The mask of all samples: 0xF with four, 1 with one.
    const std::uint8_t full = static_cast<std::uint8_t>((1u << S) - 1);
    for (int y = y0; y < y1; ++y) {
        const std::size_t base = static_cast<std::size_t>(y) * width;
        const std::uint8_t* solid = layer->solid.data() + base;
        const std::uint8_t* covered = layer->covered.data() + base;
        std::uint64_t* solidBits =
            layer->solidBits.data() + static_cast<std::size_t>(y) * layer->words;
        std::uint64_t* mixedBits =
            layer->mixedBits.data() + static_cast<std::size_t>(y) * layer->words;
        std::fill_n(solidBits, layer->words, 0);
        std::fill_n(mixedBits, layer->words, 0);
        // The row's masks, sixteen pixels at a time.
        int x = 0;
        const __m128i fullBytes = _mm_set1_epi8(static_cast<char>(full));
        // x is a multiple of 16 here, so the sixteen bits never straddle a 64-bit word.
        for (; x + 16 <= width; x += 16) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(solid + x));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(covered + x));
            const std::uint64_t allSolid =
                static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(s, fullBytes)));
            const std::uint64_t any = static_cast<std::uint32_t>(
                ~_mm_movemask_epi8(_mm_cmpeq_epi8(c, _mm_setzero_si128())) & 0xFFFF);
            solidBits[x >> 6] |= allSolid << (x & 63);
            mixedBits[x >> 6] |= (any & ~allSolid) << (x & 63);
        }
        // The last pixels of a row that does not fill sixteen.
        for (; x < width; ++x) {
            const std::uint64_t bit = std::uint64_t{1} << (x & 63);
            if (solid[x] == full)
                solidBits[x >> 6] |= bit;
            else if (covered[x] != 0)
                mixedBits[x >> 6] |= bit;
        }
        // The span of the pixels not all solid, and runs of solid ones:
        // resolved, and their least depth.
        int lo = width, hi = 0;
        float least = 1e30f;
        x = 0;
        while (x < width) {
            const int bit = x & 63;
            // Bits at and after x within the current word.
            const std::uint64_t bits = solidBits[x >> 6] >> bit; // bits past 63 - bit are 0
            const bool isSolid = (bits & 1u) != 0;
            const std::uint64_t same = isSolid ? ~bits : bits;
            // Length of the run of pixels with the same solid bit, capped at the word's end. For a
            // solid start, ~bits has ones past the shifted-in zeros, so the count is bounded; for
            // x = 60 at most 4 pixels remain.
            const int run = same == 0 ? 64 - bit : std::min(__builtin_ctzll(same), 64 - bit);
            const int end = std::min(width, x + run);
            // Non-solid runs only widen the open span: lo is the first and hi the end of the last.
            if (!isSolid) {
                lo = std::min(lo, x);
                hi = end;
                x = end;
                continue;
            }
            // Solid runs are resolved here once, so the frame can use layer.resolved for them
            // without resolving again.
            if (S == 4) {
                Kernels()->resolve4(&layer->colour[(base + x) * 4], end - x,
                                    &layer->resolved[base + x]);
            } else {
                for (int i = x; i < end; ++i)
                    layer->resolved[base + i] = layer->colour[base + i] | 0xFF000000u;
            }
            // Four at a time: the depths of covered samples are finite and
            // above 0, so the least is the same whatever the order.
            const float* d = &layer->depth[(base + x) * S];
            const std::size_t n = static_cast<std::size_t>(end - x) * S;
            std::size_t i = 0;
            // Seeded with the least found so far in the row, so the lanes fold into it.
            __m128 least4 = _mm_set1_ps(least);
            for (; i + 4 <= n; i += 4)
                least4 = _mm_min_ps(least4, _mm_loadu_ps(d + i));
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, least4);
            for (const float v : lanes)
                least = v < least ? v : least;
            for (; i < n; ++i)
                least = d[i] < least ? d[i] : least;
            x = end;
        }
        // The span of pixels not solid in the row. With none at all, lo stays width and the span
        // is empty at width.
        layer->openLo[y] = lo;
        layer->openHi[y] = std::max(lo, hi);
        layer->leastSolidDepth[y] = least;
    }
}

// Composites the layer over a band's samples, row by row within rowLo..rowHi. Only mixed pixels
// are visited when the band has fixed pixels; otherwise solid pixels are composited as well. A
// layer sample is used only where it is covered and its depth is greater, that is, nearer.
void RasterLayerComposite(RasterBand* band, const RasterLayer& layer) {
    const int S = band->samples;
    const bool fixedSolid = band->fixed != nullptr;
    for (int y = band->y0; y < band->y1; ++y) {
        const int r = y - band->y0;
        const int lo = band->rowLo != nullptr ? band->rowLo[r] : 0;
        const int hi = band->rowHi != nullptr ? band->rowHi[r] : band->width;
        if (lo >= hi) continue;
        std::uint32_t* colourRow = band->colour + static_cast<std::size_t>(r) * band->width * S;
        const float* depthRow = band->depth + static_cast<std::size_t>(r) * band->width * S;
        const std::size_t row = static_cast<std::size_t>(y) * layer.width;
        const std::uint64_t* mixed =
            layer.mixedBits.data() + static_cast<std::size_t>(y) * layer.words;
        const std::uint64_t* solid =
            layer.solidBits.data() + static_cast<std::size_t>(y) * layer.words;
        // The words that hold pixels lo to hi - 1; the first and last are masked to the span.
        for (int word = lo >> 6; word <= (hi - 1) >> 6; ++word) {
            std::uint64_t bits = mixed[word] | (fixedSolid ? 0 : solid[word]);
            if (word == lo >> 6) bits &= ~std::uint64_t{0} << (lo & 63);
            // With the last pixel at bit 63 the whole word is kept, which also avoids a shift by
            // 64.
            if (word == (hi - 1) >> 6 && ((hi - 1) & 63) != 63)
                bits &= (std::uint64_t{1} << (((hi - 1) & 63) + 1)) - 1;
            while (bits != 0) {
                // Takes the lowest remaining pixel, then clears that bit.
                const int x = word * 64 + __builtin_ctzll(bits);
                bits &= bits - 1;
                const std::size_t p = row + x;
                const unsigned covered = layer.covered[p];
                std::uint32_t* out = colourRow + static_cast<std::size_t>(x) * S;
                const float* d = depthRow + static_cast<std::size_t>(x) * S;
                const std::uint32_t* src = &layer.colour[p * S];
                const float* srcDepth = &layer.depth[p * S];
                if (S == 4) {
                    // One coverage bit per sample lane, 1, 2, 4 and 8.
                    const __m128i bit = _mm_setr_epi32(1, 2, 4, 8);
                    const __m128i shown = _mm_and_si128(
                        _mm_cmpeq_epi32(
                            _mm_and_si128(_mm_set1_epi32(static_cast<int>(covered)), bit), bit),
                        _mm_castps_si128(_mm_cmpgt_ps(_mm_loadu_ps(srcDepth), _mm_loadu_ps(d))));
                    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
                    const __m128i over =
                        Over4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), old);
                    _mm_storeu_si128(
                        reinterpret_cast<__m128i*>(out),
                        _mm_or_si128(_mm_and_si128(shown, over), _mm_andnot_si128(shown, old)));
                } else if ((covered & 1u) != 0 && srcDepth[0] > d[0]) {
                    out[0] = static_cast<std::uint32_t>(
                        _mm_cvtsi128_si32(Over4(_mm_cvtsi32_si128(static_cast<int>(src[0])),
                                                _mm_cvtsi32_si128(static_cast<int>(out[0])))));
                }
            }
        }
    }
}

void RasterBandClear(RasterBand* band, std::uint32_t colour) {
    const std::size_t S = static_cast<std::size_t>(band->samples);
    // The background is stored opaque.
    const std::uint32_t value = colour | 0xFF000000u;
    for (int y = band->y0; y < band->y1; ++y) {
        const int r = y - band->y0;
        // Each row's range, from rowLo and rowHi when present, is clamped to the band; an empty
        // range is skipped.
        const int x0 = std::max(band->rowLo != nullptr ? band->rowLo[r] : 0, 0);
        const int x1 = std::min(band->rowHi != nullptr ? band->rowHi[r] : band->width, band->width);
        if (x0 >= x1) continue;
        const std::size_t first = (static_cast<std::size_t>(r) * band->width + x0) * S;
        Kernels()->fill(band->colour + first, band->depth + first,
                        static_cast<std::size_t>(x1 - x0) * S, value);
    }
}

// Resolves pixels x0 to x1 of a band row into out, indexed by x. Pixels whose fixed bit is set are
// skipped, so out keeps what it holds there.
void RasterBandResolveRow(const RasterBand& band, int y, int x0, int x1, std::uint32_t* out) {
    if (x0 >= x1) return;
    const int r = y - band.y0;
    const std::uint64_t* fixed = band.fixed != nullptr
                                     ? band.fixed + static_cast<std::size_t>(r) * band.fixedWords
                                     : nullptr;
    const std::size_t S = static_cast<std::size_t>(band.samples);
    const std::uint32_t* c = band.colour + static_cast<std::size_t>(r) * band.width * S;
    // Runs of pixels that are not fixed.
    int x = x0;
    while (x < x1) {
        if (fixed != nullptr) {
            // The pixels not fixed from x to the end of the word. With none, x jumps to the next
            // word: x = 70 gives 128.
            const std::uint64_t rest = ~fixed[x >> 6] >> (x & 63);
            if (rest == 0) {
                x = (x | 63) + 1;
                continue;
            }
            // Skips the fixed pixels to the first one that is not.
            x += __builtin_ctzll(rest);
            if (x >= x1) break;
        }
        int end = x1;
        if (fixed != nullptr) {
            // The run ends at the next fixed pixel or at the word's end, whichever comes first,
            // never past x1.
            const std::uint64_t taken = fixed[x >> 6] >> (x & 63);
            end =
                taken != 0 ? std::min(x1, x + __builtin_ctzll(taken)) : std::min(x1, (x | 63) + 1);
        }
        if (S == 4) {
            // Four samples per pixel are resolved by the kernels; one sample is copied with alpha
            // set to 255.
            Kernels()->resolve4(c + static_cast<std::size_t>(x) * 4, end - x, out + x);
        } else {
            for (int i = x; i < end; ++i)
                out[i] = c[i] | 0xFF000000u;
        }
        x = end;
    }
}

void ShadowMapResize(ShadowMap* map, int size) {
    // A negative size becomes an empty map.
    map->size = std::max(size, 0);
    const std::size_t count = static_cast<std::size_t>(map->size) * map->size;
    map->depth.assign(count, 0.0f);
    map->caster.assign(count + 1, 0); // the one to spare: see ShadowMap
    // Cells of kShadowCell texels per side, rounded up; the occupancy table has one extra row and
    // column of zeros so that any rectangle sum needs no edge case.
    map->cells = (map->size + kShadowCell - 1) / kShadowCell;
    map->occupied.assign((static_cast<std::size_t>(map->cells) + 1) * (map->cells + 1), 0);
    // Footprint data per texel, and one held bit per texel in 32-bit words.
    map->quadKindCaster.assign(count, 0);
    map->quadNearest.assign(count, 0.0f);
    map->quadHeld.assign((count + 31) / 32, 0);
}

void ShadowMapClear(ShadowMap* map) {
    // Depth 0 means no caster: depths are q values, so any drawn texel is greater and wins. The
    // footprint data is left for ShadowMapFinish to rebuild.
    std::fill(map->depth.begin(), map->depth.end(), 0.0f);
    std::fill(map->caster.begin(), map->caster.end(), std::uint16_t{0});
}

void ShadowMapFinish(ShadowMap* map) {
    const int size = map->size, cells = map->cells;
    const std::size_t n = static_cast<std::size_t>(cells) + 1;
    // Does nothing unless the arrays have the sizes ShadowMapResize gives them.
    if (map->occupied.size() != n * n || map->quadKindCaster.size() != map->depth.size() ||
        map->quadHeld.size() != (map->depth.size() + 31) / 32)
        return;
    // Builds a summed-area table of cells holding at least one caster: entry (cy + 1, cx + 1)
    // counts the held cells in rows 0..cy and columns 0..cx.
    for (int cy = 0; cy < cells; ++cy) {
        std::uint32_t run = 0;
        for (int cx = 0; cx < cells; ++cx) {
            bool held = false;
            for (int y = cy * kShadowCell; y < std::min(size, (cy + 1) * kShadowCell) && !held; ++y)
                for (int x = cx * kShadowCell; x < std::min(size, (cx + 1) * kShadowCell); ++x)
                    if (map->depth[static_cast<std::size_t>(y) * size + x] > 0.0f) {
                        held = true;
                        break;
                    }
            run += held ? 1u : 0u;
            // The count above plus this row's running count.
            map->occupied[(cy + 1) * n + cx + 1] = map->occupied[cy * n + cx + 1] + run;
        }
    }
    // Each 2 x 2 footprint, four at a time: how many texels hold a caster,
    // whether all four hold the same one, and the least depth of the four.
    std::uint32_t* const heldBits = map->quadHeld.data();
    std::fill(map->quadHeld.begin(), map->quadHeld.end(), 0u);
    // Sets up to four bits for footprints i onward; when i % 32 is above 28 the bits spill into
    // the next word. For i % 32 = 30, bits 0 and 1 land at 30 and 31, and bits 2 and 3 at 0 and 1
    // of the next word.
    const auto markHeld = [&](std::size_t i, std::uint32_t bits) { // footprints i, i + 1, ...
        heldBits[i / 32] |= bits << (i % 32);
        if (i % 32 > 28) heldBits[i / 32 + 1] |= bits >> (32 - i % 32);
    };
    const __m128 zero = _mm_setzero_ps();
    // Kind codes above bit 16: 1 with the caster id in the low bits when all four texels hold the
    // same caster, 2 when some hold one but not that, 0 when none does.
    const __m128i one = _mm_set1_epi32(1 << 16), two = _mm_set1_epi32(2 << 16);
    for (int y = 0; y + 1 < size; ++y) {
        const float* d0 = map->depth.data() + static_cast<std::size_t>(y) * size;
        const float* d1 = d0 + size;
        const std::uint16_t* c0 = map->caster.data() + static_cast<std::size_t>(y) * size;
        const std::uint16_t* c1 = c0 + size;
        std::uint32_t* kinds = map->quadKindCaster.data() + static_cast<std::size_t>(y) * size;
        float* nearest = map->quadNearest.data() + static_cast<std::size_t>(y) * size;
        int x = 0;
        // Each load reads four texels from x + 1, so this needs x + 4 < size; each footprint needs
        // a right neighbour.
        for (; x + 5 <= size; x += 4) {
            const __m128 a = _mm_loadu_ps(d0 + x), b = _mm_loadu_ps(d0 + x + 1);
            const __m128 c = _mm_loadu_ps(d1 + x), d = _mm_loadu_ps(d1 + x + 1);
            const __m128 held =
                _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(a, zero), _mm_cmpgt_ps(b, zero)),
                           _mm_and_ps(_mm_cmpgt_ps(c, zero), _mm_cmpgt_ps(d, zero)));
            const __m128 anyHeld =
                _mm_or_ps(_mm_or_ps(_mm_cmpgt_ps(a, zero), _mm_cmpgt_ps(b, zero)),
                          _mm_or_ps(_mm_cmpgt_ps(c, zero), _mm_cmpgt_ps(d, zero)));
            const __m128i zeroI = _mm_setzero_si128();
            // Widens four 16-bit caster ids to 32-bit lanes for the comparisons.
            const auto casters = [&](const std::uint16_t* p) {
                return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                          zeroI);
            };
            const __m128i ca = casters(c0 + x), cb = casters(c0 + x + 1), cc = casters(c1 + x),
                          cd = casters(c1 + x + 1);
            const __m128i same =
                _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(ca, cb), _mm_cmpeq_epi32(ca, cc)),
                              _mm_cmpeq_epi32(ca, cd));
            const __m128i uniform = _mm_and_si128(_mm_castps_si128(held), same);
            const __m128i kind = _mm_or_si128(
                _mm_and_si128(uniform, _mm_or_si128(one, ca)),
                _mm_andnot_si128(uniform, _mm_and_si128(_mm_castps_si128(anyHeld), two)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(kinds + x), kind);
            // Where all four hold a caster, the least of them (min of positive depths).
            const __m128 least = _mm_min_ps(_mm_min_ps(a, b), _mm_min_ps(c, d));
            // The least depth is stored only where all four are held, 0 elsewhere.
            _mm_storeu_ps(nearest + x, _mm_and_ps(held, least));
            markHeld(static_cast<std::size_t>(y) * size + x,
                     static_cast<std::uint32_t>(_mm_movemask_ps(anyHeld)));
        }
        // Scalar tail with the same codes; the last column and last row have no footprint of their
        // own.
        for (; x + 1 < size; ++x) {
            const float depth[4] = {d0[x], d0[x + 1], d1[x], d1[x + 1]};
            const std::uint16_t caster[4] = {c0[x], c0[x + 1], c1[x], c1[x + 1]};
            int held = 0;
            bool same = true;
            float least = 1e30f;
            for (int i = 0; i < 4; ++i) {
                if (!(depth[i] > 0.0f)) continue;
                ++held;
                same = same && caster[i] == caster[0];
                least = std::min(least, depth[i]);
            }
            kinds[x] = held == 4 && same ? (1u << 16 | caster[0]) : held > 0 ? 2u << 16 : 0u;
            nearest[x] = held == 4 ? least : 0.0f;
            markHeld(static_cast<std::size_t>(y) * size + x, held > 0 ? 1u : 0u);
        }
    }
}

// Rasterizes one light-space triangle into the map at texel centres, keeping per texel the
// greatest q (the nearest caster) and its index. A texture that is not opaque is alpha tested at
// level 0: a texel with alpha below 128 casts nothing.
void ShadowDraw(ShadowMap* map, const RasterTriangle& t, const RasterTexture& texture,
                int casterIndex) {
    if (map->size <= 0) return;
    // The caster index is kept in 16 bits.
    const std::uint16_t caster = static_cast<std::uint16_t>(casterIndex);
    const TextureMips* mips = texture.mips;
    const bool alphaTest = mips != nullptr && !mips->levels.empty() && !mips->opaque;
    const TextureLevel level = alphaTest ? mips->levels[0] : TextureLevel{};
    const std::uint32_t* texels = alphaTest ? mips->texels.data() + level.offset : nullptr;
    const float scaleU = static_cast<float>(level.width * 256);
    const float scaleV = static_cast<float>(level.height * 256);
    const float lastU = static_cast<float>((level.width - 1) * 256);
    const float lastV = static_cast<float>((level.height - 1) * 256);
    const int yFrom = std::max(t.y0, 0), yTo = std::min(t.y1, map->size);
    // Bounds for the computed crossing column, so the double stays well inside the int range.
    const double lowest = t.x0 - 1, highest = t.x1;
    for (int y = yFrom; y < yTo; ++y) {
        int anyLo = t.x0, anyHi = t.x1 - 1;
        std::int64_t rowValue[3];
        for (int e = 0; e < 3; ++e) {
            // Each edge's value at the centre of column 0 in row y: half a pixel is 8 subpixels.
            rowValue[e] = t.a[e] * (kSubpixel / 2) +
                          t.b[e] * (static_cast<std::int64_t>(y) * kSubpixel + kSubpixel / 2) +
                          t.c[e];
            // The value for the most favourable sample, so the span found holds every pixel with
            // any sample inside.
            const std::int64_t any = rowValue[e] + t.offMax[e];
            // A horizontal edge does not change along the row; a negative value empties the span.
            if (t.a[e] == 0) {
                if (any < 0) anyHi = anyLo - 1;
            } else {
                // The value changes by a * 16 per column, so it reaches zero at column -any / (a *
                // 16). A positive a means inside from that column on (floored); a negative a means
                // inside up to it (ceiled). The bound is loose by a pixel; the test below is
                // exact.
                const double b =
                    std::clamp(-static_cast<double>(any) * t.inverse[e], lowest, highest);
                if (t.a[e] > 0)
                    anyLo = std::max(anyLo, FloorToInt(b));
                else
                    anyHi = std::min(anyHi, CeilToInt(b));
            }
        }
        // The span cut to the map.
        anyLo = std::max(anyLo, 0), anyHi = std::min(anyHi, map->size - 1);
        const float oy = PixelOffset(y, t.originY);
        for (int x = anyLo; x <= anyHi; ++x) {
            const std::int64_t e0 = rowValue[0] + t.a[0] * kSubpixel * x + t.sampleOffset[0][0],
                               e1 = rowValue[1] + t.a[1] * kSubpixel * x + t.sampleOffset[1][0],
                               e2 = rowValue[2] + t.a[2] * kSubpixel * x + t.sampleOffset[2][0];
            // The exact test at the texel centre; with one sample the offset is just the top-left
            // bias.
            if (e0 < 0 || e1 < 0 || e2 < 0) continue;
            const float ox = PixelOffset(x, t.originX);
            const float depth = At(t.q, ox, oy);
            const std::size_t at = static_cast<std::size_t>(y) * map->size + x;
            // Keeps only a nearer caster; not greater also rejects NaN.
            if (!(depth > map->depth[at])) continue;
            if (alphaTest) {
                // w = 1/q, with q kept above zero for centres outside the triangle.
                const float w = 1.0f / std::max(depth, kMinQ);
                // u in 1/256 texel, less half a texel so texel centres fall on whole numbers; both
                // are clamped to the texture.
                float pu = At(t.uq, ox, oy) * w * scaleU - 128.0f;
                float pv = At(t.vq, ox, oy) * w * scaleV - 128.0f;
                pu = pu > 0.0f ? (pu < lastU ? pu : lastU) : 0.0f;
                pv = pv > 0.0f ? (pv < lastV ? pv : lastV) : 0.0f;
                // Nearest texel: the bilinear pair's nearer one.
                const int fu = static_cast<int>(pu), fv = static_cast<int>(pv);
                // Rounds to the nearer texel of the bilinear pair: pu = 300 has fraction 44, below
                // 128, so texel 1; pu = 400 has fraction 144, so texel 2.
                const int tx = (fu >> 8) + ((fu & 0xFF) >= 128 ? 1 : 0);
                const int ty = (fv >> 8) + ((fv & 0xFF) >= 128 ? 1 : 0);
                // A texel with alpha below 128 leaves the map's depth and caster unchanged.
                if ((texels[static_cast<std::ptrdiff_t>(ty) * level.stride + tx] >> 24) < 128)
                    continue;
            }
            map->depth[at] = depth;
            map->caster[at] = caster;
        }
    }
}
