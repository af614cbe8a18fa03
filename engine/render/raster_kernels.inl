// raster_kernels.inl - the body of raster_kernels.h, included once per
// instruction set: by raster_kernels_sse2.cpp (4 lanes) and, with
// RASTER_KERNELS_AVX2 defined, by raster_kernels_avx2.cpp (8 lanes, compiled
// with -mavx2). Each lane is one pixel while shading and one sample while
// testing and writing samples; every lane computes exactly what the other
// width's lanes compute (the same IEEE operations in the same order, the same
// integer bits), so the two builds draw the same frames.
//
// Numerics of a pixel (shared with the scalar paths of raster.cpp):
//   ox = (float(x) + 0.5) - originX, oy likewise; plane value = (f0 + dy oy) + dx ox
//   w = 1 / max(q, 1e-20); u = uq w, v = vq w; texel position = clamp(u size 256 - 128)
//   diffuse d = clamp(dq w, 0, 1); di = trunc(d 256 + 0.5); scaled = direct di >> 8
//   light_c = (lit_c (256 - shadow) + dark_c shadow) >> 8
//   colour_c = texel_c (ambient + (scaled light_c >> 8)) >> 8, alpha kept
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "raster_kernels.h"

#if defined(RASTER_KERNELS_AVX512)
#define RASTER_ISA raster_avx512
#elif defined(RASTER_KERNELS_AVX2)
#define RASTER_ISA raster_avx2
#else
#define RASTER_ISA raster_sse2
#endif

namespace RASTER_ISA {
namespace {

constexpr int kSubpixel = 16;
constexpr float kMinQ = 1e-20f;

#if defined(RASTER_KERNELS_AVX512)
struct V {
    static constexpr int W = 16;
    using F = __m512;
    using I = __m512i;
    static I Mask(__mmask16 k) { return _mm512_movm_epi32(k); }
    static __mmask16 Bitmask(I m) { return _mm512_movepi32_mask(m); }
    static F Set(float a) { return _mm512_set1_ps(a); }
    static I Set(int a) { return _mm512_set1_epi32(a); }
    static F Add(F a, F b) { return _mm512_add_ps(a, b); }
    static F Sub(F a, F b) { return _mm512_sub_ps(a, b); }
    static F Mul(F a, F b) { return _mm512_mul_ps(a, b); }
    static F Div(F a, F b) { return _mm512_div_ps(a, b); }
    static F Max(F a, F b) { return _mm512_max_ps(a, b); }
    static F Min(F a, F b) { return _mm512_min_ps(a, b); }
    static I Truncate(F a) { return _mm512_cvttps_epi32(a); }
    static F ToFloat(I a) { return _mm512_cvtepi32_ps(a); }
    static I Bits(F a) { return _mm512_castps_si512(a); }
    static F Floats(I a) { return _mm512_castsi512_ps(a); }
    static I Add(I a, I b) { return _mm512_add_epi32(a, b); }
    static I Sub(I a, I b) { return _mm512_sub_epi32(a, b); }
    static I And(I a, I b) { return _mm512_and_si512(a, b); }
    static I Or(I a, I b) { return _mm512_or_si512(a, b); }
    static I AndNot(I a, I b) { return _mm512_andnot_si512(b, a); } // a & ~b
    template <int N> static I ShiftRight(I a) { return _mm512_srli_epi32(a, N); }
    template <int N> static I ShiftLeft(I a) { return _mm512_slli_epi32(a, N); }
    template <int N> static I ShiftRight16(I a) { return _mm512_srli_epi16(a, N); }
    static I Add16(I a, I b) { return _mm512_add_epi16(a, b); }
    static I Mul16(I a, I b) { return _mm512_mullo_epi16(a, b); }
    static I Mul32(I a, I b) { return _mm512_mullo_epi32(a, b); }
    // a * b for lanes both below 2^15: one multiply-add of 16-bit halves.
    static I MulSmall(I a, I b) { return _mm512_madd_epi16(a, b); }
    static I Greater(I a, I b) { return Mask(_mm512_cmpgt_epi32_mask(a, b)); }
    static I Equal(I a, I b) { return Mask(_mm512_cmpeq_epi32_mask(a, b)); }
    static I Greater(F a, F b) { return Mask(_mm512_cmp_ps_mask(a, b, _CMP_GT_OQ)); }
    static I Less(F a, F b) { return Mask(_mm512_cmp_ps_mask(a, b, _CMP_LT_OQ)); }
    static I Select(I mask, I yes, I no) { return _mm512_mask_blend_epi32(Bitmask(mask), no, yes); }
    static bool Any(I mask) { return _mm512_test_epi32_mask(mask, mask) != 0; }
    static unsigned Signs(I mask) { return static_cast<unsigned>(Bitmask(mask)); }
    static I Gather(const std::uint32_t* base, I index) {
        return _mm512_i32gather_epi32(index, base, 4);
    }
    static F GatherF(const float* base, I index) { return _mm512_i32gather_ps(index, base, 4); }
    // Bit index % 32 of word index / 32, as a mask.
    static I GatherBit(const std::uint32_t* words, I index) {
        const I word = _mm512_i32gather_epi32(_mm512_srli_epi32(index, 5), words, 4);
        return Mask(_mm512_test_epi32_mask(
            word, _mm512_sllv_epi32(Set(1), _mm512_and_si512(index, Set(31)))));
    }
    // 16-bit entries; reads two bytes past the entry, so the array needs one to spare.
    static I Gather16(const std::uint16_t* base, I index) {
        return _mm512_and_si512(_mm512_i32gather_epi32(index, base, 2), Set(0xFFFF));
    }
    static I Load(const void* p) { return _mm512_loadu_si512(p); }
    static F LoadF(const float* p) { return _mm512_loadu_ps(p); }
    static void Store(void* p, I a) { _mm512_storeu_si512(p, a); }
    static void Store(float* p, F a) { _mm512_storeu_ps(p, a); }
    static I Lanes() {
        return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    }
    static I LaneBits() {
        return _mm512_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192,
                                 16384, 32768);
    }
    // Lanes of register r of a chunk's samples (four per pixel): each pixel
    // lane of `a` repeated over its samples.
    template <int R> static I Spread(I a) {
        return _mm512_permutexvar_epi32(
            _mm512_setr_epi32(4 * R, 4 * R, 4 * R, 4 * R, 4 * R + 1, 4 * R + 1, 4 * R + 1,
                              4 * R + 1, 4 * R + 2, 4 * R + 2, 4 * R + 2, 4 * R + 2, 4 * R + 3,
                              4 * R + 3, 4 * R + 3, 4 * R + 3),
            a);
    }
    template <int R> static F Spread(F a) { return Floats(Spread<R>(Bits(a))); }
    static constexpr int kPixelsPerRegister4 = 4;
    // The lanes of `a` that `mask` selects, packed to the front of out[0 .. W).
    static void Compress(I a, unsigned mask, std::uint32_t* out) {
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi32(static_cast<__mmask16>(mask), a));
    }
    // The inverse: in[0], in[1] ... to the lanes `mask` selects, 0 elsewhere.
    static I Expand(const std::uint32_t* in, unsigned mask) {
        return _mm512_maskz_expand_epi32(static_cast<__mmask16>(mask), _mm512_loadu_si512(in));
    }
};
#elif defined(RASTER_KERNELS_AVX2)
// Lane indices a byte each, per 8-bit mask: where each packed lane comes from
// (compress), and where each lane's value sits in the packed run (expand).
struct Permutes {
    std::uint64_t compress[256], expand[256];
};
constexpr Permutes MakePermutes() {
    Permutes p{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned packed = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            if (((mask >> lane) & 1u) == 0) continue;
            p.compress[mask] |= static_cast<std::uint64_t>(lane) << (8 * packed);
            p.expand[mask] |= static_cast<std::uint64_t>(packed) << (8 * lane);
            ++packed;
        }
    }
    return p;
}
constexpr Permutes kPermutes = MakePermutes();

