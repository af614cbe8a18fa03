// The rasterizer on its own: coverage rules, clipping, texturing, blending,
// resolving and the layer store, with triangles given directly in clip space.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "raster.h"

namespace {

constexpr int kSize = 32;

// A vertex at pixel position (px, py) and distance w, as clip coordinates.
// Triangles here wind counter-clockwise seen with y up (front faces).
RasterVertex At(double px, double py, float w = 1.0f, float u = 0, float v = 0) {
    RasterVertex r;
    r.x = static_cast<float>((px / kSize * 2.0 - 1.0) * w);
    r.y = static_cast<float>((1.0 - py / kSize * 2.0) * w);
    r.w = w;
    r.u = u;
    r.v = v;
    r.diffuse = 1.0f;
    return r;
}

// A texture of the given texels (premultiplied 0xAARRGGBB, row 0 on top).
std::shared_ptr<TextureMips> Texture(int width, int height, std::vector<std::uint32_t> texels) {
    Image image;
    image.width = width;
    image.height = height;
    image.texels = std::move(texels);
    image.opaque = true;
    for (std::uint32_t t : image.texels)
        image.opaque = image.opaque && (t >> 24) == 255;
    auto mips = std::make_shared<TextureMips>();
    BuildTextureMips(image, mips.get());
    return mips;
}

// The whole 32 x 32 screen as one band.
struct Target {
    int samples;
    std::vector<std::uint32_t> colour;
    std::vector<float> depth;
    RasterBand band;

    explicit Target(int s) : samples(s) {
        const std::size_t count = static_cast<std::size_t>(kSize * kSize + kRasterPadPixels) * s;
        colour.assign(count, 0xFF000000u);
        depth.assign(count, 0.0f);
        band.y0 = 0, band.y1 = kSize, band.width = kSize, band.samples = s;
        band.colour = colour.data();
        band.depth = depth.data();
    }
    void Draw(const std::vector<RasterVertex>& v, const std::vector<std::uint32_t>& i,
              const RasterShading& s, bool frontIsCcw = true) {
        RasterSetupParams p;
        p.viewport = {0, 0, kSize, kSize};
        p.nearW = 0.5f;
        p.farW = 1000.0f;
        p.samples = samples;
        p.frontIsCounterClockwise = frontIsCcw;
        p.texture = s.texture.mips;
        std::vector<RasterTriangle> triangles;
        RasterSetup(v.data(), v.size(), i.data(), i.size() / 3, p, &triangles);
        for (const RasterTriangle& t : triangles)
            RasterDraw(&band, t, s, nullptr);
    }
    // Sample 0 of pixel (x, y).
    std::uint32_t At(int x, int y) const {
        return colour[static_cast<std::size_t>(y * kSize + x) * samples];
    }
    std::vector<std::uint32_t> Resolve() const {
        std::vector<std::uint32_t> pixels(kSize * kSize);
        for (int y = 0; y < kSize; ++y)
            RasterBandResolveRow(band, y, 0, kSize, pixels.data() + y * kSize);
        return pixels;
    }
};

RasterShading White() {
    RasterShading s;
    s.ambient = 256; // colours as they are
    return s;
}

TEST(Raster, SharedEdgesCoverEverySampleExactlyOnce) {
    // Half-transparent white blended over black: a sample covered twice would
    // come out brighter, a sample missed would stay black.
    const auto halfWhite = Texture(1, 1, {0x80808080u});
    RasterShading s = White();
    s.blend = true;
    s.texture.mips = halfWhite.get();
    for (int samples : {1, 4}) {
        Target t(samples);
        // A quad with an awkward diagonal, its corners off the pixel grid.
        t.Draw({At(3.3, 2.7), At(4.9, 30.2), At(26.6, 28.9), At(29.1, 5.2)}, {0, 1, 2, 0, 2, 3}, s);
        // Its inside: every sample blended once to the same value.
        for (std::size_t i = 0; i < static_cast<std::size_t>(kSize * kSize * samples); ++i) {
            const std::uint32_t c = t.colour[i];
            ASSERT_TRUE(c == 0xFF000000u || c == 0xFF808080u) << samples << " " << std::hex << c;
        }
        EXPECT_EQ(t.Resolve()[16 * kSize + 16], 0xFF808080u);
    }
}

TEST(Raster, AFanOfSliversCoversEverySampleExactlyOnce) {
    // Slivers at every angle, steep and nearly flat, their corners off the
    // grid: the columns each row walks must take in every covered sample.
    const auto halfWhite = Texture(1, 1, {0x80808080u});
    RasterShading s = White();
    s.blend = true;
    s.texture.mips = halfWhite.get();
    constexpr int kSpokes = 61;
    constexpr double kCentre = 16.1, kRadius = 15.7;
    std::vector<RasterVertex> v = {At(kCentre, kCentre + 0.03)};
    std::vector<std::uint32_t> index;
    for (int i = 0; i < kSpokes; ++i) {
        const double a = 2 * M_PI * i / kSpokes + 0.01;
        v.push_back(At(kCentre + kRadius * std::cos(a), kCentre - kRadius * std::sin(a)));
        index.insert(index.end(), {0u, static_cast<std::uint32_t>(1 + i),
                                   static_cast<std::uint32_t>(1 + (i + 1) % kSpokes)});
    }
    for (int samples : {1, 4}) {
        Target t(samples);
        t.Draw(v, index, s);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                for (int k = 0; k < samples; ++k) {
                    const std::uint32_t c =
                        t.colour[static_cast<std::size_t>(y * kSize + x) * samples + k];
                    // Well inside the polygon every sample is covered once;
                    // nowhere is one covered twice.
                    const bool inside = std::hypot(x + 0.5 - kCentre, y + 0.5 - kCentre) < 14.5;
                    if (inside)
                        ASSERT_EQ(c, 0xFF808080u) << samples << ": " << x << "," << y << " " << k;
                    else
                        ASSERT_TRUE(c == 0xFF000000u || c == 0xFF808080u)
                            << samples << ": " << x << "," << y << " " << k << " " << std::hex << c;
                }
    }
}

TEST(Raster, TopLeftRuleOnPixelCentres) {
    // A rectangle whose edges run exactly through pixel centres: the left and
    // top edges take those pixels, the right and bottom ones do not.
    Target t(1);
    t.Draw({At(8.5, 8.5), At(8.5, 24.5), At(24.5, 24.5), At(24.5, 8.5)}, {0, 1, 2, 0, 2, 3},
           White());
    int covered = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
            const bool drawn = t.At(x, y) == 0xFFFFFFFFu;
            EXPECT_EQ(drawn, inside) << x << "," << y;
            covered += drawn;
        }
    EXPECT_EQ(covered, 256);
}

