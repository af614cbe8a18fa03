// The frame drawn from the scene, and its caches. See frame.h.
#include "frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

Vec3 ToVec(const float* p) {
    return {p[0], p[1], p[2]};
}

// Stores the exact bit pattern, so cache keys compare bit for bit: 0.0 and -0.0 differ, and an
// unchanged NaN still matches itself.
void Push(std::vector<std::uint64_t>* key, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    key->push_back(bits);
}
void Push(std::vector<std::uint64_t>* key, std::uint64_t value) {
    key->push_back(value);
}
// A negative value wraps to a large unsigned one but stays distinct, so -1 and 1 never collide.
void PushInt(std::vector<std::uint64_t>* key, long long value) {
    key->push_back(static_cast<std::uint64_t>(value));
}
void PushMatrix(std::vector<std::uint64_t>* key, const Mat4& m) {
    for (const auto& row : m.m)
        for (double value : row)
            Push(key, value);
}

bool Empty(const RasterRect& r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}
// An empty side is ignored rather than stretching the result toward its corner: Union({0,0,0,0},
// {5,5,10,10}) is {5,5,10,10}, not {0,0,10,10}.
RasterRect Union(const RasterRect& a, const RasterRect& b) {
    if (Empty(a)) return b;
    if (Empty(b)) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}
RasterRect Intersect(const RasterRect& a, const RasterRect& b) {
    // Disjoint rectangles give RasterRect{} instead of an inverted rectangle.
    RasterRect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
                 std::min(a.y1, b.y1)};
    return Empty(r) ? RasterRect{} : r;
}
bool Contains(const RasterRect& outer, const RasterRect& inner) {
    return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 &&
           outer.y1 >= inner.y1;
}

// The camera's view values are percentages of the frame, rounded half up and then clamped to it.
// With viewX 25, viewWidth 50 and width 640: x0 = floor(160 + 0.5) = 160, x1 = floor(480 + 0.5) =
// 480. A viewport wholly off the frame clamps to an empty one.
RasterRect ViewportOf(const Camera& camera, int width, int height) {
    RasterRect r;
    r.x0 = static_cast<int>(std::floor(camera.viewX / 100.0 * width + 0.5));
    r.y0 = static_cast<int>(std::floor(camera.viewY / 100.0 * height + 0.5));
    r.x1 = static_cast<int>(std::floor((camera.viewX + camera.viewWidth) / 100.0 * width + 0.5));
    r.y1 = static_cast<int>(std::floor((camera.viewY + camera.viewHeight) / 100.0 * height + 0.5));
    r.x0 = std::clamp(r.x0, 0, width);
    r.x1 = std::clamp(r.x1, 0, width);
    r.y0 = std::clamp(r.y0, 0, height);
    r.y1 = std::clamp(r.y1, 0, height);
    return r;
}

// The camera's view: world to eye, and the projection's scale.
struct View {
    // World to eye: the rigid inverse of the camera's placement.
    Mat4 view;
    // Scale applied to eye x and y; the vertex w is the eye depth, -z.
    double focalX = 1, focalY = 1;
};

// The camera's right, up and back axes form the columns and its position the translation, so `eye`
// takes eye space to world space and its inverse gives the view. The aspect ratio divides by the
// viewport height, so a caller passes a non-empty viewport. focalX is focalY over the aspect ratio
// so that a square stays square: were the field of view 90 degrees, focalY would be 1 and, on 640
// by 480, focalX 0.75.
View ViewOf(const Camera& camera, const RasterRect& viewport) {
    static const double tanHalf = SinDeg(kFieldOfViewDegrees / 2) / CosDeg(kFieldOfViewDegrees / 2);
    Mat4 eye;
    eye.m[0][0] = camera.right.x, eye.m[0][1] = camera.up.x, eye.m[0][2] = camera.back.x;
    eye.m[1][0] = camera.right.y, eye.m[1][1] = camera.up.y, eye.m[1][2] = camera.back.y;
    eye.m[2][0] = camera.right.z, eye.m[2][1] = camera.up.z, eye.m[2][2] = camera.back.z;
    eye.m[0][3] = camera.position.x, eye.m[1][3] = camera.position.y,
    eye.m[2][3] = camera.position.z;
    View v;
    v.view = RigidInverse(eye);
    const double aspect = static_cast<double>(viewport.x1 - viewport.x0) /
                          static_cast<double>(viewport.y1 - viewport.y0);
    v.focalY = 1.0 / tanHalf;
    v.focalX = v.focalY / aspect;
    return v;
}