struct V {
    static constexpr int W = 8;
    using F = __m256;
    using I = __m256i;
    static F Set(float a) { return _mm256_set1_ps(a); }
    static I Set(int a) { return _mm256_set1_epi32(a); }
    static F Add(F a, F b) { return _mm256_add_ps(a, b); }
    static F Sub(F a, F b) { return _mm256_sub_ps(a, b); }
    static F Mul(F a, F b) { return _mm256_mul_ps(a, b); }
    static F Div(F a, F b) { return _mm256_div_ps(a, b); }
    static F Max(F a, F b) { return _mm256_max_ps(a, b); }
    static F Min(F a, F b) { return _mm256_min_ps(a, b); }
    static I Truncate(F a) { return _mm256_cvttps_epi32(a); }
    static F ToFloat(I a) { return _mm256_cvtepi32_ps(a); }
    static I Bits(F a) { return _mm256_castps_si256(a); }
    static F Floats(I a) { return _mm256_castsi256_ps(a); }
    static I Add(I a, I b) { return _mm256_add_epi32(a, b); }
    static I Sub(I a, I b) { return _mm256_sub_epi32(a, b); }
    static I And(I a, I b) { return _mm256_and_si256(a, b); }
    static I Or(I a, I b) { return _mm256_or_si256(a, b); }
    static I AndNot(I a, I b) { return _mm256_andnot_si256(b, a); } // a & ~b
    template <int N> static I ShiftRight(I a) { return _mm256_srli_epi32(a, N); }
    template <int N> static I ShiftLeft(I a) { return _mm256_slli_epi32(a, N); }
    template <int N> static I ShiftRight16(I a) { return _mm256_srli_epi16(a, N); }
    static I Add16(I a, I b) { return _mm256_add_epi16(a, b); }
    static I Mul16(I a, I b) { return _mm256_mullo_epi16(a, b); }
    static I Mul32(I a, I b) { return _mm256_mullo_epi32(a, b); }
    // a * b for lanes both below 2^15: one multiply-add of 16-bit halves.
    static I MulSmall(I a, I b) { return _mm256_madd_epi16(a, b); }
    static I Greater(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
    static I Equal(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
    static I Greater(F a, F b) { return Bits(_mm256_cmp_ps(a, b, _CMP_GT_OQ)); }
    static I Less(F a, F b) { return Bits(_mm256_cmp_ps(a, b, _CMP_LT_OQ)); }
    static I Select(I mask, I yes, I no) { return _mm256_blendv_epi8(no, yes, mask); }
    static bool Any(I mask) { return !_mm256_testz_si256(mask, mask); }
    static unsigned Signs(I mask) {
        return static_cast<unsigned>(_mm256_movemask_ps(Floats(mask)));
    }
    static I Gather(const std::uint32_t* base, I index) {
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), index, 4);
    }
    static F GatherF(const float* base, I index) { return _mm256_i32gather_ps(base, index, 4); }
    // Bit index % 32 of word index / 32, as a mask.
    static I GatherBit(const std::uint32_t* words, I index) {
        const I word = _mm256_i32gather_epi32(reinterpret_cast<const int*>(words),
                                              _mm256_srli_epi32(index, 5), 4);
        const I bit = _mm256_sllv_epi32(Set(1), _mm256_and_si256(index, Set(31)));
        return _mm256_cmpeq_epi32(_mm256_and_si256(word, bit), bit);
    }
    // 16-bit entries; reads two bytes past the entry, so the array needs one to spare.
    static I Gather16(const std::uint16_t* base, I index) {
        return _mm256_and_si256(
            _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), index, 2), Set(0xFFFF));
    }
    static I Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
    static F LoadF(const float* p) { return _mm256_loadu_ps(p); }
    static void Store(void* p, I a) { _mm256_storeu_si256(static_cast<__m256i*>(p), a); }
    static void Store(float* p, F a) { _mm256_storeu_ps(p, a); }
    static I Lanes() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    static I LaneBits() { return _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128); }
    // Lanes of register r of a chunk's samples (four per pixel): each pixel
    // lane of `a` repeated over its samples.
    template <int R> static I Spread(I a) {
        return _mm256_permutevar8x32_epi32(a,
                                           _mm256_setr_epi32(2 * R, 2 * R, 2 * R, 2 * R, 2 * R + 1,
                                                             2 * R + 1, 2 * R + 1, 2 * R + 1));
    }
    template <int R> static F Spread(F a) { return Floats(Spread<R>(Bits(a))); }
    static constexpr int kPixelsPerRegister4 = 2;
    static I Permute(I a, std::uint64_t lanes) {
        return _mm256_permutevar8x32_epi32(
            a, _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(lanes))));
    }
    static void Compress(I a, unsigned mask, std::uint32_t* out) {
        Store(out, Permute(a, kPermutes.compress[mask]));
    }
    static I Expand(const std::uint32_t* in, unsigned mask) {
        const I selected = Equal(And(Set(static_cast<int>(mask)), LaneBits()), LaneBits());
        return And(Permute(Load(in), kPermutes.expand[mask]), selected);
    }
};
#else
struct V {
    static constexpr int W = 4;
    using F = __m128;
    using I = __m128i;
    static F Set(float a) { return _mm_set1_ps(a); }
    static I Set(int a) { return _mm_set1_epi32(a); }
    static F Add(F a, F b) { return _mm_add_ps(a, b); }
    static F Sub(F a, F b) { return _mm_sub_ps(a, b); }
    static F Mul(F a, F b) { return _mm_mul_ps(a, b); }
    static F Div(F a, F b) { return _mm_div_ps(a, b); }
    static F Max(F a, F b) { return _mm_max_ps(a, b); }
    static F Min(F a, F b) { return _mm_min_ps(a, b); }
    static I Truncate(F a) { return _mm_cvttps_epi32(a); }
    static F ToFloat(I a) { return _mm_cvtepi32_ps(a); }
    static I Bits(F a) { return _mm_castps_si128(a); }
    static F Floats(I a) { return _mm_castsi128_ps(a); }
    static I Add(I a, I b) { return _mm_add_epi32(a, b); }
    static I Sub(I a, I b) { return _mm_sub_epi32(a, b); }
    static I And(I a, I b) { return _mm_and_si128(a, b); }
    static I Or(I a, I b) { return _mm_or_si128(a, b); }
    static I AndNot(I a, I b) { return _mm_andnot_si128(b, a); } // a & ~b
    template <int N> static I ShiftRight(I a) { return _mm_srli_epi32(a, N); }
    template <int N> static I ShiftLeft(I a) { return _mm_slli_epi32(a, N); }
    template <int N> static I ShiftRight16(I a) { return _mm_srli_epi16(a, N); }
    static I Add16(I a, I b) { return _mm_add_epi16(a, b); }
    static I Mul16(I a, I b) { return _mm_mullo_epi16(a, b); }
    static I Mul32(I a, I b) {
        const I even = _mm_mul_epu32(a, b);
        const I odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
        return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                  _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
    }
    // a * b for lanes both below 2^15: one multiply-add of 16-bit halves.
    static I MulSmall(I a, I b) { return _mm_madd_epi16(a, b); }
    static I Greater(I a, I b) { return _mm_cmpgt_epi32(a, b); }
    static I Equal(I a, I b) { return _mm_cmpeq_epi32(a, b); }
    static I Greater(F a, F b) { return Bits(_mm_cmpgt_ps(a, b)); }
    static I Less(F a, F b) { return Bits(_mm_cmplt_ps(a, b)); }
    static I Select(I mask, I yes, I no) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    }
    // Any bit of any lane (values too, not only masks).
    static bool Any(I a) {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_setzero_si128())) != 0xFFFF;
    }
    static unsigned Signs(I mask) { return static_cast<unsigned>(_mm_movemask_ps(Floats(mask))); }
    static I Gather(const std::uint32_t* base, I index) {
        alignas(16) std::int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
        return _mm_setr_epi32(static_cast<int>(base[at[0]]), static_cast<int>(base[at[1]]),
                              static_cast<int>(base[at[2]]), static_cast<int>(base[at[3]]));
    }
    // Bit index % 32 of word index / 32, as a mask.
    static I GatherBit(const std::uint32_t* words, I index) {
        alignas(16) std::int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
        const auto bit = [&](int lane) {
            const auto i = static_cast<std::uint32_t>(at[lane]);
            return -static_cast<int>((words[i / 32] >> (i % 32)) & 1u);
        };
        return _mm_setr_epi32(bit(0), bit(1), bit(2), bit(3));
    }
    static F GatherF(const float* base, I index) {
        alignas(16) std::int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
        return _mm_setr_ps(base[at[0]], base[at[1]], base[at[2]], base[at[3]]);
    }
    static I Gather16(const std::uint16_t* base, I index) {
        alignas(16) std::int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
        return _mm_setr_epi32(base[at[0]], base[at[1]], base[at[2]], base[at[3]]);
    }
    static I Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static F LoadF(const float* p) { return _mm_loadu_ps(p); }
    static void Store(void* p, I a) { _mm_storeu_si128(static_cast<__m128i*>(p), a); }
    static void Store(float* p, F a) { _mm_storeu_ps(p, a); }
    static I Lanes() { return _mm_setr_epi32(0, 1, 2, 3); }
    static I LaneBits() { return _mm_setr_epi32(1, 2, 4, 8); }
    template <int R> static I Spread(I a) { return _mm_shuffle_epi32(a, _MM_SHUFFLE(R, R, R, R)); }
    template <int R> static F Spread(F a) { return Floats(Spread<R>(Bits(a))); }
    static constexpr int kPixelsPerRegister4 = 1;
    // Four lanes do not pack (see kPack); these keep the walk one piece of code.
    static void Compress(I a, unsigned mask, std::uint32_t* out) {
        alignas(16) std::uint32_t v[4];
        Store(v, a);
        int packed = 0;
        for (int lane = 0; lane < 4; ++lane)
            if ((mask >> lane) & 1u) out[packed++] = v[lane];
    }
    static I Expand(const std::uint32_t* in, unsigned mask) {
        alignas(16) std::uint32_t v[4] = {0, 0, 0, 0};
        int packed = 0;
        for (int lane = 0; lane < 4; ++lane)
            if ((mask >> lane) & 1u) v[lane] = in[packed++];
        return Load(v);
    }
};
#endif

