// texture_mips.h - a decoded texture as the rasterizer samples it: the image
// and its mip levels, each padded with one more column and row.
//
// Contract
// - Pure; depends on image_png.h's Image (premultiplied 0xAARRGGBB texels,
//   row 0 on top) and the standard library.
// - Level 0 is the image. Level k + 1 halves each side of level k (rounding
//   down, at least 1); each of its texels is the rounded average, per channel,
//   of the 2 x 2 texels of level k it covers (clamped at an odd edge), so a
//   premultiplied texel stays premultiplied. Levels stop at 1 x 1 or at
//   kMaxTextureLevels.
// - Each level has a stride of width + 1 and height + 1 rows: the extra column
//   and row repeat the last ones. A bilinear fetch at texel (x, y) may so read
//   (x + 1, y + 1) without a test, and still clamps to the edge.
// - `opaque` is the image's: every texel of level 0 has alpha 255 (then every
//   level has).
// - Memory: about 4/3 of the image plus one row and column per level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image_png.h"

inline constexpr int kMaxTextureLevels = 16;

struct TextureLevel {
    std::size_t offset = 0; // of texel (0, 0) in TextureMips::texels
    int width = 0;
    int height = 0;
    int stride = 0; // width + 1
};

struct TextureMips {
    int width = 0;
    int height = 0;
    bool opaque = true;
    std::vector<std::uint32_t> texels; // every level, padded
    std::vector<TextureLevel> levels;
};

// An empty image (0 x 0) gives no levels.
void BuildTextureMips(const Image& image, TextureMips* mips);