TEST(Raster, BackFacesAreCulledAndMirroringTurnsThatAround) {
    const auto draw = [](bool counterClockwise, bool mirrored) {
        Target t(1);
        // a, b, c runs counter-clockwise on screen with y up.
        const RasterVertex a = At(4, 28), b = At(28, 28), c = At(16, 4);
        t.Draw(counterClockwise ? std::vector<RasterVertex>{a, b, c}
                                : std::vector<RasterVertex>{a, c, b},
               {0, 1, 2}, White(), !mirrored);
        return t.At(16, 16);
    };
    EXPECT_EQ(draw(true, false), 0xFFFFFFFFu);
    EXPECT_EQ(draw(false, false), 0xFF000000u);
    EXPECT_EQ(draw(false, true), 0xFFFFFFFFu);
    EXPECT_EQ(draw(true, true), 0xFF000000u);
}

TEST(Raster, LightIsAmbientPlusTheDiffuseShareOfTheLightColour) {
    RasterShading s;
    s.ambient = 64; // a quarter
    s.lightColour[0] = 255, s.lightColour[1] = 128, s.lightColour[2] = 0;
    Target t(1);
    std::vector<RasterVertex> v = {At(4, 28), At(28, 28), At(16, 4)};
    for (RasterVertex& r : v)
        r.diffuse = 0.5f;
    t.Draw(v, {0, 1, 2}, s);
    // White times 1/4 + 3/4 * 1/2 * (1, 1/2, 0).
    const std::uint32_t c = t.At(16, 16);
    EXPECT_NEAR(static_cast<int>((c >> 16) & 0xFF), 159, 1);
    EXPECT_NEAR(static_cast<int>((c >> 8) & 0xFF), 111, 1);
    EXPECT_NEAR(static_cast<int>(c & 0xFF), 63, 1);
}