// Everything a draw's triangles and shading depend on but the budget.
void DrawKey(const Scene& scene, const Entity& entity, int id, const Mat4& world,
             const std::vector<std::uint64_t>& cameraKey, const Light* light,
             const ShadowPass& shadow, const LightExtent* extent, int samples,
             std::vector<std::uint64_t>* key) {
    // The key vector is reused between draws, so it is cleared first.
    key->clear();
    PushInt(key, id);
    PushInt(key, samples);
    Push(key, entity.mesh->serial);
    const TextureResource* texture = EntityTexture(entity);
    Push(key, texture != nullptr ? texture->serial : std::uint64_t{0});
    PushMatrix(key, world);
    key->insert(key->end(), cameraKey.begin(), cameraKey.end());
    // A presence flag comes before the optional parts, so a key without a light cannot match one
    // whose light values happen to line up with the fields that follow.
    PushInt(key, light != nullptr ? 1 : 0);
    if (light != nullptr) {
        Push(key, light->position.x), Push(key, light->position.y), Push(key, light->position.z);
        for (int c : light->colour)
            PushInt(key, c);
    }
    // Shadow fields enter the key only for a receiving entity, so a redrawn shadow map does not
    // force a new set-up of entities that do not receive.
    const bool receives = extent != nullptr && extent->receives;
    PushInt(key, receives ? 1 : 0);
    if (receives) {
        Push(key, shadow.serial);
        for (int c : scene.shadows.colour)
            PushInt(key, c);
        PushInt(key, extent->useful ? extent->index : -1);
        // The light-space planes come from the frustum.
        const LightView& v = shadow.view;
        for (double value : {v.origin.x, v.origin.y, v.origin.z, v.forward.x, v.forward.y,
                             v.forward.z, v.right.x, v.right.y, v.right.z, v.up.x, v.up.y, v.up.z,
                             v.centreX, v.centreY, v.scaleX, v.scaleY})
            Push(key, value);
    }
}

// The vertex stage and the set-up of one draw.
void SetUpDraw(const Scene& scene, const Entity& entity, const Mat4& world, const View& view,
               const RasterRect& viewport, const Light* light, const ShadowPass& shadow,
               const LightExtent* extent, int samples, FrameState* state, DrawRecord* d) {
    // A mirrored world matrix has a negative determinant. The sign flips the transformed normals
    // back outward, and the front winding below is swapped to match.
    double determinant = 0.0;
    const Mat4 normalMatrix = NormalMatrix(world, &determinant);
    const double sign = determinant < 0.0 ? -1.0 : 1.0;
    const Mat4 toView = view.view * world;
    const MeshData& mesh = entity.mesh->data;
    const bool receives = extent != nullptr && extent->receives;
    // Three floats per vertex; uvs and normals are read at two and three per vertex for the same
    // count.
    const std::size_t count = mesh.positions.size() / 3;
    std::vector<RasterVertex>& vertices = state->vertices;
    // One scratch vertex array shared by all draws; RasterSetup consumes it before the next set-up
    // overwrites it.
    vertices.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        RasterVertex& v = vertices[i];
        const Vec3 local = ToVec(&mesh.positions[i * 3]);
        const Vec3 eyePoint = TransformPoint(toView, local);
        v.x = static_cast<float>(eyePoint.x * view.focalX);
        v.y = static_cast<float>(eyePoint.y * view.focalY);
        // The eye looks down -z, so w is the distance in front of the camera.
        v.w = static_cast<float>(-eyePoint.z);
        v.u = mesh.uvs[i * 2];
        v.v = mesh.uvs[i * 2 + 1];
        // Without a light these neutral values stand: no diffuse light and light coordinates with
        // w of 1.
        v.diffuse = 0.0f;
        v.lightX = v.lightY = 0.0f;
        v.lightW = 1.0f;
        if (light != nullptr) {
            const Vec3 worldPoint = TransformPoint(world, local);
            const Vec3 normal =
                Normalize(TransformVector(normalMatrix, ToVec(&mesh.normals[i * 3])) * sign);
            const double diffuse = Dot(normal, Normalize(light->position - worldPoint));
            // A surface facing away from the light gets zero light rather than negative.
            v.diffuse = static_cast<float>(std::max(diffuse, 0.0));
            if (receives) ShadowLightCoordinates(shadow.view, worldPoint, &v);
        }
    }
    d->texture = entity.material != nullptr ? entity.material->texture : nullptr;
    RasterShading& shading = d->shading;
    // `d` may be a moved-in old record, so its shading is reset before being filled again.
    shading = RasterShading{};
    shading.texture.mips = d->texture != nullptr ? &d->texture->mips : nullptr;
    shading.blend = IsTransparent(entity);
    shading.ambient = kAmbient;
    if (light != nullptr)
        for (int c = 0; c < 3; ++c)
            shading.lightColour[c] = light->colour[c];
    if (receives) {
        shading.shadow = &shadow.map;
        for (int c = 0; c < 3; ++c)
            shading.shadowColour[c] = scene.shadows.colour[c];
        // -1 when the extent is not useful.
        shading.casterIndex = extent->useful ? extent->index : -1;
    }
    d->blend = shading.blend;

    RasterSetupParams params;
    params.viewport = viewport;
    params.nearW = static_cast<float>(kNearPlane);
    params.farW = static_cast<float>(kFarPlane);
    params.samples = samples;
    params.frontIsCounterClockwise = determinant >= 0.0;
    params.lightPlanes = receives;
    params.texture = shading.texture.mips;
    params.shadow = receives ? &shadow.map : nullptr;
    // Cleared because a moved-in record still holds its old triangles.
    d->triangles.clear();
    RasterSetup(vertices.data(), count, mesh.indices.data(), mesh.indices.size() / 3, params,
                &d->triangles);
    d->rows.resize(d->triangles.size());
    d->cost = 0;
    for (std::size_t i = 0; i < d->triangles.size(); ++i) {
        const RasterTriangle& t = d->triangles[i];
        // Packs y0 in the low 16 bits and y1 in the high 16, which needs rows below 65536. Rows 12
        // to 40 pack to 0x0028000C; Overlaps unpacks them.
        d->rows[i] = static_cast<std::uint32_t>(t.y0) | static_cast<std::uint32_t>(t.y1) << 16;
        d->cost += t.cost;
    }
}

