// frame.h - one frame drawn from the scene: the shadow pass, the draw order,
// the vertex stage and the rasterizer's draws, then the resolve.
//
// Contract
// - Pure: no OS calls. Depends on the scene (scene/) and the rasterizer.
// - RenderScene draws every camera in id order into its viewport, then
//   resolves the samples into `frame` (0xFFRRGGBB, top-down).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "raster.h"
#include "scene.h"

// Where an entity lies seen from light 0 (over its vertices): the range of
// distances along the light's axis and of x / w and y / w across it.
struct LightExtent {
    int id = 0;
    bool caster = false;   // render mode 4
    bool useful = false;   // a caster that can darken another entity
    bool receives = false; // some useful caster can darken it
    bool behind = false;   // some vertex at or behind the light
    int index = 0;         // its caster index in the shadow map
    double minW = 0, maxW = 0, minX = 0, maxX = 0, minY = 0, maxY = 0;
};

// Per-frame working memory, kept between frames so drawing does not allocate.
struct RenderScratch {
    std::vector<RasterVertex> vertices;
    std::vector<std::vector<RasterVertex>> drawVertices; // per draw of a camera's frame
    std::vector<RasterShading> shadings;
    // Blended draws replayed while their inputs stay the same, by camera and
    // entity id; `keep` holds the texture a record names by address.
    struct Layer {
        RasterLayerRecord record;
        std::shared_ptr<const void> keep;
        bool used = false;
    };
    std::map<std::pair<int, int>, Layer> layers;
    std::vector<int> order;
    std::vector<std::pair<double, int>> transparent;
    std::vector<LightExtent> extents;
    // What the shadow map was last drawn from: the light's frustum and each
    // useful caster's id, mesh, texture and world matrix. The same inputs
    // give the same map, so it is only drawn again when one of them changes
    // (in the gauge only the fixed bezel casts onto anything).
    std::vector<double> shadowInputs;
    std::vector<double> shadowInputsNow;
    // Holds the meshes and textures named (by address) in shadowInputs, so
    // that no other object can take one of those addresses meanwhile.
    std::vector<std::shared_ptr<const void>> shadowKeep;
    RasterCounters counters;
};

// Draws into `target` as sized by the caller (its sample count is the
// antialiasing), then resolves it into `frame`.
void RenderScene(const Scene& scene, RasterTarget* target, ShadowMap* shadowMap,
                 RenderScratch* scratch, std::vector<std::uint32_t>* frame);