using F = V::F;
using I = V::I;
constexpr int W = V::W;

inline int FloorToInt(double t) {
    const int i = static_cast<int>(t);
    return t < static_cast<double>(i) ? i - 1 : i;
}
inline int CeilToInt(double t) {
    const int i = static_cast<int>(t);
    return t > static_cast<double>(i) ? i + 1 : i;
}
inline int FloorToInt(float t) {
    const int i = static_cast<int>(t);
    return t < static_cast<float>(i) ? i - 1 : i;
}

// Fraction of a receiver point in shadow, 0..256, from the four taps around
// map position (tx, ty), filtered (the lanes the quads cannot answer).
std::uint32_t ShadowFraction(const ShadowMap& map, float tx, float ty, float sq, float bias,
                             int own) {
    const int ix = FloorToInt(tx), iy = FloorToInt(ty);
    const float limit = sq * (1.0f + bias);
    const std::uint32_t wx = static_cast<std::uint32_t>((tx - static_cast<float>(ix)) * 256.0f);
    const std::uint32_t wy = static_cast<std::uint32_t>((ty - static_cast<float>(iy)) * 256.0f);
    std::uint32_t shadow = 0;
    for (int k = 0; k < 4; ++k) {
        const int x = ix + (k & 1), y = iy + (k >> 1);
        if (x < 0 || y < 0 || x >= map.size || y >= map.size) continue;
        const std::size_t at = static_cast<std::size_t>(y) * map.size + x;
        if (map.depth[at] > limit && map.caster[at] != own) {
            const std::uint32_t weight = ((k & 1) ? wx : 256 - wx) * ((k >> 1) ? wy : 256 - wy);
            shadow += weight;
        }
    }
    return shadow >> 8;
}

// The plane values of each lane's row, for x = ox: value = row + dx * ox.
struct Row {
    F q, u, v, d, lx, ly, lw;
};

inline F Plane(F row, float dx, F ox) {
    return V::Add(row, V::Mul(V::Set(dx), ox));
}

// Texel position along one axis in 1/256 texel, clamped to the edge texels
// (NaN lands on texel 0).
inline I TexelFixed(F t, float scale, float last) {
    F p = V::Sub(V::Mul(t, V::Set(scale)), V::Set(128.0f));
    p = V::Max(p, V::Set(0.0f));
    p = V::Min(p, V::Set(last));
    return V::Truncate(p);
}

// A texel split into 16-bit channel pairs: rb = blue (low) and red (high),
// ga = green and alpha.
struct Split {
    I rb, ga;
};

inline Split SplitTexel(I t) {
    const I mask = V::Set(0x00FF00FF);
    return {V::And(t, mask), V::And(V::ShiftRight<8>(t), mask)};
}

// (a (256 - f) + b f) >> 8 per channel; f and 256 - f in both halves of each
// lane. Every product and sum stays below 65536.
inline I Lerp16(I a, I b, I f, I notF) {
    return V::ShiftRight16<8>(V::Add16(V::Mul16(a, notF), V::Mul16(b, f)));
}