TEST(Raster, ClippingKeepsThePartInFrontAndDropsTheRest) {
    Target t(1);
    // Entirely behind the eye, or straddling w = 0: nothing behind is drawn
    // and nothing crashes.
    t.Draw({At(4, 4, -1.0f), At(28, 4, -2.0f), At(16, 28, -3.0f)}, {0, 1, 2}, White());
    for (std::size_t i = 0; i < kSize * kSize; ++i)
        ASSERT_EQ(t.colour[i], 0xFF000000u);
    // Two corners in front (at the bottom, w = 2), one behind the eye: the
    // part in front reaches from y = 24 to past the top of the screen.
    RasterVertex behind;
    behind.x = 0, behind.y = 3, behind.w = -1;
    RasterVertex left, right;
    left.x = -1, left.y = -1, left.w = 2;
    right.x = 1, right.y = -1, right.w = 2;
    t.Draw({left, right, behind}, {0, 1, 2}, White());
    EXPECT_EQ(t.At(16, 20), 0xFFFFFFFFu);
    EXPECT_EQ(t.At(16, 2), 0xFFFFFFFFu);
    EXPECT_EQ(t.At(16, 26), 0xFF000000u);
    EXPECT_EQ(t.At(1, 20), 0xFF000000u);
}

TEST(Raster, HugeAndNonFiniteTrianglesAreHandled) {
    Target t(4);
    // Far outside the guard band on every side: clipped, covers everything.
    t.Draw({At(-1e7, -1e7), At(0, 1e7), At(1e7, -1e7)}, {0, 1, 2}, White());
    for (std::size_t i = 0; i < kSize * kSize * 4; ++i)
        ASSERT_EQ(t.colour[i], 0xFFFFFFFFu);
    Target n(1);
    RasterVertex bad = At(16, 4);
    bad.x = NAN;
    n.Draw({At(4, 28), At(28, 28), bad}, {0, 1, 2}, White());
    // Out-of-range indices are skipped too.
    n.Draw({At(4, 28), At(28, 28), At(16, 4)}, {0, 1, 7}, White());
    for (std::size_t i = 0; i < kSize * kSize; ++i)
        ASSERT_EQ(n.colour[i], 0xFF000000u);
}

TEST(Raster, TexturingIsPerspectiveCorrect) {
    // A quad leaning away: its near edge (left) at w = 1, its far edge (right)
    // at w = 3. Texture: left half red, right half green. The colour change
    // must sit where u = 0.5 projects, 3/4 of the way across, not halfway.
    const auto texture = Texture(2, 1, {0xFFFF0000u, 0xFF00FF00u});
    RasterShading s = White();
    s.texture.mips = texture.get();
    Target t(1);
    t.Draw({At(0, 0, 1.0f, 0, 0), At(32, 0, 3.0f, 1, 0), At(32, 32, 3.0f, 1, 1),
            At(0, 32, 1.0f, 0, 1)},
           {0, 3, 2, 0, 2, 1}, s);
    int firstGreen = -1;
    for (int x = 0; x < kSize; ++x)
        if ((t.At(x, 16) & 0x00FF00u) > 0x008000u && firstGreen < 0) firstGreen = x;
    // Screen position of u: s(u) = 32 * 3u / (3u + (1 - u)) ... = 24 at u = 0.5.
    EXPECT_NEAR(firstGreen, 24, 1);
}

TEST(Raster, BilinearFilterClampsAtTheEdges) {
    // 2 x 1 texture black | white stretched over 32 pixels: texel centres at
    // u = 0.25 and 0.75; before the first and after the last the edge texel holds.
    const auto texture = Texture(2, 1, {0xFF000000u, 0xFFFFFFFFu});
    RasterShading s = White();
    s.texture.mips = texture.get();
    Target t(1);
    t.Draw({At(0, 0, 1, 0, 0), At(32, 0, 1, 1, 0), At(32, 32, 1, 1, 1), At(0, 32, 1, 0, 1)},
           {0, 3, 2, 0, 2, 1}, s);
    auto grey = [&](int x) { return static_cast<int>(t.At(x, 16) & 0xFF); };
    EXPECT_EQ(grey(0), 0); // clamped, no wrap from the white edge
    EXPECT_EQ(grey(7), 0);
    EXPECT_EQ(grey(31), 255);
    EXPECT_EQ(grey(24), 255);
    int previous = -1;
    for (int x = 8; x < 24; ++x) {
        EXPECT_GT(grey(x), previous); // strictly rising ramp between the centres
        previous = grey(x);
    }
    EXPECT_NEAR(grey(15), 120, 10);
}

