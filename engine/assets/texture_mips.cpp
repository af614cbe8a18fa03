// Mip levels of a texture. See texture_mips.h.
#include "texture_mips.h"

#include <algorithm>

namespace {

// Copies the last column and row of a level into its padding.
void Pad(std::uint32_t* base, const TextureLevel& level) {
    // The padding column is filled row by row first, so the last row copied below already carries
    // its own padding texel and the bottom-right corner ends up equal to the last texel; for a 3 x
    // 2 level (stride 4), texel 3 of each row takes texel 2, then row 2 takes all four texels of
    // row 1.
    for (int y = 0; y < level.height; ++y) {
        std::uint32_t* row = base + static_cast<std::size_t>(y) * level.stride;
        row[level.width] = row[level.width - 1];
    }
    const std::uint32_t* last = base + static_cast<std::size_t>(level.height - 1) * level.stride;
    std::copy(last, last + level.stride,
              base + static_cast<std::size_t>(level.height) * level.stride);
}

// Each 8-bit channel is averaged on its own, and the +2 rounds to nearest with halves going up:
// channels 1, 1, 2 and 2 sum to 6 + 2 = 8, and 8 >> 2 = 2. The largest sum, 4 * 255 + 2 = 1022,
// shifts down to 255, so no channel spills into the next one.
std::uint32_t Average4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t sum = ((a >> shift) & 0xFFu) + ((b >> shift) & 0xFFu) +
                                  ((c >> shift) & 0xFFu) + ((d >> shift) & 0xFFu) + 2u;
        out |= (sum >> 2) << shift;
    }
    return out;
}

} // namespace

void BuildTextureMips(const Image& image, TextureMips* mips) {
    *mips = TextureMips{};
    // A zero or negative side, or a texel count that does not match width * height, leaves the
    // freshly reset mips with no levels.
    if (image.width <= 0 || image.height <= 0 ||
        image.texels.size() != static_cast<std::size_t>(image.width) * image.height)
        return;
    mips->width = image.width;
    mips->height = image.height;
    mips->opaque = image.opaque;
    std::size_t total = 0;
    // Every offset is laid out before anything is allocated; for a 5 x 3 image the levels are 5 x
    // 3 (stride 6, 24 texels), 2 x 1 (stride 3, 6 texels) and 1 x 1 (stride 2, 4 texels), 34
    // texels in all.
    for (int w = image.width, h = image.height, k = 0; k < kMaxTextureLevels; ++k) {
        TextureLevel level;
        level.offset = total;
        level.width = w;
        level.height = h;
        level.stride = w + 1;
        mips->levels.push_back(level);
        total += static_cast<std::size_t>(level.stride) * (h + 1);
        if (w == 1 && h == 1) break;
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
    }
    mips->texels.assign(total, 0);
    std::uint32_t* const base = mips->texels.data();
    const TextureLevel& top = mips->levels[0];
    // The image's rows are packed, but the level's rows are one texel wider, so the rows are
    // copied one at a time.
    for (int y = 0; y < image.height; ++y)
        std::copy_n(image.texels.begin() + static_cast<std::ptrdiff_t>(y) * image.width,
                    image.width, base + top.offset + static_cast<std::size_t>(y) * top.stride);
    Pad(base + top.offset, top);
    for (std::size_t k = 1; k < mips->levels.size(); ++k) {
        const TextureLevel& from = mips->levels[k - 1];
        const TextureLevel& to = mips->levels[k];
        const std::uint32_t* src = base + from.offset;
        std::uint32_t* dst = base + to.offset;
        for (int y = 0; y < to.height; ++y) {
            // The clamp matters once one side has reached 1 while the other still halves: going
            // from 4 x 1 to 2 x 1, y0 and y1 are both row 0, so each texel averages two pairs of
            // the same row.
            const int y0 = std::min(2 * y, from.height - 1),
                      y1 = std::min(2 * y + 1, from.height - 1);
            const std::uint32_t* r0 = src + static_cast<std::size_t>(y0) * from.stride;
            const std::uint32_t* r1 = src + static_cast<std::size_t>(y1) * from.stride;
            for (int x = 0; x < to.width; ++x) {
                const int x0 = std::min(2 * x, from.width - 1),
                          x1 = std::min(2 * x + 1, from.width - 1);
                dst[static_cast<std::size_t>(y) * to.stride + x] =
                    Average4(r0[x0], r0[x1], r1[x0], r1[x1]);
            }
        }
        // Each level is padded right after it is filled, so that it is complete before it serves
        // as the source for the next one.
        Pad(dst, to);
    }
}