// Premultiplied "over" with exact rounding of the destination's share, per lane.
inline I Over(I src, I dst) {
    const I mask = V::Set(0x00FF00FF);
    const I inv = V::Sub(V::Set(255), V::ShiftRight<24>(src));
    const I inv2 = V::Or(inv, V::ShiftLeft<16>(inv));
    const I bias = V::Set(0x00800080);
    I rb = V::Add16(V::Mul16(V::And(dst, mask), inv2), bias);
    rb = V::ShiftRight16<8>(V::Add16(rb, V::ShiftRight16<8>(rb)));
    I ga = V::Add16(V::Mul16(V::And(V::ShiftRight<8>(dst), mask), inv2), bias);
    ga = V::ShiftRight16<8>(V::Add16(ga, V::ShiftRight16<8>(ga)));
    const I outRb = V::Add(V::And(src, mask), rb);
    const I outG = V::Add(V::And(V::ShiftRight<8>(src), V::Set(0xFF)), V::And(ga, V::Set(0xFF)));
    return V::Or(V::Or(outRb, V::ShiftLeft<8>(outG)), V::Set(static_cast<int>(0xFF000000u)));
}

// Bits x .. x + W - 1 of a row of 64-bit words (the row has a word to spare).
inline unsigned FixedBits(const std::uint64_t* row, int x) {
    if (row == nullptr) return 0;
    const int word = x >> 6, bit = x & 63;
    std::uint64_t bits = row[word] >> bit;
    if (bit > 64 - W) bits |= row[word + 1] << (64 - bit);
    return static_cast<unsigned>(bits & ((1u << W) - 1));
}

// Everything a walk reads, copied out of the job and the triangle: the
// samples it writes could otherwise alias them, and every store would make the
// compiler read them again.
struct Consts {
    // Planes: the x gradient of each (the row part is in Row).
    float q, u, v, d, lx, ly, lw;
    // ... and their values at the origin and y gradients, for Row.
    float q0, u0, v0, d0, lx0, ly0, lw0;
    float qy, uy, vy, dy, lxy, lyy, lwy;
    float originX, originY;
    const std::uint32_t* texels;
    int stride;
    float scaleU, scaleV, lastU, lastV;
    int ambient, direct, lit[3], dark[3];
    const ShadowMap* shadow;
    float bias; // 1 + the shadow bias
    float shadowBias;
    int own;
    int mapSize;
    const std::uint32_t* kindCaster;
    const float* nearest;
    const std::uint32_t* held;
    const float* depth;
    const std::uint16_t* caster;
};

Consts MakeConsts(const RasterKernelJob& job, const RasterTriangle& t) {
    Consts k;
    k.q = t.q[1], k.u = t.uq[1], k.v = t.vq[1], k.d = t.dq[1];
    k.lx = t.lx[1], k.ly = t.ly[1], k.lw = t.lw[1];
    k.q0 = t.q[0], k.u0 = t.uq[0], k.v0 = t.vq[0], k.d0 = t.dq[0];
    k.lx0 = t.lx[0], k.ly0 = t.ly[0], k.lw0 = t.lw[0];
    k.qy = t.q[2], k.uy = t.uq[2], k.vy = t.vq[2], k.dy = t.dq[2];
    k.lxy = t.lx[2], k.lyy = t.ly[2], k.lwy = t.lw[2];
    k.originX = t.originX, k.originY = t.originY;
    k.texels = job.texels;
    k.stride = job.stride;
    k.scaleU = job.scaleU, k.scaleV = job.scaleV, k.lastU = job.lastU, k.lastV = job.lastV;
    k.ambient = job.ambient, k.direct = job.direct;
    for (int c = 0; c < 3; ++c)
        k.lit[c] = job.lit[c], k.dark[c] = job.dark[c];
    k.shadow = job.shadow;
    k.bias = 1.0f + job.shadowBias;
    k.shadowBias = job.shadowBias;
    k.own = job.casterIndex;
    k.mapSize = job.shadow != nullptr ? job.shadow->size : 0;
    k.kindCaster = job.shadow != nullptr ? job.shadow->quadKindCaster.data() : nullptr;
    k.nearest = job.shadow != nullptr ? job.shadow->quadNearest.data() : nullptr;
    k.held = job.shadow != nullptr ? job.shadow->quadHeld.data() : nullptr;
    k.depth = job.shadow != nullptr ? job.shadow->depth.data() : nullptr;
    k.caster = job.shadow != nullptr ? job.shadow->caster.data() : nullptr;
    return k;
}

// The filtered shadow fraction of each lane whose footprint lies inside the
// map (quad: its top-left tap), as ShadowFraction filters one: each tap's
// weight where it holds another caster nearer than the point. Kept out of
// line: few chunks need it.
__attribute__((noinline)) I FilterLanes(const Consts& k, F tx, F ty, I ix, I iy, I quad, F limit) {
    const I wx = V::Truncate(V::Mul(V::Sub(tx, V::ToFloat(ix)), V::Set(256.0f)));
    const I wy = V::Truncate(V::Mul(V::Sub(ty, V::ToFloat(iy)), V::Set(256.0f)));
    const I nwx = V::Sub(V::Set(256), wx), nwy = V::Sub(V::Set(256), wy);
    const I own = V::Set(k.own);
    const auto tap = [&](int offset, I weight) {
        const F depth = V::GatherF(k.depth + offset, quad);
        const I caster = V::Gather16(k.caster + offset, quad);
        return V::And(V::AndNot(V::Greater(depth, limit), V::Equal(caster, own)), weight);
    };
    I sum = tap(0, V::MulSmall(nwx, nwy));
    sum = V::Add(sum, tap(1, V::MulSmall(wx, nwy)));
    sum = V::Add(sum, tap(k.mapSize, V::MulSmall(nwx, wy)));
    sum = V::Add(sum, tap(k.mapSize + 1, V::MulSmall(wx, wy)));
    return V::ShiftRight<8>(sum);
}