TEST(Raster, DepthTestKeepsTheNearestWhateverTheOrder) {
    const auto red = Texture(1, 1, {0xFFFF0000u}), green = Texture(1, 1, {0xFF00FF00u});
    for (bool nearFirst : {true, false}) {
        Target t(4);
        RasterShading nearShade = White(), farShade = White();
        nearShade.texture.mips = red.get();
        farShade.texture.mips = green.get();
        const std::vector<RasterVertex> nearTri = {At(2, 30, 2), At(30, 30, 2), At(16, 2, 2)};
        const std::vector<RasterVertex> farTri = {At(2, 30, 5), At(30, 30, 5), At(16, 2, 5)};
        if (nearFirst) t.Draw(nearTri, {0, 1, 2}, nearShade);
        t.Draw(farTri, {0, 1, 2}, farShade);
        if (!nearFirst) t.Draw(nearTri, {0, 1, 2}, nearShade);
        EXPECT_EQ(t.Resolve()[20 * kSize + 16], 0xFFFF0000u) << nearFirst;
    }
}

TEST(Raster, ResolveAveragesTheFourSamples) {
    Target t(4);
    const std::uint32_t samples[8] = {0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu, 0xFF000000u,
                                      0xFF102030u, 0xFF102030u, 0xFF102030u, 0xFF0C1C2Cu};
    std::copy(samples, samples + 8, t.colour.begin());
    const std::vector<std::uint32_t> out = t.Resolve();
    EXPECT_EQ(out[0], 0xFF808080u);
    EXPECT_EQ(out[1], 0xFF0F1F2Fu);
}

TEST(Raster, ShadowMapMarksWhereACasterIsNearerTheLight) {
    ShadowMap map;
    ShadowMapResize(&map, 16);
    // Seen from the light: a caster (index 3) filling the left half at w = 2.
    std::vector<RasterVertex> caster(4);
    const float xs[4] = {-1, 0, 0, -1}, ys[4] = {1, 1, -1, -1};
    for (int i = 0; i < 4; ++i) {
        caster[static_cast<std::size_t>(i)].lightX = xs[i] * 2,
        caster[static_cast<std::size_t>(i)].lightY = ys[i] * 2;
        caster[static_cast<std::size_t>(i)].lightW = 2;
    }
    const std::vector<std::uint32_t> quad = {0, 1, 2, 0, 2, 3};
    const auto draw = [&](const TextureMips* texture) {
        std::vector<RasterTriangle> triangles;
        RasterSetupFromLight(caster.data(), 4, quad.data(), 2, 16, 0.1f, 100.0f, &triangles);
        RasterTexture t;
        t.mips = texture;
        for (const RasterTriangle& triangle : triangles)
            ShadowDraw(&map, triangle, t, 3);
        ShadowMapFinish(&map);
    };
    draw(nullptr);
    EXPECT_EQ(map.caster[8 * 16 + 3], 3);
    EXPECT_FLOAT_EQ(map.depth[8 * 16 + 3], 0.5f);
    EXPECT_EQ(map.depth[8 * 16 + 12], 0.0f);
    // The footprints say what each 2 x 2 filter reads: all one caster, none, both.
    EXPECT_EQ(map.quadKindCaster[8 * 16 + 3], 1u << 16 | 3u);
    EXPECT_FLOAT_EQ(map.quadNearest[8 * 16 + 3], 0.5f);
    EXPECT_EQ(map.quadKindCaster[8 * 16 + 12], 0u);
    EXPECT_EQ(map.quadKindCaster[8 * 16 + 7] >> 16, 2u);
    // An alpha-tested caster with a transparent texture casts nothing.
    ShadowMapClear(&map);
    const auto clear = Texture(1, 1, {0x00000000u});
    draw(clear.get());
    for (float d : map.depth)
        ASSERT_EQ(d, 0.0f);
}