// Bounds and nearest depth of a draw's first `drawn` triangles.
void Measure(DrawRecord* d) {
    // Only the first `drawn` triangles count, so a draw cut short by the budget is bounded by what
    // reaches the screen.
    d->bounds = RasterRect{};
    d->qMax = 0.0f;
    for (std::size_t i = 0; i < d->drawn; ++i) {
        const RasterTriangle& t = d->triangles[i];
        d->bounds = Union(d->bounds, RasterRect{t.x0, t.y0, t.x1, t.y1});
        d->qMax = std::max(d->qMax, t.qMax);
    }
}

inline bool Overlaps(std::uint32_t rows, int y0, int y1) {
    // Half-open row ranges [y0, y1) meet. Rows 12 to 40 overlap [32, 48) since 12 < 48 and 40 >
    // 32, but not [40, 48).
    return static_cast<int>(rows & 0xFFFFu)<y1&& static_cast<int>(rows >> 16)> y0;
}

// Draws the front layer's store rows in [y0, y1) that do not hold its stamp.
// False when the layer covers a sample twice.
bool FillLayerRows(CameraRecord* rec, const DrawRecord& layer, int y0, int y1, FrameStats* stats) {
    // Works in runs of consecutive rows that lack the layer's stamp: each run is cleared, then
    // every overlapping triangle is drawn into it, then it is finished and stamped. Rows already
    // stamped are current and left alone.
    RasterStats rs;
    bool ok = true;
    int y = y0;
    while (y < y1 && ok) {
        if (rec->layerRowStamp[y] == layer.stamp) {
            ++y;
            continue;
        }
        int end = y;
        while (end < y1 && rec->layerRowStamp[end] != layer.stamp)
            ++end;
        RasterLayerClearRows(&rec->layer, y, end);
        for (std::size_t i = 0; i < layer.drawn && ok; ++i)
            if (Overlaps(layer.rows[i], y, end))
                ok = RasterLayerDraw(&rec->layer, y, end, layer.triangles[i], layer.shading, &rs);
        // The failed run is not finished or stamped.
        if (!ok) break;
        RasterLayerFinishRows(&rec->layer, y, end);
        for (int row = y; row < end; ++row)
            rec->layerRowStamp[row] = layer.stamp;
        y = end;
    }
    stats->pixelsShaded += rs.pixels;
    // On failure every row of the range goes back to stamp 0 (holding no layer), so rows stamped
    // earlier in this call are not kept as current.
    if (!ok)
        for (int row = y0; row < y1; ++row)
            rec->layerRowStamp[row] = 0;
    return ok;
}