// The shadow fraction of each lane: most lanes read a footprint of the map
// that answers at once (no caster, or one caster nearer than the point in all
// four taps); the others are filtered, all at once where the footprint lies
// inside the map and one by one at its edges.
__attribute__((always_inline)) inline I ShadowLanes(const Consts& k, const Row& row, F ox, F q,
                                                    I di) {
    const F lwq = Plane(row.lw, k.lw, ox);
    const F lxq = Plane(row.lx, k.lx, ox);
    const F lyq = Plane(row.ly, k.ly, ox);
    const F inv = V::Div(V::Set(1.0f), lwq);
    const F size = V::Set(static_cast<float>(k.mapSize));
    const F half = V::Set(0.5f);
    const F sx = V::Mul(lxq, inv), sy = V::Mul(lyq, inv);
    const F sq = V::Mul(q, inv);
    const F tx = V::Sub(V::Mul(V::Add(V::Mul(sx, half), half), size), half);
    const F ty = V::Sub(V::Mul(V::Sub(half, V::Mul(sy, half)), size), half);
    const F minusOne = V::Set(-1.0f);
    const I eligible = V::And(V::Greater(di, V::Set(0)), V::Greater(lwq, V::Set(0.0f)));
    const I inside = V::And(V::And(V::Greater(tx, minusOne), V::Less(tx, size)),
                            V::And(V::Greater(ty, minusOne), V::Less(ty, size)));
    const I live = V::And(eligible, inside);
    if (!V::Any(live)) return V::Set(0);
    // floor: truncation, one less where that rounded up.
    I ix = V::Truncate(tx), iy = V::Truncate(ty);
    ix = V::Add(ix, V::Less(tx, V::ToFloat(ix)));
    iy = V::Add(iy, V::Less(ty, V::ToFloat(iy)));
    const F limit = V::Mul(sq, V::Set(k.bias));
    const I last = V::Set(k.mapSize - 1);
    const I interior = V::And(V::And(V::Greater(ix, V::Set(-1)), V::Greater(iy, V::Set(-1))),
                              V::And(V::And(V::Greater(last, ix), V::Greater(last, iy)),
                                     V::Greater(limit, V::Set(0.0f))));
    const I quad = V::And(V::Add(V::MulSmall(iy, V::Set(k.mapSize)), ix), V::And(interior, live));
    // Most footprints hold no caster: their bits answer without the kinds.
    const I held = V::And(V::And(interior, live), V::GatherBit(k.held, quad));
    if (!V::Any(V::Or(held, V::AndNot(live, interior)))) return V::Set(0);
    const I kindCaster = V::Gather(k.kindCaster, quad);
    const F nearest = V::GatherF(k.nearest, quad);
    const I kind = V::ShiftRight<16>(kindCaster);
    const I mine = V::Equal(V::And(kindCaster, V::Set(0xFFFF)), V::Set(k.own));
    const I one = V::Equal(kind, V::Set(1));
    const I known = V::And(interior, V::Or(V::Equal(kind, V::Set(0)), V::And(one, mine)));
    const I full = V::AndNot(V::And(V::And(interior, one), V::Greater(nearest, limit)), mine);
    I fraction = V::And(V::And(full, live), V::Set(256));
    const I slowLanes = V::AndNot(V::AndNot(live, known), full);
    // Footprints inside the map: every lane at once.
    const I filtered = V::And(slowLanes, interior);
    if (V::Any(filtered))
        fraction = V::Select(filtered, FilterLanes(k, tx, ty, ix, iy, quad, limit), fraction);
    // At the map's edges a footprint loses taps: one lane at a time.
    const unsigned slow = V::Signs(V::AndNot(slowLanes, interior));
    if (slow != 0) {
        alignas(32) float txs[W], tys[W], sqs[W];
        alignas(32) std::int32_t out[W];
        V::Store(txs, tx);
        V::Store(tys, ty);
        V::Store(sqs, sq);
        V::Store(out, fraction);
        for (int lane = 0; lane < W; ++lane)
            if ((slow >> lane) & 1u)
                out[lane] = static_cast<std::int32_t>(ShadowFraction(
                    *k.shadow, txs[lane], tys[lane], sqs[lane], k.shadowBias, k.own));
        fraction = V::Load(out);
    }
    return fraction;
}

// Shades a chunk of pixels (centres ox, depths q): their colours. A colour's
// alpha is its texel's, so a lane is visible where the colour's alpha is above 0.
template <bool Textured, bool Shadowed>
__attribute__((always_inline)) inline I Shade(const Consts& k, const Row& row, F ox, F q) {
    const F w = V::Div(V::Set(1.0f), V::Max(q, V::Set(kMinQ)));
    F d = V::Max(V::Mul(Plane(row.d, k.d, ox), w), V::Set(0.0f));
    d = V::Min(d, V::Set(1.0f));
    const I di = V::Truncate(V::Add(V::Mul(d, V::Set(256.0f)), V::Set(0.5f)));
    const I scaled = V::ShiftRight<8>(V::MulSmall(di, V::Set(k.direct)));

    I factor[3];
    I fraction = V::Set(0);
    if constexpr (Shadowed) fraction = ShadowLanes(k, row, ox, q, di);
    if (Shadowed && V::Any(fraction)) {
        const I clear = V::Sub(V::Set(256), fraction);
        for (int c = 0; c < 3; ++c) {
            // clear in the low half, fraction in the high one: one multiply-add.
            const I light = V::ShiftRight<8>(V::MulSmall(V::Or(clear, V::ShiftLeft<16>(fraction)),
                                                         V::Set(k.lit[c] | k.dark[c] << 16)));
            factor[c] = V::Add(V::Set(k.ambient), V::ShiftRight<8>(V::MulSmall(scaled, light)));
        }
    } else if (k.lit[0] == k.lit[1] && k.lit[1] == k.lit[2]) {
        factor[0] = factor[1] = factor[2] =
            V::Add(V::Set(k.ambient), V::ShiftRight<8>(V::MulSmall(scaled, V::Set(k.lit[0]))));
    } else {
        for (int c = 0; c < 3; ++c)
            factor[c] =
                V::Add(V::Set(k.ambient), V::ShiftRight<8>(V::MulSmall(scaled, V::Set(k.lit[c]))));
    }

    Split texel;
    if constexpr (Textured) {
        const I fu = TexelFixed(V::Mul(Plane(row.u, k.u, ox), w), k.scaleU, k.lastU);
        const I fv = TexelFixed(V::Mul(Plane(row.v, k.v, ox), w), k.scaleV, k.lastV);
        const I at =
            V::Add(V::MulSmall(V::ShiftRight<8>(fv), V::Set(k.stride)), V::ShiftRight<8>(fu));
        const I low = V::Set(0xFF);
        const I fx = V::And(fu, low), fy = V::And(fv, low);
        const I fx2 = V::Or(fx, V::ShiftLeft<16>(fx));
        const I fy2 = V::Or(fy, V::ShiftLeft<16>(fy));
        const I full = V::Set(0x01000100);
        const I notFx2 = V::Sub(full, fx2), notFy2 = V::Sub(full, fy2);
        const Split t00 = SplitTexel(V::Gather(k.texels, at));
        const Split t01 = SplitTexel(V::Gather(k.texels + 1, at));
        const Split t10 = SplitTexel(V::Gather(k.texels + k.stride, at));
        const Split t11 = SplitTexel(V::Gather(k.texels + k.stride + 1, at));
        const I topRb = Lerp16(t00.rb, t01.rb, fx2, notFx2);
        const I topGa = Lerp16(t00.ga, t01.ga, fx2, notFx2);
        const I bottomRb = Lerp16(t10.rb, t11.rb, fx2, notFx2);
        const I bottomGa = Lerp16(t10.ga, t11.ga, fx2, notFx2);
        texel.rb = Lerp16(topRb, bottomRb, fy2, notFy2);
        texel.ga = Lerp16(topGa, bottomGa, fy2, notFy2);
    } else {
        texel.rb = texel.ga = V::Set(0x00FF00FF);
    }
    const I rbFactor = V::Or(factor[2], V::ShiftLeft<16>(factor[0]));
    const I gaFactor = V::Or(factor[1], V::Set(256 << 16));
    const I rb = V::ShiftRight16<8>(V::Mul16(texel.rb, rbFactor));
    const I ga = V::ShiftRight16<8>(V::Mul16(texel.ga, gaFactor));
    return V::Or(rb, V::ShiftLeft<8>(ga));
}

// Four bits a pixel, as many pixels as a 16-bit mask holds, spread to a byte
// a pixel (little-endian: the first pixel in the lowest byte).
inline std::uint32_t NibblesToBytes(unsigned v) {
    return (v & 0xFu) | ((v & 0xF0u) << 4) | ((v & 0xF00u) << 8) | ((v & 0xF000u) << 12);
}

// Sample registers of a chunk: four with four samples a pixel, one with one.
template <int S> constexpr int kRegisters = S == 4 ? 4 : 1;