// The footprint bits stand in for the kinds where most receivers look, so they
// must agree everywhere; 37 puts footprints of a row across word boundaries.
TEST(Raster, ShadowMapFootprintBitsSayWhichHoldACaster) {
    for (int size : {16, 37}) {
        ShadowMap map;
        ShadowMapResize(&map, size);
        std::fill(map.depth.begin(), map.depth.end(), 1.0f); // a build before, all held
        ShadowMapFinish(&map);
        for (std::size_t i = 0; i < map.depth.size(); ++i) {
            map.depth[i] = (i * 7919 % 17) < 3 ? 2.0f : 0.0f;
            map.caster[i] = static_cast<std::uint16_t>(1 + i % 2);
        }
        ShadowMapFinish(&map);
        int held = 0;
        for (std::size_t i = 0; i < map.quadKindCaster.size(); ++i) {
            const bool bit = (map.quadHeld[i / 32] >> (i % 32)) & 1u;
            ASSERT_EQ(bit, map.quadKindCaster[i] != 0) << "size " << size << ", footprint " << i;
            held += bit ? 1 : 0;
        }
        EXPECT_GT(held, 0);
        EXPECT_LT(held, size * size);
    }
}

// A stack like the gauge's: an opaque plate far back, an opaque patch that
// moves, two blended plates with holes and texels of alpha 0, 128 and 255,
// the nearer one shadowed through light coordinates that move.
struct Stack {
    std::shared_ptr<TextureMips> far, near;
    ShadowMap map;

    Stack() {
        std::vector<std::uint32_t> farTexels, nearTexels;
        for (int i = 0; i < 16; ++i) // alpha 0, 128 and 255 in stripes
            farTexels.push_back(i % 4 == 0 ? 0u : i % 4 == 1 ? 0x80402010u : 0xFF30C060u);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const int r = (x - 4) * (x - 4) + (y - 4) * (y - 4);
                nearTexels.push_back(r < 3 ? 0u : r < 7 ? 0x64506432u : 0xFFA08060u);
            }
        far = Texture(4, 4, farTexels);
        near = Texture(8, 8, nearTexels);
        ShadowMapResize(&map, 16);
        for (int i = 0; i < 16 * 16; ++i) {
            map.depth[static_cast<std::size_t>(i)] = (i * 7919 % 13) < 6 ? 4.0f : 0.0f;
            map.caster[static_cast<std::size_t>(i)] = 5;
        }
        ShadowMapFinish(&map);
    }

    // Light falling off across it, so that shading rounds in every lane.
    static std::vector<RasterVertex> Plate(double x0, double y0, double x1, double y1, float w) {
        std::vector<RasterVertex> v = {At(x0, y0, w, 0, 0), At(x0, y1, w, 0, 1),
                                       At(x1, y1, w, 1, 1), At(x1, y0, w, 1, 0)};
        const float diffuse[4] = {0.93f, 0.31f, 0.57f, 0.12f};
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i].diffuse = diffuse[i];
        return v;
    }
    std::vector<RasterVertex> NearPlate(int frame) const {
        std::vector<RasterVertex> v = Plate(0.75, 0.5, 31.25, 31.5, 2.0f);
        for (std::size_t i = 0; i < v.size(); ++i) {
            v[i].lightX = (i & 1 ? 0.9f : -0.8f) + 0.05f * static_cast<float>(frame);
            v[i].lightY = (i & 2 ? 0.7f : -0.9f) - 0.03f * static_cast<float>(frame);
            v[i].lightW = 1.0f;
        }
        return v;
    }
    RasterShading FarShading() const {
        RasterShading s = White();
        s.ambient = 90;
        s.lightColour[0] = 250, s.lightColour[1] = 200, s.lightColour[2] = 120;
        s.blend = true;
        s.texture.mips = far.get();
        return s;
    }
    RasterShading NearShading() const {
        RasterShading s = White();
        s.blend = true;
        s.texture.mips = near.get();
        s.ambient = 64;
        s.lightColour[0] = s.lightColour[1] = s.lightColour[2] = 255;
        s.shadowColour[0] = 40;
        s.shadow = &map;
        return s;
    }
    // Everything but the near plate, in order.
    void DrawUnder(Target* t, int frame) const {
        const std::vector<std::uint32_t> quad = {0, 1, 2, 0, 2, 3};
        t->Draw(Plate(0, 0, 32, 32, 8.0f), quad, White());
        t->Draw(Plate(2 + frame, 3, 9.5 + frame, 11.25, 1.5f), quad, White());
        t->Draw(Plate(1.5, 2.25, 30.5, 29.75, 4.0f), quad, FarShading());
    }
};