// Copies `from` into `to` on the pixels of [x0, x1) whose bit is set, a run
// at a time (a layer's solid pixels come in a few long runs a row), and widens
// [*lo, *hi) to what it wrote. The bits have a word to spare past x1.
void CopyFixedRuns(const std::uint64_t* bits, int x0, int x1, const std::uint32_t* from,
                   std::uint32_t* to, int* lo, int* hi) {
    // Finds the next set bit from x, then the first clear bit after it, and copies the run between
    // them. With bits 2 to 5 set, x0 0 and x1 10: start is 2, end is 6, so pixels [2, 6) are
    // copied, lo becomes 2 and hi 6. The next search from 6 finds nothing below 10 and returns.
    int x = x0;
    while (x < x1) {
        int word = x >> 6;
        // Drops the bits below x in its word.
        std::uint64_t set = bits[word] & (~std::uint64_t{0} << (x & 63));
        while (set == 0) {
            // Every word up to x1 is clear: no more runs.
            if (++word * 64 >= x1) return;
            set = bits[word];
        }
        const int start = word * 64 + __builtin_ctzll(set);
        if (start >= x1) return;
        // Looks for the first clear bit at or after start; whole set words extend the run.
        std::uint64_t clear = ~bits[word] & (~std::uint64_t{0} << (start & 63));
        while (clear == 0 && ++word * 64 < x1)
            clear = ~bits[word];
        // No clear bit before x1: the run ends at x1.
        const int end = clear == 0 ? x1 : std::min(x1, word * 64 + __builtin_ctzll(clear));
        std::memcpy(to + start, from + start, static_cast<std::size_t>(end - start) * sizeof *to);
        *lo = std::min(*lo, start), *hi = end;
        x = end;
    }
}

// Fills rectangle r of a row-major buffer `width` pixels wide.
void Fill(std::uint32_t* buffer, int width, const RasterRect& r, std::uint32_t colour) {
    for (int y = r.y0; y < r.y1; ++y)
        std::fill_n(buffer + static_cast<std::size_t>(y) * width + r.x0, r.x1 - r.x0, colour);
}

} // namespace

void FrameReset(FrameState* state, int width, int height, int samples) {
    // Sizes are clamped to 1 through kRasterMaxSide, which also keeps rows within the 16 bits that
    // the packed row ranges use.
    width = std::clamp(width, 1, kRasterMaxSide);
    height = std::clamp(height, 1, kRasterMaxSide);
    // Compared before the new size is stored.
    const bool resized = width != state->width || height != state->height;
    state->width = width;
    state->height = height;
    // Any sample count other than 4 means 1.
    state->samples = samples == 4 ? 4 : 1;
    // Dropping every camera record drops every cached draw, so the next frame sets them all up
    // again.
    state->cameras.clear();
    state->drawnOnce = false;
    const std::size_t pixels = static_cast<std::size_t>(state->width) * state->height;
    const std::size_t bands = static_cast<std::size_t>((state->height + kBandRows - 1) / kBandRows);
    if (resized) {
        // New buffers, black; nothing shown yet.
        for (int i = 0; i < 2; ++i)
            state->buffers[i].assign(pixels, 0xFF000000u);
        state->back = 0;
        state->flippedOnce = false;
    }
    // Otherwise (antialiasing changed) the shown frame stays shown, where it
    // is, and both buffers are drawn again whole.
    for (int i = 0; i < 2; ++i) {
        // Both buffers are stale over the whole frame, so each is drawn whole before it is shown
        // again.
        state->stale[i] = RasterRect{0, 0, state->width, state->height};
        state->bufferFixed[i].assign(bands, 0);
    }
    state->frameFixed.assign(bands, 0);
    state->backFresh = false;
    // A band's colour and depth store kBandRows full rows plus padding, for each sample.
    const std::size_t bandPixels =
        static_cast<std::size_t>(state->width) * kBandRows + kRasterPadPixels;
    state->bandColour.assign(bandPixels * state->samples, 0);
    state->bandDepth.assign(bandPixels * state->samples, 0.0f);
    state->rowLo.assign(kBandRows, 0);
    state->rowHi.assign(kBandRows, 0);
}

