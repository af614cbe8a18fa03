// The shadow pass. See shadow.h.
#include "shadow.h"

#include <algorithm>
#include <cmath>

namespace {

Vec3 ToVec(const float* p) {
    return {p[0], p[1], p[2]};
}

// Beyond 75 degrees off the axis the map would be all stretch: a caster
// reaching past that (or behind the light) is cut there.
constexpr double kMaxTan = 3.7320508075688772;
constexpr double kBehind = 1e-3; // w below this is at or behind the light

// The light's axis: toward the mean of the casters' origins. False when
// nothing casts.
bool LightAxis(const Scene& scene, const Light& light, LightView* view) {
    int count = 0;
    Vec3 sum;
    for (const auto& [id, slot] : scene.entities.byId) {
        const Entity& entity = *slot.object;
        // Only drawable entities in render mode 4 count, and each adds its matrix applied to the
        // zero point, so the axis follows their positions and not their mesh bounds or rotation.
        if (entity.renderMode != 4 || !Drawable(entity)) continue;
        sum = sum + TransformPoint(EntityMatrix(scene, entity), Vec3{});
        ++count;
    }
    if (count == 0) return false;
    view->origin = light.position;
    const Vec3 toCentre = sum * (1.0 / count) - light.position;
    const double distance = Length(toCentre);
    // When the mean of the casters sits on the light, the distance is 0 and the axis falls back to
    // -z instead of dividing by zero.
    view->forward = distance > 0.0 ? toCentre * (1.0 / distance) : Vec3{0, 0, -1};
    // Within about 8 degrees of vertical (|y| > 0.99), a cross product with y would be near zero,
    // so the hint switches to z.
    const Vec3 hint = std::fabs(view->forward.y) > 0.99 ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
    view->right = Normalize(Cross(view->forward, hint));
    // right and forward are unit length and orthogonal, so up comes out unit length without
    // normalizing.
    view->up = Cross(view->right, view->forward);
    return true;
}

void MeasureExtent(const LightView& view, const Mat4& world, const MeshData& mesh,
                   LightExtent* extent) {
    // The bounds start inverted so the first vertex sets every one; a mesh with no complete xyz
    // triple leaves them inverted, with min above max.
    extent->minW = extent->minX = extent->minY = 1e300;
    extent->maxW = extent->maxX = extent->maxY = -1e300;
    extent->boxMin = Vec3{1e300, 1e300, 1e300};
    extent->boxMax = Vec3{-1e300, -1e300, -1e300};
    extent->behind = false;
    for (std::size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
        const Vec3 p = TransformPoint(world, ToVec(&mesh.positions[i]));
        extent->boxMin = {std::min(extent->boxMin.x, p.x), std::min(extent->boxMin.y, p.y),
                          std::min(extent->boxMin.z, p.z)};
        extent->boxMax = {std::max(extent->boxMax.x, p.x), std::max(extent->boxMax.y, p.y),
                          std::max(extent->boxMax.z, p.z)};
        const Vec3 rel = p - view.origin;
        const double w = Dot(rel, view.forward);
        extent->minW = std::min(extent->minW, w);
        extent->maxW = std::max(extent->maxW, w);
        // A vertex at or behind the light has no usable projection, so it only widens the w range
        // and sets the flag; FitLightView then opens the window to the full cone.
        if (w <= kBehind) {
            extent->behind = true;
            continue;
        }
        // x and y are tangents of the angle off the axis: rel with right 2, up 1 and forward 4
        // gives x = 0.5 and y = 0.25.
        const double x = Dot(rel, view.right) / w, y = Dot(rel, view.up) / w;
        extent->minX = std::min(extent->minX, x);
        extent->maxX = std::max(extent->maxX, x);
        extent->minY = std::min(extent->minY, y);
        extent->maxY = std::max(extent->maxY, y);
    }
}

// True when caster c can darken receiver r: no plane leaves the light and r on
// one side and c wholly on the other.
bool CanDarken(const LightExtent& c, const LightExtent& r, Vec3 light) {
    // Because the test is negated, a NaN w, or a caster with no vertices (minW left at 1e300), is
    // rejected too.
    if (!(c.minW < r.maxW)) return false; // c lies wholly beyond r along the axis
    const double cMin[3] = {c.boxMin.x, c.boxMin.y, c.boxMin.z};
    const double cMax[3] = {c.boxMax.x, c.boxMax.y, c.boxMax.z};
    const double rMin[3] = {r.boxMin.x, r.boxMin.y, r.boxMin.z};
    const double rMax[3] = {r.boxMax.x, r.boxMax.y, r.boxMax.z};
    const double l[3] = {light.x, light.y, light.z};
    // On each world axis, a caster box wholly past both the receiver box and the light leaves a
    // separating plane in the gap: with receiver x in [0, 1], light x 5 and caster minimum x 6,
    // max(1, 5) = 5 < 6, so it cannot darken.
    for (int a = 0; a < 3; ++a) {
        if (std::max(rMax[a], l[a]) < cMin[a]) return false;
        if (std::min(rMin[a], l[a]) > cMax[a]) return false;
    }
    return true;
}

// Which casters matter and which receivers need the map, then the frustum
// around the casters that matter. False when no caster matters.
bool FitLightView(const Scene& scene, std::vector<LightExtent>* extents, LightView* view) {
    // First pass: a caster is useful when it can darken any other entity, other casters included;
    // every useful flag must be final before the receiver pass below reads them.
    for (LightExtent& c : *extents) {
        c.useful = false;
        if (!c.caster) continue;
        for (const LightExtent& r : *extents)
            if (r.id != c.id && CanDarken(c, r, view->origin)) c.useful = true;
    }
    bool any = false;
    double minX = kMaxTan, maxX = -kMaxTan, minY = kMaxTan, maxY = -kMaxTan, nearW = 1e300;
    for (LightExtent& r : *extents) {
        r.receives = false;
        for (const LightExtent& c : *extents)
            if (c.useful && c.id != r.id && CanDarken(c, r, view->origin)) r.receives = true;
        // Only useful casters shape the window; receivers that are not casters never widen it.
        if (!r.useful) continue;
        any = true;
        // A caster with a vertex behind the light has no bounded projection, so the window opens
        // to the full plus or minus kMaxTan cone.
        if (r.behind) {
            minX = minY = -kMaxTan;
            maxX = maxY = kMaxTan;
        } else {
            minX = std::min(minX, r.minX), maxX = std::max(maxX, r.maxX);
            minY = std::min(minY, r.minY), maxY = std::max(maxY, r.maxY);
        }
        nearW = std::min(nearW, r.minW);
    }
    if (!any) return false;
    // 2% margin, a little more than the filter's footprint of a texel.
    const double marginX = (maxX - minX) * 0.02 + 1e-6, marginY = (maxY - minY) * 0.02 + 1e-6;
    minX = std::max(minX - marginX, -kMaxTan), maxX = std::min(maxX + marginX, kMaxTan);
    minY = std::max(minY - marginY, -kMaxTan), maxY = std::min(maxY + marginY, kMaxTan);
    // The scale maps the window onto [-1, 1]: x in [-0.5, 1.5] gives centre 0.5 and scale 1, so x
    // = 1.5 lands on 1.
    view->centreX = (minX + maxX) * 0.5, view->scaleX = 2.0 / (maxX - minX);
    view->centreY = (minY + maxY) * 0.5, view->scaleY = 2.0 / (maxY - minY);
    // Near is pulled 1% toward the light so the nearest caster vertex is kept, and never below
    // kBehind.
    view->nearW = std::max(nearW * 0.99, kBehind);
    // A range of zero or less leaves the far plane effectively unbounded.
    view->farW = scene.shadows.range > 0.0 ? scene.shadows.range : 1e30;
    // False when the casters begin beyond the range: a range of 10 with the nearest caster at w 20
    // gives nearW 19.8.
    return view->nearW < view->farW;
}

// Appends the matrix row by row, four values per row.
void PushMatrix(const Mat4& m, std::vector<double>* out) {
    for (const auto& row : m.m)
        out->insert(out->end(), row, row + 4);
}

} // namespace