TEST(Raster, EveryWidthOfTheInnerLoopDrawsTheSameBits) {
    Stack stack;
    const std::vector<std::uint32_t> quad = {0, 1, 2, 0, 2, 3};
    std::vector<int> widths;
    for (int lanes : {4, 8, 16})
        if (RasterSelectKernels(lanes) == lanes) widths.push_back(lanes);
    RasterSelectKernels(16);
    ASSERT_EQ(widths.front(), 4);
    for (int samples : {1, 4})
        for (int frame = 0; frame < 4; ++frame) {
            std::vector<Target> drawn;
            for (int lanes : widths) {
                drawn.emplace_back(samples);
                RasterSelectKernels(lanes);
                stack.DrawUnder(&drawn.back(), frame);
                drawn.back().Draw(stack.NearPlate(frame), quad, stack.NearShading());
            }
            RasterSelectKernels(16);
            for (std::size_t i = 1; i < drawn.size(); ++i) {
                ASSERT_EQ(drawn[i].colour, drawn[0].colour)
                    << widths[i] << " lanes, " << samples << " samples, frame " << frame;
                ASSERT_EQ(drawn[i].depth, drawn[0].depth)
                    << widths[i] << " lanes, " << samples << " samples, frame " << frame;
            }
            // The stack has what every width must get right: blending over
            // holes, shadowed texels, partly covered edge pixels.
            const std::vector<std::uint32_t>& c = drawn[0].colour;
            EXPECT_GT(std::set<std::uint32_t>(c.begin(), c.end()).size(), 6u);
        }
}

// At every width of the inner loop, which writes the store's masks a register
// of pixels at a time.
TEST(Raster, ALayerStoreCompositedDrawsWhatDrawingTheLayerDoes) {
    Stack stack;
    const std::vector<std::uint32_t> quad = {0, 1, 2, 0, 2, 3};
    for (int lanes : {4, 8, 16})
        for (int samples : {1, 4}) {
            if (RasterSelectKernels(lanes) != lanes) continue;
            SCOPED_TRACE(testing::Message() << lanes << " lanes");
            // Drawn in order...
            Target drawn(samples);
            stack.DrawUnder(&drawn, 1);
            drawn.Draw(stack.NearPlate(1), quad, stack.NearShading());
            // ...and through a store of the near plate composited over the rest.
            Target composited(samples);
            stack.DrawUnder(&composited, 1);
            RasterLayer layer;
            RasterLayerResize(&layer, kSize, kSize, samples);
            RasterLayerClearRows(&layer, 0, kSize);
            RasterSetupParams p;
            p.viewport = {0, 0, kSize, kSize};
            p.nearW = 0.5f, p.farW = 1000.0f, p.samples = samples;
            p.texture = stack.near.get();
            std::vector<RasterTriangle> triangles;
            const std::vector<RasterVertex> plate = stack.NearPlate(1);
            RasterSetup(plate.data(), 4, quad.data(), 2, p, &triangles);
            for (const RasterTriangle& t : triangles)
                ASSERT_TRUE(RasterLayerDraw(&layer, 0, kSize, t, stack.NearShading(), nullptr));
            RasterLayerFinishRows(&layer, 0, kSize);
            RasterLayerComposite(&composited.band, layer);
            EXPECT_EQ(composited.colour, drawn.colour) << samples;
            // Where every sample is solid and nothing opaque is nearer (the
            // moving patch is), the store's own resolve is the pixel.
            const std::vector<std::uint32_t> resolved = drawn.Resolve();
            int solid = 0;
            for (std::size_t i = 0; i < kSize * kSize; ++i) {
                if (layer.solid[i] != (1u << samples) - 1) continue;
                bool nearest = true;
                for (int s = 0; s < samples; ++s)
                    nearest =
                        nearest && layer.depth[i * samples + s] > drawn.depth[i * samples + s];
                if (!nearest) continue;
                ++solid;
                EXPECT_EQ(layer.resolved[i], resolved[i]) << i;
            }
            EXPECT_GT(solid, 100);
            // A draw that covers a sample twice cannot be stood for by a store.
            EXPECT_FALSE(
                RasterLayerDraw(&layer, 0, kSize, triangles[0], stack.NearShading(), nullptr));
        }
    RasterSelectKernels(16);
}

} // namespace
