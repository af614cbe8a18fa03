// engine_internal.h - switches and readings of the engine library that are not
// part of its interface: for the engine's own tests, fuzzers and benchmarks,
// which build the library's exports into themselves (they are not exported
// from Engine3D.dll).
//
// Depends on: render/frame.h (the frame's statistics).
#pragma once

#include "frame.h"

// Off: every RenderWorld draws the whole frame from scratch, without any cache
// (the reference the caches are checked against). On by default; survives
// OpenScreen, not Engine3DShutdown. Ignored before InitEngine3D.
void EngineSetCaching(bool on);

// What the last RenderWorld did (work counted, budget, what changed), or null
// before InitEngine3D.
const FrameStats* EngineLastFrameStats();

// The work budget of every frame from now on, in the units frame.h counts
// (0: the default for the screen). Survives OpenScreen.
void EngineSetFrameBudget(std::uint64_t budget);

// The rectangle the last FlipBuffers drew into the surface (the part of the
// frame that changed on screen), as [x0, x1) x [y0, y1).
RasterRect EngineLastPresentedRect();