template <int S, int R> inline I SpreadPixels(I a) {
    if constexpr (S == 4)
        return V::template Spread<R>(a);
    else
        return a;
}
template <int S, int R> inline F SpreadPixels(F a) {
    if constexpr (S == 4)
        return V::template Spread<R>(a);
    else
        return a;
}

// Calls f(std::integral_constant<int, r>) for r = 0 .. R - 1.
template <int R, typename Fn> __attribute__((always_inline)) inline void ForEachRegister(Fn&& f) {
    [&]<int... r>(std::integer_sequence<int, r...>) {
        (f(std::integral_constant<int, r>{}), ...);
    }
    (std::make_integer_sequence<int, R>{});
}

// The pixels of a chunk that have a sample to store: bit p for pixel p, from
// the samples' bits (four a pixel, or one).
template <int S> inline unsigned PixelBits(std::uint64_t samples) {
    if constexpr (S == 1) {
        return static_cast<unsigned>(samples);
    } else {
        std::uint64_t x = samples | samples >> 1;
        x = (x | x >> 2) & 0x1111111111111111ull; // one bit a nibble
        x = (x | x >> 3) & 0x0303030303030303ull;
        x = (x | x >> 6) & 0x000F000F000F000Full;
        x = (x | x >> 12) & 0x000000FF000000FFull;
        return static_cast<unsigned>((x | x >> 24) & 0xFFFFu);
    }
}

// With eight or sixteen lanes a triangle's walk tests the samples of many
// chunks first, then shades the pixels that have a sample to store packed W
// to a chunk, then stores: rows of thin facets would otherwise leave two lanes
// of five empty in the costly part. A pixel's colour depends on its position
// alone, so packing changes no bit. At most kBatch pixels wait (the buffers
// stay in the first-level cache). Four lanes lose little to short rows and
// more to packing: they shade each chunk where it is tested.
constexpr bool kPack = W >= 8;
constexpr int kBatch = 1024;

struct Batch {
    struct Chunk {
        std::uint64_t passBits; // the samples that passed, W a register
        int x, y;
        float rowQ;
        unsigned pixelBits;
    };
    alignas(64) std::uint32_t at[kBatch + W]; // y << 16 | x of each waiting pixel
    alignas(64) std::uint32_t colour[kBatch + W];
    Chunk chunks[kBatch]; // every chunk holds a waiting pixel: never more than pixels
    int pixels = 0, count = 0;
};

// The planes' row parts for each lane's row (oy its centre's offset), the
// light's only when shadowed.
template <bool Shadowed> inline Row RowAt(const Consts& k, F oy) {
    const auto part = [&](float f0, float dy) {
        return V::Add(V::Set(f0), V::Mul(V::Set(dy), oy));
    };
    Row row;
    row.q = part(k.q0, k.qy);
    row.u = part(k.u0, k.uy);
    row.v = part(k.v0, k.vy);
    row.d = part(k.d0, k.dy);
    if constexpr (Shadowed) {
        row.lx = part(k.lx0, k.lxy);
        row.ly = part(k.ly0, k.lyy);
        row.lw = part(k.lw0, k.lwy);
    }
    return row;
}

// Shades the batch's pixels, W at a time, into batch.colour.
template <bool Textured, bool Shadowed>
__attribute__((noinline)) void ShadeBatch(const Consts& k, Batch& batch) {
    const int n = batch.pixels;
    for (int i = n; i < n + W; ++i) // the last chunk's spare lanes repeat a pixel
        batch.at[i] = batch.at[n - 1];
    for (int i = 0; i < n; i += W) {
        const I at = V::Load(batch.at + i);
        const F ox =
            V::Sub(V::Add(V::ToFloat(V::And(at, V::Set(0xFFFF))), V::Set(0.5f)), V::Set(k.originX));
        const F oy =
            V::Sub(V::Add(V::ToFloat(V::ShiftRight<16>(at)), V::Set(0.5f)), V::Set(k.originY));
        const Row row = RowAt<Shadowed>(k, oy);
        const F q = Plane(row.q, k.q, ox);
        V::Store(batch.colour + i, Shade<Textured, Shadowed>(k, row, ox, q));
    }
}

