// shadow.h - the shadow pass of a frame: which entities cast onto which, the
// frustum of light 0 around the casters that matter, and the shadow map drawn
// from them (kept while its inputs stay the same).
//
// Depends on: scene/ (entities, transforms, light 0) and raster.h (the map).
// Pure: no OS calls.
//
// Contract
// - Casters are the drawable entities in render mode 4. The light's axis runs
//   from light 0 toward the mean of their origins (origins, not bounds, so a
//   caster turning in place leaves the axis as it was).
// - A caster matters ("useful") when it can darken another entity: no plane
//   separates them with the light on the receiver's side. The planes tried
//   are the ones across the light's axis (the caster wholly farther along it
//   than the receiver's farthest point) and the world's axis-aligned planes
//   (through the gap between the two entities' bounding boxes). A receiver
//   tests the map only when some useful caster other than itself matters to
//   it. The gauge's drum, behind the mask and the bezel, so casts nothing.
// - The map (kShadowMapSize square) is fitted to the useful casters (at most
//   75 degrees off the axis, 2% margin); value > 0 ends it that far along the
//   axis. It is drawn again only when its inputs change: the frustum, and each
//   useful caster's entity, mesh, texture and world matrix. `serial` changes
//   exactly when the map's content may have changed.
// - Limits: 65535 casters at most get their own index in the map.
#pragma once

#include <cstdint>
#include <vector>

#include "raster.h"
#include "scene.h"

inline constexpr int kShadowMapSize = 512;

// The shadow frustum seen from light 0: an axis from the light, and the
// window of x / w and y / w it maps onto the shadow map.
struct LightView {
    Vec3 origin, forward, right, up;
    double centreX = 0, centreY = 0, scaleX = 1, scaleY = 1;
    double nearW = 0.01, farW = 1e30;
};

// Where an entity lies seen from light 0, over its vertices.
struct LightExtent {
    int id = 0;
    bool caster = false;   // render mode 4
    bool useful = false;   // a caster that can darken another entity
    bool receives = false; // some useful caster can darken it
    bool behind = false;   // some vertex at or behind the light
    int index = 0;         // its caster index in the shadow map
    double minW = 0, maxW = 0, minX = 0, maxX = 0, minY = 0, maxY = 0;
    Vec3 boxMin, boxMax; // world bounding box
};

struct ShadowPass {
    bool active = false; // shadows drawn this frame
    LightView view;
    std::vector<LightExtent> extents;
    ShadowMap map;
    std::uint64_t serial = 0;
    std::uint64_t cost = 0; // budget units the map's casters take
    std::vector<double> inputs, inputsNow;
    std::vector<RasterVertex> vertices;
    std::vector<RasterTriangle> triangles;
};

// Prepares this frame's shadows. `reuse` false draws the map whatever its
// inputs (the frame without caches). `serials` gives each mesh or texture a
// number that no other object ever takes. `budget` is charged with the map's
// cost; a caster that does not fit in it is left out.
void ShadowPassPrepare(const Scene& scene, ShadowPass* pass, bool reuse, std::uint64_t budget,
                       std::uint64_t* used);

// The extent of an entity this frame (null when shadows are off or it is not drawable).
const LightExtent* ShadowExtentOf(const ShadowPass& pass, int id);

// Light-space clip coordinates of a world point.
void ShadowLightCoordinates(const LightView& view, Vec3 world, RasterVertex* vertex);
