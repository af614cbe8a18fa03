// raster_kernels.h - the rasterizer's inner loop: a set-up triangle's rows
// walked a chunk of pixels at a time (coverage, depth test, shading, samples),
// written once in raster_kernels.inl and compiled for SSE2 (every x86-64,
// four pixels a chunk), AVX2 (eight) and AVX-512 (sixteen), which give the
// same bits.
//
// Depends on: raster.h (triangles, shadow maps). Used by raster.cpp alone.
//
// Contract
// - A job draws rows [yFrom, yTo) of one triangle into sample buffers laid
//   out as pixel (x, y) sample s at ((y - rowOrigin) * rowPixels + x) * samples
//   + s, limited per row to columns [rowLo, rowHi) (or [lo, hi)) without the
//   pixels whose bit is set in `fixed`.
// - Sinks: 0 opaque (depth test, colour and depth written), 1 blended (depth
//   test, "over", no depth write), 2 layer store (no depth test; colour, depth
//   and the covered / solid masks written; `doubled` set when a sample is
//   covered twice).
// - `pixels` is increased by the pixel-triangle pairs that wrote a sample.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster.h"

struct RasterKernelJob {
    const RasterTriangle* triangle = nullptr;
    // Shading.
    const std::uint32_t* texels = nullptr;              // the triangle's mip level; null = white
    int stride = 0;                                     // texels per row, padding included
    float scaleU = 0, scaleV = 0, lastU = 0, lastV = 0; // size * 256, (size - 1) * 256
    int ambient = 0, direct = 0;
    int lit[3] = {0, 0, 0}, dark[3] = {0, 0, 0};
    const ShadowMap* shadow = nullptr; // null = no shadow test
    float shadowBias = 0;
    int casterIndex = -1;
    // Target.
    int samples = 1;
    int sink = 0;
    int yFrom = 0, yTo = 0;
    std::uint32_t* colour = nullptr;
    float* depth = nullptr;
    int rowOrigin = 0;
    std::size_t rowPixels = 0;
    const int* rowLo = nullptr; // indexed by y - rowOrigin; null = [lo, hi) for every row
    const int* rowHi = nullptr;
    int lo = 0, hi = 0;
    const std::uint64_t* fixed = nullptr; // row y - rowOrigin at fixedWords words each
    int fixedWords = 0;
    std::uint8_t* covered = nullptr; // layer store: per pixel, like the samples (padded too)
    std::uint8_t* solid = nullptr;
    // Results.
    bool doubled = false;
    std::uint64_t pixels = 0;
};

// One instruction set's inner loops.
struct RasterKernels {
    void (*draw)(RasterKernelJob* job);
    // Fills `count` samples with `colour` and depth 0.
    void (*fill)(std::uint32_t* colour, float* depth, std::size_t count, std::uint32_t value);
    // Averages `count` pixels of four samples each into out (0xFFRRGGBB).
    void (*resolve4)(const std::uint32_t* samples, int count, std::uint32_t* out);
};

extern const RasterKernels kRasterKernelsSse2;
extern const RasterKernels kRasterKernelsAvx2;
extern const RasterKernels kRasterKernelsAvx512;