template <int S, int Sink, bool Textured, bool Shadowed> void Walk(RasterKernelJob& job) {
    const RasterTriangle& t = *job.triangle;
    const Consts k = MakeConsts(job, t);
    constexpr int R = kRegisters<S>;
    // The first pixel of sample register r is r * kPixelsPerRegister.
    constexpr int kPixelsPerRegister = S == 4 ? V::kPixelsPerRegister4 : W;
    const double lowest = t.x0 - 1, highest = t.x1;
    const std::int64_t step[3] = {t.a[0] * kSubpixel, t.a[1] * kSubpixel, t.a[2] * kSubpixel};
    // Per sample register and edge: the edge's value at each lane's sample,
    // minus its value at the centre of the chunk's first pixel. Small enough
    // for 32 bits; the chunk's own value is clamped to +-2^30, which keeps
    // every sign (the lane parts stay below 2^27).
    I laneParts[3][R];
    {
        alignas(32) std::int32_t pixel[R][W], offset[3][W];
        for (int r = 0; r < R; ++r)
            for (int lane = 0; lane < W; ++lane)
                pixel[r][lane] = r * kPixelsPerRegister + (S == 4 ? lane / 4 : lane);
        for (int e = 0; e < 3; ++e)
            for (int lane = 0; lane < W; ++lane)
                offset[e][lane] =
                    static_cast<std::int32_t>(t.sampleOffset[e][S == 4 ? lane % 4 : 0]);
        for (int e = 0; e < 3; ++e)
            for (int r = 0; r < R; ++r)
                laneParts[e][r] =
                    V::Add(V::Mul32(V::Set(static_cast<int>(step[e])), V::Load(pixel[r])),
                           V::Load(offset[e]));
    }
    alignas(32) float sampleQs[W];
    for (int lane = 0; lane < W; ++lane)
        sampleQs[lane] = t.sampleQ[S == 4 ? lane % 4 : 0];
    const F sampleQ = V::LoadF(sampleQs);
    const I lanes = V::Lanes();
    const I laneBits = V::LaneBits();
    const F laneCentres = V::Add(V::ToFloat(lanes), V::Set(0.5f));
    const I opaqueAlpha = V::Set(static_cast<int>(0xFF000000u));
    std::uint64_t shaded = 0;
    Batch batch; // unused with four lanes

    // Stores the samples of a chunk that passed and whose pixel is visible.
    const auto store = [&](const Batch::Chunk& chunk, I colour) __attribute__((always_inline)) {
        const I visible = V::Greater(V::ShiftRight<24>(colour), V::Set(0));
        shaded += static_cast<unsigned>(__builtin_popcount(V::Signs(visible) & chunk.pixelBits));
        const int x = chunk.x;
        const std::size_t rowBase =
            static_cast<std::size_t>(chunk.y - job.rowOrigin) * job.rowPixels;
        std::uint32_t* const colourRow = job.colour + rowBase * S;
        float* const depthRow = job.depth + rowBase * S;
        const F ox = V::Sub(V::Add(V::ToFloat(V::Set(x)), laneCentres), V::Set(k.originX));
        const F q = V::Add(V::Set(chunk.rowQ), V::Mul(V::Set(k.q), ox));
        I solid = V::Set(0);
        if constexpr (Sink == 2) solid = V::Equal(V::ShiftRight<24>(colour), V::Set(255));
        ForEachRegister<R>([&](auto r) {
            const unsigned passed =
                static_cast<unsigned>((chunk.passBits >> (r * W)) & ((1u << W) - 1));
            if (passed == 0) return;
            const I m =
                V::And(V::Equal(V::And(V::Set(static_cast<int>(passed)), laneBits), laneBits),
                       SpreadPixels<S, r>(visible));
            std::uint32_t* const c = colourRow + (x * S + r * W);
            float* const d = depthRow + (x * S + r * W);
            const I src = SpreadPixels<S, r>(colour);
            const I old = V::Load(c);
            if constexpr (Sink == 0) {
                const F sampleDepth = V::Add(SpreadPixels<S, r>(q), sampleQ);
                V::Store(c, V::Select(m, V::Or(src, opaqueAlpha), old));
                V::Store(d, V::Floats(V::Select(m, V::Bits(sampleDepth), V::Bits(V::LoadF(d)))));
            } else if constexpr (Sink == 1) {
                V::Store(c, V::Select(m, Over(src, old), old));
            } else {
                const F sampleDepth = V::Add(SpreadPixels<S, r>(q), sampleQ);
                V::Store(c, V::Select(m, src, old));
                V::Store(d, V::Floats(V::Select(m, V::Bits(sampleDepth), V::Bits(V::LoadF(d)))));
                const unsigned bits = V::Signs(m);
                const unsigned solidBits = bits & V::Signs(SpreadPixels<S, r>(solid));
                const std::size_t at =
                    rowBase + static_cast<std::size_t>(x) + r * kPixelsPerRegister;
                if constexpr (S == 4) {
                    // The register's pixels' masks at once (the stores are
                    // padded past their last pixel).
                    constexpr std::size_t kBytes = W / 4;
                    std::uint32_t covered = 0, solidMask = 0;
                    std::memcpy(&covered, job.covered + at, kBytes);
                    std::memcpy(&solidMask, job.solid + at, kBytes);
                    const std::uint32_t mine = NibblesToBytes(bits);
                    if ((covered & mine) != 0) job.doubled = true;
                    covered |= mine;
                    solidMask |= NibblesToBytes(solidBits);
                    std::memcpy(job.covered + at, &covered, kBytes);
                    std::memcpy(job.solid + at, &solidMask, kBytes);
                } else {
                    for (int p = 0; p < W; ++p) {
                        const unsigned mine = (bits >> p) & 1u;
                        if (mine == 0) continue;
                        if ((job.covered[at + p] & mine) != 0) job.doubled = true;
                        job.covered[at + p] = static_cast<std::uint8_t>(job.covered[at + p] | mine);
                        job.solid[at + p] =
                            static_cast<std::uint8_t>(job.solid[at + p] | ((solidBits >> p) & 1u));
                    }
                }
            }
        });
    };

    // Shades the waiting pixels, then stores each chunk in the order it was tested.
    const auto flush = [&] {
        if (batch.count == 0) return;
        ShadeBatch<Textured, Shadowed>(k, batch);
        int next = 0;
        for (int i = 0; i < batch.count; ++i) {
            store(batch.chunks[i], V::Expand(batch.colour + next, batch.chunks[i].pixelBits));
            next += __builtin_popcount(batch.chunks[i].pixelBits);
        }
        batch.pixels = batch.count = 0;
    };

    // Each edge's value at the centre of column 0 of the row, and the columns
    // where it crosses the row: for a pixel's first sample inside (any) and
    // its last (every). The crossings are followed from row to row in
    // doubles; their drift stays far below the pixel of slack that the floor
    // and ceiling below leave, and coverage is exact per sample anyway: the
    // columns only choose which chunks are tested, and which need no edge test.
    std::int64_t rowValue[3];
    double anyCross[3], everyCross[3], crossStep[3];
    for (int e = 0; e < 3; ++e) {
        rowValue[e] = t.a[e] * (kSubpixel / 2) +
                      t.b[e] * (static_cast<std::int64_t>(job.yFrom) * kSubpixel + kSubpixel / 2) +
                      t.c[e];
        anyCross[e] = -static_cast<double>(rowValue[e] + t.offMax[e]) * t.inverse[e];
        everyCross[e] = -static_cast<double>(rowValue[e] + t.offMin[e]) * t.inverse[e];
        crossStep[e] = -static_cast<double>(t.b[e] * kSubpixel) * t.inverse[e];
    }
    const auto nextRow = [&] {
        for (int e = 0; e < 3; ++e) {
            rowValue[e] += t.b[e] * kSubpixel;
            anyCross[e] += crossStep[e];
            everyCross[e] += crossStep[e];
        }
    };

    for (int y = job.yFrom; y < job.yTo; ++y, nextRow()) {
        const int r0 = y - job.rowOrigin;
        const int lo = job.rowLo != nullptr ? job.rowLo[r0] : job.lo;
        const int hi = job.rowHi != nullptr ? job.rowHi[r0] : job.hi;
        int anyLo = std::max(t.x0, lo), anyHi = std::min(t.x1, hi) - 1;
        if (anyLo > anyHi) continue;
        int fullLo = anyLo, fullHi = anyHi;
        for (int e = 0; e < 3; ++e) {
            if (t.a[e] == 0) {
                if (rowValue[e] + t.offMax[e] < 0) anyHi = anyLo - 1;
                if (rowValue[e] + t.offMin[e] < 0) fullHi = fullLo - 1;
                continue;
            }
            const double any = std::clamp(anyCross[e], lowest, highest);
            const double every = std::clamp(everyCross[e], lowest, highest);
            if (t.a[e] > 0) {
                anyLo = std::max(anyLo, FloorToInt(any));
                fullLo = std::max(fullLo, CeilToInt(every) + 1);
            } else {
                anyHi = std::min(anyHi, CeilToInt(any));
                fullHi = std::min(fullHi, FloorToInt(every) - 1);
            }
        }
        if (anyLo > anyHi) continue;
        const float oy = (static_cast<float>(y) + 0.5f) - t.originY;
        const float rowQ = t.q[0] + t.q[2] * oy;
        Row row; // the chunks shaded where they are tested
        if constexpr (!kPack) row = RowAt<Shadowed>(k, V::Set(oy));
        const std::size_t rowBase = static_cast<std::size_t>(r0) * job.rowPixels;
        const float* const depthRow = job.depth + rowBase * S;
        const std::uint64_t* fixedRow =
            job.fixed != nullptr ? job.fixed + static_cast<std::size_t>(r0) * job.fixedWords
                                 : nullptr;

        for (int x = anyLo; x <= anyHi; x += W) {
            // Coverage: the pixels of the span that are not fixed, then the
            // samples inside all three edges (not needed inside the full part).
            const unsigned fixedBits = FixedBits(fixedRow, x);
            const bool whole = x + W - 1 <= anyHi && fixedBits == 0;
            const I pixels =
                whole ? V::Set(-1)
                      : V::And(V::Greater(V::Set(anyHi - x + 1), lanes),
                               V::Equal(V::And(V::Set(static_cast<int>(fixedBits)), laneBits),
                                        V::Set(0)));
            const bool inside = x >= fullLo && x + W - 1 <= fullHi;
            I edgeAt[3] = {V::Set(0), V::Set(0), V::Set(0)};
            if (!inside)
                for (int e = 0; e < 3; ++e)
                    edgeAt[e] = V::Set(static_cast<int>(
                        std::clamp<std::int64_t>(rowValue[e] + step[e] * x, -(1 << 30), 1 << 30)));

            // Depth test of each covered sample; the passing ones as bits,
            // W to a register.
            std::uint64_t passBits = 0;
            const F ox = V::Sub(V::Add(V::ToFloat(V::Set(x)), laneCentres), V::Set(k.originX));
            const F q = V::Add(V::Set(rowQ), V::Mul(V::Set(k.q), ox));
            ForEachRegister<R>([&](auto r) {
                I m = SpreadPixels<S, r>(pixels);
                if (!inside)
                    for (int e = 0; e < 3; ++e)
                        m = V::And(m, V::Greater(V::Add(edgeAt[e], laneParts[e][r]), V::Set(-1)));
                if constexpr (Sink != 2) {
                    const F sampleDepth = V::Add(SpreadPixels<S, r>(q), sampleQ);
                    m = V::And(m, V::Greater(sampleDepth, V::LoadF(depthRow + (x * S + r * W))));
                }
                passBits |= static_cast<std::uint64_t>(V::Signs(m)) << (r * W);
            });
            if (passBits == 0) continue;

            const unsigned pixelBits = PixelBits<S>(passBits);
            const Batch::Chunk chunk = {passBits, x, y, rowQ, pixelBits};
            if constexpr (kPack) {
                batch.chunks[batch.count++] = chunk;
                V::Compress(V::Add(V::Set(y << 16 | x), lanes), pixelBits, batch.at + batch.pixels);
                batch.pixels += __builtin_popcount(pixelBits);
                if (batch.pixels > kBatch - W) flush();
            } else {
                store(chunk, Shade<Textured, Shadowed>(k, row, ox, q));
            }
        }
    }
    flush();
    job.pixels += shaded;
}