bool RenderFrame(const Scene& scene, FrameState* st) {
    FrameStats& stats = st->stats;
    stats = FrameStats{};
    const int W = st->width, H = st->height, S = st->samples;
    const RasterRect screen{0, 0, W, H};
    // A budget of 0 means the default, which scales with the sample area: kBudgetScreens times
    // W·H·S, plus kBudgetFixed.
    stats.budget = st->budget != 0
                       ? st->budget
                       : kBudgetScreens * static_cast<std::uint64_t>(W) * H * S + kBudgetFixed;
    const std::uint64_t budget = stats.budget;
    std::uint64_t used = 0;
    // Without caching, and on the first frame, everything is dirty.
    RasterRect dirty = (!st->drawnOnce || !st->caching) ? screen : RasterRect{};

    // 1. Shadows.
    const std::uint64_t mapSerial = st->shadow.serial;
    ShadowPassPrepare(scene, &st->shadow, st->caching, budget, &used);
    // The shadow map was drawn again when its serial moved.
    stats.shadowMapDrawn = st->shadow.serial != mapSerial;
    if (used > budget) stats.exhausted = true;
    const Light* light = LightZero(scene);

    // 2-4. Draw lists, set-up, change rectangle.
    for (auto& entry : st->cameras)
        entry.second.seen = false;
    std::vector<std::uint64_t>& cameraKey = st->cameraKey;
    std::vector<std::uint64_t>& key = st->drawKey;
    std::vector<DrawRecord>& next = st->nextDraws;
    for (const auto& [cameraId, camera] : scene.cameras) {
        // A new camera gets a record with an empty key, which never equals the built key, so its
        // viewport becomes dirty.
        CameraRecord& rec = st->cameras[cameraId];
        rec.seen = true;
        const RasterRect viewport = ViewportOf(camera, W, H);
        cameraKey.clear();
        PushInt(&cameraKey, viewport.x0), PushInt(&cameraKey, viewport.y0);
        PushInt(&cameraKey, viewport.x1), PushInt(&cameraKey, viewport.y1);
        for (const Vec3& v : {camera.position, camera.right, camera.up, camera.back})
            Push(&cameraKey, v.x), Push(&cameraKey, v.y), Push(&cameraKey, v.z);
        PushInt(&cameraKey, camera.background);
        if (cameraKey != rec.key) {
            // Both the place the camera left and the place it now covers change.
            dirty = Union(dirty, Union(rec.viewport, viewport));
            rec.key = cameraKey;
            rec.viewport = viewport;
            // Colours come as red + 256 green + 65536 blue; samples are 0xRRGGBB.
            const std::uint32_t back = camera.background;
            // Red 0x12, green 0x34 and blue 0x56 arrive as 0x563412 and become 0x123456.
            rec.background = ((back & 0xFFu) << 16) | (back & 0xFF00u) | ((back >> 16) & 0xFFu);
        }

        // Opaque entities in id order, then the transparent ones from the
        // farthest origin to the nearest (ties in id order).
        next.clear();
        // With an empty viewport nothing is drawn, and the old draws left unclaimed dirty their
        // bounds below.
        if (!Empty(viewport)) {
            const View view = ViewOf(camera, viewport);
            std::vector<std::pair<double, int>>& order = st->order;
            order.clear();
            std::size_t opaque = 0;
            for (const auto& [id, slot] : scene.entities.byId) {
                const Entity& entity = *slot.object;
                if (!Drawable(entity) || IsTransparent(entity)) continue;
                // Opaque entries all get key 0 and stay in the order they were added.
                order.emplace_back(0.0, id);
                ++opaque;
            }
            for (const auto& [id, slot] : scene.entities.byId) {
                const Entity& entity = *slot.object;
                if (!Drawable(entity) || !IsTransparent(entity)) continue;
                const Vec3 origin = TransformPoint(view.view * EntityMatrix(scene, entity), Vec3{});
                order.emplace_back(origin.z, id); // more negative = farther
            }
            // Only the transparent tail is sorted, ascending z, so the farthest comes first;
            // stable_sort keeps the id order on ties.
            std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(opaque), order.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });

            // A new order changes what is blended over what, so the whole viewport is dirtied for
            // it.
            bool orderChanged = order.size() != rec.draws.size();
            for (std::size_t i = 0; i < order.size(); ++i) {
                const int id = order[i].second;
                if (!orderChanged && rec.draws[i].entity != id) orderChanged = true;
                // Once the budget is spent, later entries are only checked for order and are not
                // carried into the new list; their old records stay unclaimed and dirty their
                // bounds.
                if (stats.exhausted) continue;
                const Entity& entity = *scene.entities.Find(id);
                const Mat4 world = EntityMatrix(scene, entity);
                const LightExtent* extent = ShadowExtentOf(st->shadow, id);
                DrawKey(scene, entity, id, world, cameraKey, light, st->shadow, extent, S, &key);
                // The record this entity had, where it was or elsewhere; taken
                // records are marked so that the rest are known to be gone.
                DrawRecord* old = nullptr;
                // Tries the same slot first, then searches the whole old list.
                if (i < rec.draws.size() && rec.draws[i].entity == id) {
                    old = &rec.draws[i];
                } else {
                    for (DrawRecord& r : rec.draws)
                        if (r.entity == id) old = &r;
                }
                // The old bounds are kept before the move so the area the entity leaves is dirtied
                // too.
                const RasterRect before = old != nullptr ? old->bounds : RasterRect{};
                DrawRecord d;
                if (old != nullptr) {
                    d = std::move(*old);
                    old->entity = -1;
                }
                d.entity = id;
                bool changed = false;
                // Set up again when caching is off, the entity is new, or anything in its key
                // changed.
                if (!st->caching || old == nullptr || d.key != key) {
                    SetUpDraw(scene, entity, world, view, viewport, light, st->shadow, extent, S,
                              st, &d);
                    d.key = key;
                    ++stats.drawsSetUp;
                    changed = true;
                }
                std::size_t drawn = d.triangles.size();
                // The draw does not fit: triangles are taken while they fit, then `used` goes past
                // the budget so nothing later is set up. With budget 100, used 90 and triangles
                // costing 4 each, two fit (98) and the third would reach 102, so drawn is 2.
                if (used + d.cost > budget) {
                    drawn = 0;
                    while (drawn < d.triangles.size() && used + d.triangles[drawn].cost <= budget)
                        used += d.triangles[drawn++].cost;
                    used = budget + 1;
                    stats.exhausted = true;
                    stats.skippedCamera = cameraId;
                    stats.skippedEntity = id;
                } else {
                    used += d.cost;
                }
                // A different count alone, such as a draw cut short last frame that fits now, also
                // counts as a change.
                if (drawn != d.drawn) changed = true;
                d.drawn = drawn;
                if (changed) {
                    Measure(&d);
                    // A fresh stamp names this content of the draw; the front layer's rows and
                    // fixed bands are matched against it.
                    d.stamp = st->nextStamp++;
                    dirty = Union(dirty, Union(before, d.bounds));
                }
                next.push_back(std::move(d));
            }
            if (orderChanged) dirty = Union(dirty, viewport);
        }
        // Entities no longer drawn leave their place to what is under them.
        for (const DrawRecord& r : rec.draws)
            if (r.entity != -1) dirty = Union(dirty, r.bounds);
        // Swapping keeps the old list's storage for the next camera.
        rec.draws.swap(next);
    }
    // Cameras gone from the scene dirty their whole viewport before their records are dropped.
    for (auto it = st->cameras.begin(); it != st->cameras.end();) {
        if (!it->second.seen) {
            dirty = Union(dirty, it->second.viewport);
            it = st->cameras.erase(it);
        } else {
            ++it;
        }
    }
    // Capped, since a cut draw left `used` at budget + 1.
    stats.used = std::min(used, budget + 1);

    // Nothing changed since the newest frame: it stands (shown, or waiting in
    // the back buffer to be shown).
    if (Empty(dirty)) return !stats.exhausted;

    // 5. Bands over what changed and what the back buffer missed.
    RasterRect region = Intersect(Union(dirty, st->stale[st->back]), screen);
    if (!Empty(region)) {
        region.y0 = region.y0 / kBandRows * kBandRows;
        region.y1 = std::min((region.y1 + kBandRows - 1) / kBandRows * kBandRows, H);
    }
    std::uint32_t* const out = st->buffers[st->back].data();
    std::vector<std::uint64_t>& bufferFixed = st->bufferFixed[st->back];
    RasterRect written{};
    // The fixed pixels of a front layer may be left unwritten only where one
    // camera draws the whole screen and the region spans its width.
    const bool oneCamera = st->cameras.size() == 1 &&
                           Contains(st->cameras.begin()->second.viewport, screen) &&
                           region.x0 == 0 && region.x1 == W;
    // When no single viewport holds the whole region, the region is filled black first and the
    // cameras draw over it.
    bool covered = false;
    for (const auto& entry : st->cameras)
        covered = covered || Contains(entry.second.viewport, region);
    for (int by = region.y0; by < region.y1; by += kBandRows) {
        const int band = by / kBandRows;
        const int y0 = by, y1 = std::min(by + kBandRows, H);
        // Layer stamp whose fixed pixels the newest frame holds in this band; 0 when none.
        const std::uint64_t lastFixed = st->frameFixed[band];
        std::uint64_t nowFixed = 0;
        bool fixedWritten = false;
        if (!covered) {
            // What no camera covers is black.
            const RasterRect rows{region.x0, y0, region.x1, y1};
            Fill(out, W, rows, 0xFF000000u);
            written = Union(written, rows);
        }
        for (auto& [cameraId, rec] : st->cameras) {
            const RasterRect part =
                Intersect(rec.viewport, RasterRect{region.x0, y0, region.x1, y1});
            if (Empty(part)) continue;
            RasterBand b;
            b.y0 = part.y0;
            b.y1 = part.y1;
            b.width = W;
            b.samples = S;
            b.colour = st->bandColour.data();
            b.depth = st->bandDepth.data();
            b.rowLo = st->rowLo.data();
            b.rowHi = st->rowHi.data();
            // Each row's span is indexed from part.y0; it starts as the whole part and may be
            // narrowed below.
            for (int r = 0; r < part.y1 - part.y0; ++r)
                st->rowLo[r] = part.x0, st->rowHi[r] = part.x1;
            stats.rowsDrawn += static_cast<std::uint64_t>(part.y1 - part.y0);

            // The front layer: the last draw, when it is blended.
            const DrawRecord* layer = nullptr;
            // The blended last draw is drawn through its cached layer, unless the layer was
            // refused for this same stamp; a new stamp tries again.
            if (st->caching && !rec.draws.empty() && rec.draws.back().blend &&
                rec.draws.back().drawn > 0 && rec.layerRefused != rec.draws.back().stamp)
                layer = &rec.draws.back();
            bool fixedValid = false;
            if (layer != nullptr) {
                // A new layer size makes every row's stamp stale, so each is drawn again.
                if (rec.layer.width != W || rec.layer.height != H || rec.layer.samples != S) {
                    RasterLayerResize(&rec.layer, W, H, S);
                    rec.layerRowStamp.assign(static_cast<std::size_t>(H), 0);
                }
                // The layer covered a sample twice: this stamp is refused, and the draw is drawn
                // in the band like any other.
                if (!FillLayerRows(&rec, *layer, part.y0, part.y1, &stats)) {
                    rec.layerRefused = layer->stamp;
                    layer = nullptr;
                }
            }
            if (layer != nullptr) {
                // Its solid samples win wherever nothing opaque can be nearer.
                float least = 1e30f;
                for (int y = part.y0; y < part.y1; ++y)
                    least = std::min(least, rec.layer.leastSolidDepth[y]);
                float nearest = 0.0f;
                for (const DrawRecord& d : rec.draws)
                    if (!d.blend) nearest = std::max(nearest, d.qMax);
                // Fixed only when the layer's smallest solid depth in these rows exceeds the
                // largest qMax of every opaque draw, so no opaque sample can be nearer than a
                // solid one.
                fixedValid = least > nearest;
            }
            if (fixedValid) {
                // Only the pixels that are not all solid are drawn.
                for (int y = part.y0; y < part.y1; ++y) {
                    const int r = y - part.y0;
                    // Rows narrow to the layer's open span; rowHi never drops below rowLo, so a
                    // wholly solid row becomes empty.
                    st->rowLo[r] = std::max(part.x0, rec.layer.openLo[y]);
                    st->rowHi[r] = std::max(st->rowLo[r], std::min(part.x1, rec.layer.openHi[y]));
                }
                // Points at the bits of the part's first row; row r is fixedWords words further
                // on.
                b.fixed = rec.layer.solidBits.data() +
                          static_cast<std::size_t>(part.y0) * rec.layer.words;
                b.fixedWords = rec.layer.words;
            }

            RasterBandClear(&b, rec.background);
            RasterStats rs;
            // The layer is left out here and composited from its cache.
            const std::size_t drawCount = rec.draws.size() - (layer != nullptr ? 1 : 0);
            for (std::size_t i = 0; i < drawCount; ++i) {
                const DrawRecord& d = rec.draws[i];
                // Draws whose bounds miss this part's rows are skipped whole.
                if (d.drawn == 0 || d.bounds.y0 >= part.y1 || d.bounds.y1 <= part.y0) continue;
                for (std::size_t t = 0; t < d.drawn; ++t)
                    if (Overlaps(d.rows[t], part.y0, part.y1))
                        RasterDraw(&b, d.triangles[t], d.shading, &rs);
            }
            if (layer != nullptr) RasterLayerComposite(&b, rec.layer);
            stats.pixelsShaded += rs.pixels;

            // Resolve. The fixed pixels hold the layer's own resolve; a buffer
            // that already holds it there, as the newest frame did, is left be.
            const bool skipFixed = fixedValid && oneCamera && bufferFixed[band] == layer->stamp &&
                                   lastFixed == layer->stamp;
            for (int y = part.y0; y < part.y1; ++y) {
                const int r = y - part.y0;
                std::uint32_t* row = out + static_cast<std::size_t>(y) * W;
                RasterBandResolveRow(b, y, st->rowLo[r], st->rowHi[r], row);
                // An empty span writes nothing and adds nothing to `written`.
                if (st->rowLo[r] < st->rowHi[r])
                    written = Union(written, RasterRect{st->rowLo[r], y, st->rowHi[r], y + 1});
                if (!fixedValid || skipFixed) continue;
                const std::uint64_t* bits = b.fixed + static_cast<std::size_t>(r) * b.fixedWords;
                const std::uint32_t* resolved =
                    rec.layer.resolved.data() + static_cast<std::size_t>(y) * W;
                // lo starts at x1 and hi at x0, so when no run is copied lo >= hi and nothing is
                // added.
                int lo = part.x1, hi = part.x0;
                CopyFixedRuns(bits, part.x0, part.x1, resolved, row, &lo, &hi);
                if (lo < hi) written = Union(written, RasterRect{lo, y, hi, y + 1});
            }
            // Fixed bands are only tracked when one camera covers the whole screen.
            if (fixedValid && oneCamera) {
                nowFixed = layer->stamp;
                fixedWritten = !skipFixed;
            }
        }
        st->frameFixed[band] = nowFixed;
        // A band without fixed pixels clears the buffer's mark. A skipped band keeps its mark,
        // which already equals the stamp.
        if (nowFixed == 0)
            bufferFixed[band] = 0;
        else if (fixedWritten)
            bufferFixed[band] = nowFixed;
    }

    // 6. The other buffer misses what changed here: what the scene changed and
    // was written (pixels written only to catch the back buffer up, and fixed
    // pixels left as they were, changed nothing in the newest frame).
    const RasterRect changed = Intersect(dirty, written);
    // The other buffer, the one shown, misses these changes; this one is now current.
    const int other = 1 - st->back;
    st->stale[other] = Union(st->stale[other], changed);
    st->stale[st->back] = RasterRect{};
    st->backFresh = true;
    st->drawnOnce = true;
    stats.changed = changed;
    return !stats.exhausted;
}

// Without a new frame nothing changes, except that the first flip reports the whole screen.
// Otherwise the buffers swap, and the area reported is what the previously shown buffer, now the
// back buffer, missed.
const std::uint32_t* FrameFlip(FrameState* state, RasterRect* changed) {
    const RasterRect screen{0, 0, state->width, state->height};
    if (!state->backFresh) {
        *changed = state->flippedOnce ? RasterRect{} : screen;
    } else {
        state->back = 1 - state->back;
        state->backFresh = false;
        // The buffer shown before differs from the new one where it missed
        // the changes since it was drawn.
        *changed = state->flippedOnce ? state->stale[state->back] : screen;
    }
    state->flippedOnce = true;
    return state->buffers[1 - state->back].data();
}

// The shown buffer is always the one that is not the back buffer.
const std::uint32_t* FrameShown(const FrameState& state) {
    return state.buffers[1 - state.back].data();
}
