// gl_gauge.h - the gauge's scene drawn through OpenGL by Mesa's llvmpipe (in
// software, in an OSMesa context), as a GL application would draw it, so that
// our engine has a peer to be measured against.
//
// What is drawn, with the engine's conventions: the default archive's three
// meshes and textures, decoded by the engine's own decoders (engine_assets), so
// both renderers see the same data; the gauge's camera (at z 450 looking at the
// origin, 30 degree vertical field of view, near 1, far 4000), light 0 at
// (20, 60, 300), placements and scales; drum on a node turned R = Rz * Ry * Rx
// by pitch and bank, mask turned by bank; premultiplied textures, bilinear
// without mip levels, clamped to the edge; per-vertex diffuse plus the
// engine's ambient; back faces culled; opaque entities first with depth write,
// then transparent ones back to front, blended "over" without depth write;
// texels of alpha 0 discarded.
//
// How: an OpenGL 3.3 core context of OSMesa on a 400 x 400 RGBA buffer. Each
// frame draws a 512 x 512 depth map from light 0 of the shadow casters (drum
// and frame, both faces, texels under half alpha cast nothing) through a
// frustum fitted to the casters' bounding boxes as posed, then the scene into
// a 4-sample framebuffer object whose receivers sample that map with depth
// comparison and linear filtering (2 x 2 percentage closer), and in shadow take
// the shadow colour (30, 30, 30) in place of the light's; the 4 samples are
// resolved by a blit into the context's buffer; glFinish and a one-pixel
// glReadPixels then make sure the frame exists before the call returns.
//
// Differences from the engine: depth is z/w in 24 bits (the engine keeps 1/w
// per sample); a receiver is shadowed by any caster nearer the light, itself
// included, behind a polygon offset (the engine skips the receiver's own
// entity); the map is drawn every frame, with no cache. The thread count is
// llvmpipe's: LP_NUM_THREADS, read when the first context is made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// False with a one-line reason when the archive or a member cannot be read or
// decoded, or OSMesa gives no usable context.
bool OpenGlGauge(const std::string& archivePath, std::string* error);

// Draws one frame at the attitude (the gauge's degrees) and waits for it.
// Returns the centre pixel (RGBA bytes, red lowest).
uint32_t DrawGlGauge(float pitchDegrees, float bankDegrees);

// The last frame, top-down RGBA, 400 x 400.
std::vector<uint8_t> ReadGlGaugeFrame();

void CloseGlGauge();

// The renderer's name as GL gives it, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
std::string GlGaugeRenderer();