template <int S, int Sink> void DispatchShading(RasterKernelJob& job) {
    const bool textured = job.texels != nullptr;
    const bool shadowed = job.shadow != nullptr && job.triangle->shadowTest != 0;
    if (textured && shadowed)
        Walk<S, Sink, true, true>(job);
    else if (textured)
        Walk<S, Sink, true, false>(job);
    else if (shadowed)
        Walk<S, Sink, false, true>(job);
    else
        Walk<S, Sink, false, false>(job);
}

} // namespace
} // namespace RASTER_ISA

namespace RASTER_ISA {
namespace {

void Draw(RasterKernelJob* job) {
    if (job->samples == 4) {
        if (job->sink == 0)
            DispatchShading<4, 0>(*job);
        else if (job->sink == 1)
            DispatchShading<4, 1>(*job);
        else
            DispatchShading<4, 2>(*job);
    } else {
        if (job->sink == 0)
            DispatchShading<1, 0>(*job);
        else if (job->sink == 1)
            DispatchShading<1, 1>(*job);
        else
            DispatchShading<1, 2>(*job);
    }
}

void Fill(std::uint32_t* colour, float* depth, std::size_t count, std::uint32_t value) {
    const I c = V::Set(static_cast<int>(value));
    const F zero = V::Set(0.0f);
    std::size_t i = 0;
    for (; i + W <= count; i += W) {
        V::Store(colour + i, c);
        V::Store(depth + i, zero);
    }
    for (; i < count; ++i) {
        colour[i] = value;
        depth[i] = 0.0f;
    }
}

// (s0 + s1 + s2 + s3 + 2) >> 2 per channel, alpha 255: per pixel the four
// samples' bytes widened to 16 bits and added in pairs.
void Resolve4(const std::uint32_t* samples, int count, std::uint32_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int i = 0;
#if defined(RASTER_KERNELS_AVX2) || defined(RASTER_KERNELS_AVX512)
    // Four pixels at a time, as below with a pixel in each half of a register.
    const __m256i zero8 = _mm256_setzero_si256();
    const __m256i two8 = _mm256_set1_epi16(2);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (; i + 4 <= count; i += 4) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + i * 4));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + i * 4 + 8));
        // a: pixels i and i + 1; b: i + 2 and i + 3.
        const __m256i sa =
            _mm256_add_epi16(_mm256_unpacklo_epi8(a, zero8), _mm256_unpackhi_epi8(a, zero8));
        const __m256i sb =
            _mm256_add_epi16(_mm256_unpacklo_epi8(b, zero8), _mm256_unpackhi_epi8(b, zero8));
        const __m256i sum =
            _mm256_add_epi16(_mm256_unpacklo_epi64(sa, sb), _mm256_unpackhi_epi64(sa, sb));
        const __m256i avg = _mm256_srli_epi16(_mm256_add_epi16(sum, two8), 2);
        // Halves: (i, i + 2) and (i + 1, i + 3), then in order.
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(avg, zero8), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_or_si128(_mm256_castsi256_si128(packed), alpha));
    }
#endif
    for (; i + 2 <= count; i += 2) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i * 4));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i * 4 + 4));
        // a: s0 s1 s2 s3 of pixel i; b: of pixel i + 1.
        const __m128i sa = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpackhi_epi8(a, zero));
        const __m128i sb = _mm_add_epi16(_mm_unpacklo_epi8(b, zero), _mm_unpackhi_epi8(b, zero));
        // sa: (s0 + s2, s1 + s3); add the halves of both at once.
        const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(sa, sb), _mm_unpackhi_epi64(sa, sb));
        const __m128i avg = _mm_srli_epi16(_mm_add_epi16(sum, two), 2);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i),
                         _mm_or_si128(_mm_packus_epi16(avg, zero), alpha));
    }
    for (; i < count; ++i) {
        const std::uint32_t* c = samples + i * 4;
        const std::uint32_t rb = (c[0] & 0x00FF00FFu) + (c[1] & 0x00FF00FFu) +
                                 (c[2] & 0x00FF00FFu) + (c[3] & 0x00FF00FFu) + 0x00020002u;
        const std::uint32_t g = (c[0] & 0x0000FF00u) + (c[1] & 0x0000FF00u) + (c[2] & 0x0000FF00u) +
                                (c[3] & 0x0000FF00u) + 0x00000200u;
        out[i] = 0xFF000000u | ((rb >> 2) & 0x00FF00FFu) | ((g >> 2) & 0x0000FF00u);
    }
}

} // namespace
} // namespace RASTER_ISA

#if defined(RASTER_KERNELS_AVX512)
const RasterKernels kRasterKernelsAvx512 = {RASTER_ISA::Draw, RASTER_ISA::Fill,
                                            RASTER_ISA::Resolve4};
#elif defined(RASTER_KERNELS_AVX2)
const RasterKernels kRasterKernelsAvx2 = {RASTER_ISA::Draw, RASTER_ISA::Fill, RASTER_ISA::Resolve4};
#else
const RasterKernels kRasterKernelsSse2 = {RASTER_ISA::Draw, RASTER_ISA::Fill, RASTER_ISA::Resolve4};
#endif