// Homogeneous result: lightX / lightW is scaleX * (tangent - centreX), in [-1, 1] inside the
// fitted window; the division is left undone here.
void ShadowLightCoordinates(const LightView& view, Vec3 world, RasterVertex* v) {
    const Vec3 rel = world - view.origin;
    const double w = Dot(rel, view.forward);
    v->lightW = static_cast<float>(w);
    v->lightX = static_cast<float>(view.scaleX * (Dot(rel, view.right) - view.centreX * w));
    v->lightY = static_cast<float>(view.scaleY * (Dot(rel, view.up) - view.centreY * w));
}

// A linear search; it returns null whenever the last prepare left the pass inactive, even if
// extents were recorded.
const LightExtent* ShadowExtentOf(const ShadowPass& pass, int id) {
    if (!pass.active) return nullptr;
    for (const LightExtent& extent : pass.extents)
        if (extent.id == id) return &extent;
    return nullptr;
}

void ShadowPassPrepare(const Scene& scene, ShadowPass* pass, bool reuse, std::uint64_t budget,
                       std::uint64_t* used) {
    // Reset first so that every early return leaves the pass inactive.
    pass->active = false;
    pass->extents.clear();
    const Light* light = LightZero(scene);
    // Only shadow kind 2 with a light 0 and at least one caster goes on.
    if (scene.shadows.kind != 2 || light == nullptr || !LightAxis(scene, *light, &pass->view))
        return;
    for (const auto& [id, slot] : scene.entities.byId) {
        const Entity& entity = *slot.object;
        // Every drawable entity gets an extent, receivers as well as casters.
        if (!Drawable(entity)) continue;
        LightExtent extent;
        extent.id = id;
        extent.caster = entity.renderMode == 4;
        MeasureExtent(pass->view, EntityMatrix(scene, entity), entity.mesh->data, &extent);
        pass->extents.push_back(extent);
    }
    if (!FitLightView(scene, &pass->extents, &pass->view)) return;
    pass->active = true;

    const LightView& view = pass->view;
    std::vector<double>& inputs = pass->inputsNow;
    // The signature of everything the map depends on; the last entry is the budget left, clamped
    // at 0, because it decides which triangles fit.
    inputs = {view.origin.x,
              view.origin.y,
              view.origin.z,
              view.forward.x,
              view.forward.y,
              view.forward.z,
              view.centreX,
              view.centreY,
              view.scaleX,
              view.scaleY,
              view.nearW,
              view.farW,
              static_cast<double>(budget - std::min(budget, *used))};
    // Useful casters are numbered from 1 in extent order; from the 65535th on they all share
    // 0xFFFF, and other extents keep index 0.
    int next = 1;
    for (LightExtent& extent : pass->extents) {
        if (!extent.useful) continue;
        extent.index = next < 0xFFFF ? next++ : 0xFFFF;
        const Entity& entity = *scene.entities.Find(extent.id);
        const TextureResource* texture = EntityTexture(entity);
        inputs.push_back(extent.id);
        inputs.push_back(static_cast<double>(entity.mesh->serial));
        // A caster with no texture records 0.
        inputs.push_back(texture != nullptr ? static_cast<double>(texture->serial) : 0.0);
        PushMatrix(EntityMatrix(scene, entity), &inputs);
    }
    // Reuse needs the map already at full size and an identical signature; the stored cost is then
    // charged as if the map had been drawn again.
    if (reuse && pass->map.size == kShadowMapSize && inputs == pass->inputs) {
        *used += pass->cost;
        return;
    }
    pass->inputs = inputs;
    // serial changes on every redraw, and only here.
    ++pass->serial;
    const std::uint64_t usedBefore = *used;
    if (pass->map.size != kShadowMapSize) ShadowMapResize(&pass->map, kShadowMapSize);
    ShadowMapClear(&pass->map);
    const float nearW = static_cast<float>(view.nearW);
    // Capped so that a range larger than a float can hold still converts to a finite value.
    const float farW = static_cast<float>(std::min(view.farW, 3e38));
    for (const LightExtent& extent : pass->extents) {
        if (!extent.useful) continue;
        const Entity& entity = *scene.entities.Find(extent.id);
        const Mat4 world = EntityMatrix(scene, entity);
        const MeshData& mesh = entity.mesh->data;
        // The vertex buffer is reused across casters, and uvs are read two per vertex at the same
        // index, so each mesh needs one uv pair per position.
        const std::size_t count = mesh.positions.size() / 3;
        pass->vertices.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            RasterVertex& v = pass->vertices[i];
            ShadowLightCoordinates(view, TransformPoint(world, ToVec(&mesh.positions[i * 3])), &v);
            v.u = mesh.uvs[i * 2];
            v.v = mesh.uvs[i * 2 + 1];
        }
        pass->triangles.clear();
        RasterSetupFromLight(pass->vertices.data(), count, mesh.indices.data(),
                             mesh.indices.size() / 3, kShadowMapSize, nearW, farW,
                             &pass->triangles);
        RasterTexture texture;
        const TextureResource* resource = EntityTexture(entity);
        texture.mips = resource != nullptr ? &resource->mips : nullptr;
        for (const RasterTriangle& t : pass->triangles) {
            // The triangle that would overrun the budget stops this caster and sets used to budget
            // + 1; every later triangle then fails the same test, so the remaining casters draw
            // nothing.
            if (*used + t.cost > budget) {
                *used = budget + 1; // spent: the rest of the frame is skipped
                break;
            }
            *used += t.cost;
            ShadowDraw(&pass->map, t, texture, extent.index);
        }
    }
    // When the budget ran out, the cost includes the overshoot to budget + 1, so a later reuse
    // charges the same.
    pass->cost = *used - usedBefore;
    ShadowMapFinish(&pass->map);
}
