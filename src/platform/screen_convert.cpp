// RGB565 -> 0x00RRGGBB with the emulated gamma ramp; see screen_convert.h.
#include "platform/screen_convert.h"

#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#define MIRAL_SCREEN_CONVERT_SSSE3 1
#endif
// The browser build's 128-bit vectors, where the build enables them (-msimd128).
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#define MIRAL_SCREEN_CONVERT_SIMD128 1
#endif

namespace platform {

namespace {

#if MIRAL_SCREEN_CONVERT_SSSE3

// Byte shuffles as table look-ups. A shuffle reads the low four bits of each index byte
// and gives 0 where the index byte has its top bit set. A table of 16 k entries is k
// shuffles over the index minus 16 j (bytewise): below its own 16 entries an index goes
// negative (top bit set, 0), above them the next table's correction takes over, because
// table j holds entries 16 j .. 16 j + 15 XOR entries 16 (j - 1) .. 16 j - 1, and the XOR
// of all the shuffles that hit is the entry itself.
//
// Each channel's indices of a step's pixels are packed into one register of bytes, so
// that every byte of every shuffle does work; the looked-up bytes are then interleaved
// into the pixels (blue, green, red, 0).
struct ShuffleTables {
    __m128i red[2];
    __m128i green[4];
    __m128i blue[2];
};

// Loads k sixteen-byte parts of a channel table, each XORed with the part before it.
void loadParts(const std::uint8_t* values, int parts, __m128i* out) {
    std::uint8_t part[16];
    for (int j = 0; j < parts; ++j) {
        for (int i = 0; i < 16; ++i) {
            part[i] = static_cast<std::uint8_t>(values[16 * j + i] ^ (j > 0 ? values[16 * (j - 1) + i] : 0));
        }
        out[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(part));
    }
}

ShuffleTables loadShuffleTables(const std::uint8_t* red8, const std::uint8_t* green8, const std::uint8_t* blue8) {
    ShuffleTables tables;
    loadParts(red8, 2, tables.red);
    loadParts(green8, 4, tables.green);
    loadParts(blue8, 2, tables.blue);
    return tables;
}

__attribute__((target("ssse3"))) inline __m128i lookup32(const __m128i* table, __m128i index) {
    const __m128i sixteen = _mm_set1_epi8(16);
    return _mm_xor_si128(_mm_shuffle_epi8(table[0], index),
                         _mm_shuffle_epi8(table[1], _mm_sub_epi8(index, sixteen)));
}

__attribute__((target("ssse3"))) inline __m128i lookup64(const __m128i* table, __m128i index) {
    const __m128i sixteen = _mm_set1_epi8(16);
    const __m128i index1 = _mm_sub_epi8(index, sixteen);
    const __m128i index2 = _mm_sub_epi8(index1, sixteen);
    const __m128i index3 = _mm_sub_epi8(index2, sixteen);
    return _mm_xor_si128(_mm_xor_si128(_mm_shuffle_epi8(table[0], index), _mm_shuffle_epi8(table[1], index1)),
                         _mm_xor_si128(_mm_shuffle_epi8(table[2], index2), _mm_shuffle_epi8(table[3], index3)));
}

// Sixteen pixels a step; the remainder of a row goes through the plain tables.
__attribute__((target("ssse3"))) void convertRowsSsse3(const ShuffleTables& tables, const std::uint32_t* redGreen,
                                                         const std::uint32_t* blue, const std::uint16_t* source,
                                                         int width, int height, int sourcePitchPixels,
                                                         std::uint32_t* target, int targetPitchPixels) {
    const __m128i fiveBits = _mm_set1_epi16(0x1F);
    const __m128i sixBits = _mm_set1_epi16(0x3F);
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* in = source + static_cast<std::ptrdiff_t>(y) * sourcePitchPixels;
        std::uint32_t* out = target + static_cast<std::ptrdiff_t>(y) * targetPitchPixels;
        int x = 0;
        for (; x + 16 <= width; x += 16) {
            const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
            const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + 8));
            // Pixels 0-15 in order, one byte each.
            const __m128i blueBytes =
                lookup32(tables.blue, _mm_packus_epi16(_mm_and_si128(p0, fiveBits), _mm_and_si128(p1, fiveBits)));
            const __m128i greenBytes = lookup64(
                tables.green, _mm_packus_epi16(_mm_and_si128(_mm_srli_epi16(p0, 5), sixBits),
                                               _mm_and_si128(_mm_srli_epi16(p1, 5), sixBits)));
            const __m128i redBytes =
                lookup32(tables.red, _mm_packus_epi16(_mm_srli_epi16(p0, 11), _mm_srli_epi16(p1, 11)));
            const __m128i greenBlue0 = _mm_unpacklo_epi8(blueBytes, greenBytes);  // pixels 0-7
            const __m128i greenBlue1 = _mm_unpackhi_epi8(blueBytes, greenBytes);  // pixels 8-15
            const __m128i red0 = _mm_unpacklo_epi8(redBytes, zero);
            const __m128i red1 = _mm_unpackhi_epi8(redBytes, zero);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi16(greenBlue0, red0));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_unpackhi_epi16(greenBlue0, red0));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8), _mm_unpacklo_epi16(greenBlue1, red1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 12), _mm_unpackhi_epi16(greenBlue1, red1));
        }
        for (; x < width; ++x) out[x] = redGreen[in[x] >> 5] | blue[in[x] & 31];
    }
}

// The same look-ups 32 pixels a step, each 128-bit half of a register shuffling with its
// own copy of the tables.
struct ShuffleTables2 {
    __m256i red[2];
    __m256i green[4];
    __m256i blue[2];
};

__attribute__((target("avx2"))) inline __m256i lookup32x2(const __m256i* table, __m256i index) {
    const __m256i sixteen = _mm256_set1_epi8(16);
    return _mm256_xor_si256(_mm256_shuffle_epi8(table[0], index),
                            _mm256_shuffle_epi8(table[1], _mm256_sub_epi8(index, sixteen)));
}

__attribute__((target("avx2"))) inline __m256i lookup64x2(const __m256i* table, __m256i index) {
    const __m256i sixteen = _mm256_set1_epi8(16);
    const __m256i index1 = _mm256_sub_epi8(index, sixteen);
    const __m256i index2 = _mm256_sub_epi8(index1, sixteen);
    const __m256i index3 = _mm256_sub_epi8(index2, sixteen);
    return _mm256_xor_si256(
        _mm256_xor_si256(_mm256_shuffle_epi8(table[0], index), _mm256_shuffle_epi8(table[1], index1)),
        _mm256_xor_si256(_mm256_shuffle_epi8(table[2], index2), _mm256_shuffle_epi8(table[3], index3)));
}

__attribute__((target("avx2"))) void convertRowsAvx2(const ShuffleTables& narrow, const std::uint32_t* redGreen,
                                                       const std::uint32_t* blue, const std::uint16_t* source,
                                                       int width, int height, int sourcePitchPixels,
                                                       std::uint32_t* target, int targetPitchPixels) {
    ShuffleTables2 tables;
    for (int j = 0; j < 2; ++j) tables.red[j] = _mm256_broadcastsi128_si256(narrow.red[j]);
    for (int j = 0; j < 4; ++j) tables.green[j] = _mm256_broadcastsi128_si256(narrow.green[j]);
    for (int j = 0; j < 2; ++j) tables.blue[j] = _mm256_broadcastsi128_si256(narrow.blue[j]);
    const __m256i fiveBits = _mm256_set1_epi16(0x1F);
    const __m256i sixBits = _mm256_set1_epi16(0x3F);
    const __m256i zero = _mm256_setzero_si256();
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* in = source + static_cast<std::ptrdiff_t>(y) * sourcePitchPixels;
        std::uint32_t* out = target + static_cast<std::ptrdiff_t>(y) * targetPitchPixels;
        int x = 0;
        for (; x + 32 <= width; x += 32) {
            const __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
            const __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x + 16));
            // The packs work within each 128-bit half: the bytes are pixels 0-7, 16-23 in
            // the low half and 8-15, 24-31 in the high one.
            const __m256i blueBytes = lookup32x2(
                tables.blue, _mm256_packus_epi16(_mm256_and_si256(p0, fiveBits), _mm256_and_si256(p1, fiveBits)));
            const __m256i greenBytes = lookup64x2(
                tables.green, _mm256_packus_epi16(_mm256_and_si256(_mm256_srli_epi16(p0, 5), sixBits),
                                                  _mm256_and_si256(_mm256_srli_epi16(p1, 5), sixBits)));
            const __m256i redBytes =
                lookup32x2(tables.red, _mm256_packus_epi16(_mm256_srli_epi16(p0, 11), _mm256_srli_epi16(p1, 11)));
            // So the low interleaves hold pixels 0-15 in order, the high ones 16-31.
            const __m256i greenBlue0 = _mm256_unpacklo_epi8(blueBytes, greenBytes);
            const __m256i greenBlue1 = _mm256_unpackhi_epi8(blueBytes, greenBytes);
            const __m256i red0 = _mm256_unpacklo_epi8(redBytes, zero);
            const __m256i red1 = _mm256_unpackhi_epi8(redBytes, zero);
            // Pixels 0-3 and 8-11, then 4-7 and 12-15; put in order across the halves.
            const __m256i a = _mm256_unpacklo_epi16(greenBlue0, red0);
            const __m256i b = _mm256_unpackhi_epi16(greenBlue0, red0);
            const __m256i c = _mm256_unpacklo_epi16(greenBlue1, red1);
            const __m256i d = _mm256_unpackhi_epi16(greenBlue1, red1);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute2x128_si256(a, b, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 8), _mm256_permute2x128_si256(a, b, 0x31));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 16), _mm256_permute2x128_si256(c, d, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 24), _mm256_permute2x128_si256(c, d, 0x31));
        }
        for (; x < width; ++x) out[x] = redGreen[in[x] >> 5] | blue[in[x] & 31];
    }
}

#if !defined(MIRAL_NO_WIDE_VECTORS)

// Sixteen pixels a step with one two-register byte permute (a 128-entry look-up): each
// pixel widens to 32 bits and its bytes become the indices of its own channels in one
// table, green at 0-63, blue at 64-95, red at 96-127; the fourth byte is masked to 0.
struct PermuteTable {
    __m512i low, high;  // entries 0-63 and 64-127
};

// The widening and the shifts are written in their masked forms with every lane set:
// the plain forms start from an undefined register that GCC 12 warns about.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) inline __m512i convert16(const PermuteTable& table,
                                                                                         __m256i colours) {
    constexpr __mmask16 kAll = 0xFFFF;
    constexpr __mmask64 kColourBytes = 0x7777777777777777ull;
    constexpr int kOrOfAAndB = 0xF8;  // ternary logic: a | (b & c)
    const __m512i p = _mm512_maskz_cvtepu16_epi32(kAll, colours);
    __m512i index = _mm512_or_si512(_mm512_and_si512(p, _mm512_set1_epi32(0x1F)),
                                    _mm512_set1_epi32(0x600040));  // red + 96, blue + 64
    index = _mm512_ternarylogic_epi32(index, _mm512_maskz_slli_epi32(kAll, p, 3), _mm512_set1_epi32(0x3F00),
                                      kOrOfAAndB);
    index = _mm512_ternarylogic_epi32(index, _mm512_maskz_slli_epi32(kAll, p, 5), _mm512_set1_epi32(0x1F0000),
                                      kOrOfAAndB);
    return _mm512_maskz_permutex2var_epi8(kColourBytes, table.low, index, table.high);
}

// Whole steps load and store plainly (masked stores cost more); the row's tail is
// loaded and stored under a mask.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) void convertRowsAvx512(
    const std::uint8_t* red8, const std::uint8_t* green8, const std::uint8_t* blue8, const std::uint16_t* source,
    int width, int height, int sourcePitchPixels, std::uint32_t* target, int targetPitchPixels) {
    alignas(64) std::uint8_t bytes[128];
    std::memcpy(bytes, green8, 64);
    std::memcpy(bytes + 64, blue8, 32);
    std::memcpy(bytes + 96, red8, 32);
    const PermuteTable table{_mm512_load_si512(bytes), _mm512_load_si512(bytes + 64)};
    const int tail = width % 16;
    const __mmask16 tailPixels = static_cast<__mmask16>((1u << tail) - 1);
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* in = source + static_cast<std::ptrdiff_t>(y) * sourcePitchPixels;
        std::uint32_t* out = target + static_cast<std::ptrdiff_t>(y) * targetPitchPixels;
        int x = 0;
        for (; x + 16 <= width; x += 16) {
            const __m256i colours = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
            _mm512_storeu_si512(out + x, convert16(table, colours));
        }
        if (tail != 0) {
            const __m256i colours = _mm256_maskz_loadu_epi16(tailPixels, in + x);
            _mm512_mask_storeu_epi32(out + x, tailPixels, convert16(table, colours));
        }
    }
}

#endif

#endif

// One screen pixel from the per-channel bytes, in either byte order.
template <bool kRgba>
inline std::uint32_t packPixel(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    // R, G, B, 255 in memory is 0xFFBBGGRR as a little-endian word (WebAssembly's order).
    return kRgba ? 0xFF000000u | (blue << 16) | (green << 8) | red : (red << 16) | (green << 8) | blue;
}

#if MIRAL_SCREEN_CONVERT_SIMD128

// WebAssembly's byte swizzle gives 0 for every index of 16 or more, so a table of 16 k
// entries is k swizzles over the index minus 16 j, ORed: each index hits in exactly one
// part (an index below a part's entries wraps to 240 or more, one above them is 16 or
// more). As on x86, each channel's indices of a step's pixels are packed into one
// register of bytes and the looked-up bytes interleaved into the pixels.
struct SwizzleTables {
    v128_t red[2];
    v128_t green[4];
    v128_t blue[2];
};

SwizzleTables loadSwizzleTables(const std::uint8_t* red8, const std::uint8_t* green8, const std::uint8_t* blue8) {
    SwizzleTables tables;
    for (int j = 0; j < 2; ++j) tables.red[j] = wasm_v128_load(red8 + 16 * j);
    for (int j = 0; j < 4; ++j) tables.green[j] = wasm_v128_load(green8 + 16 * j);
    for (int j = 0; j < 2; ++j) tables.blue[j] = wasm_v128_load(blue8 + 16 * j);
    return tables;
}

template <int kParts>
inline v128_t lookupParts(const v128_t* table, v128_t index) {
    v128_t bytes = wasm_i8x16_swizzle(table[0], index);
    for (int j = 1; j < kParts; ++j) {
        index = wasm_i8x16_sub(index, wasm_i8x16_splat(16));
        bytes = wasm_v128_or(bytes, wasm_i8x16_swizzle(table[j], index));
    }
    return bytes;
}

// Sixteen pixels a step, as 0x00RRGGBB words or (kRgba) as the bytes R, G, B, 255; the
// remainder of a row goes through the channel bytes one pixel at a time.
template <bool kRgba>
void convertRowsSimd128(const std::uint8_t* red8, const std::uint8_t* green8, const std::uint8_t* blue8,
                        const std::uint16_t* source, int width, int height, int sourcePitchPixels,
                        std::uint32_t* target, int targetPitchPixels) {
    const SwizzleTables tables = loadSwizzleTables(red8, green8, blue8);
    const v128_t fiveBits = wasm_i16x8_splat(0x1F);
    const v128_t sixBits = wasm_i16x8_splat(0x3F);
    // The fourth byte of every pixel: 0, or the canvas's opaque alpha.
    const v128_t fourth = wasm_i8x16_splat(kRgba ? -1 : 0);
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* in = source + static_cast<std::ptrdiff_t>(y) * sourcePitchPixels;
        std::uint32_t* out = target + static_cast<std::ptrdiff_t>(y) * targetPitchPixels;
        int x = 0;
        for (; x + 16 <= width; x += 16) {
            const v128_t p0 = wasm_v128_load(in + x);
            const v128_t p1 = wasm_v128_load(in + x + 8);
            // Pixels 0-15 in order, one byte each.
            const v128_t blue = lookupParts<2>(
                tables.blue, wasm_u8x16_narrow_i16x8(wasm_v128_and(p0, fiveBits), wasm_v128_and(p1, fiveBits)));
            const v128_t green = lookupParts<4>(
                tables.green, wasm_u8x16_narrow_i16x8(wasm_v128_and(wasm_u16x8_shr(p0, 5), sixBits),
                                                      wasm_v128_and(wasm_u16x8_shr(p1, 5), sixBits)));
            const v128_t red =
                lookupParts<2>(tables.red, wasm_u8x16_narrow_i16x8(wasm_u16x8_shr(p0, 11), wasm_u16x8_shr(p1, 11)));
            // The first two bytes of each pixel, then the last two, pixels 0-7 and 8-15.
            const v128_t first = kRgba ? red : blue;
            const v128_t third = kRgba ? blue : red;
            const v128_t low01 =
                wasm_i8x16_shuffle(first, green, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
            const v128_t high01 =
                wasm_i8x16_shuffle(first, green, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
            const v128_t low23 =
                wasm_i8x16_shuffle(third, fourth, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
            const v128_t high23 =
                wasm_i8x16_shuffle(third, fourth, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
            wasm_v128_store(out + x, wasm_i16x8_shuffle(low01, low23, 0, 8, 1, 9, 2, 10, 3, 11));
            wasm_v128_store(out + x + 4, wasm_i16x8_shuffle(low01, low23, 4, 12, 5, 13, 6, 14, 7, 15));
            wasm_v128_store(out + x + 8, wasm_i16x8_shuffle(high01, high23, 0, 8, 1, 9, 2, 10, 3, 11));
            wasm_v128_store(out + x + 12, wasm_i16x8_shuffle(high01, high23, 4, 12, 5, 13, 6, 14, 7, 15));
        }
        for (; x < width; ++x) {
            const std::uint16_t c = in[x];
            out[x] = packPixel<kRgba>(red8[c >> 11], green8[(c >> 5) & 63], blue8[c & 31]);
        }
    }
}

#endif

}  // namespace

GammaRamp identityGammaRamp() {
    GammaRamp ramp;
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint16_t>(i * 257);
        ramp.red[i] = v;
        ramp.green[i] = v;
        ramp.blue[i] = v;
    }
    return ramp;
}

ScreenConverter::ScreenConverter() : ramp_(identityGammaRamp()) { rebuild(); }

void ScreenConverter::setRamp(const GammaRamp& ramp) {
    if (std::memcmp(&ramp, &ramp_, sizeof ramp) == 0) return;
    ramp_ = ramp;
    rebuild();
}

// 128 channel values and 2048 red-green pairs: a rebuild costs about a hundredth of a
// frame's conversion, so the flicker's new ramp every frame is no burden.
void ScreenConverter::rebuild() {
    for (std::uint32_t v = 0; v < 32; ++v) {
        red8_[v] = static_cast<std::uint8_t>(ramp_.red[expand5(v)] >> 8);
        blue8_[v] = static_cast<std::uint8_t>(ramp_.blue[expand5(v)] >> 8);
        blue_[v] = blue8_[v];
    }
    for (std::uint32_t v = 0; v < 64; ++v) green8_[v] = static_cast<std::uint8_t>(ramp_.green[expand6(v)] >> 8);
    for (std::uint32_t i = 0; i < kRedGreenSize; ++i) {
        redGreen_[i] = (static_cast<std::uint32_t>(red8_[i >> 6]) << 16) | (static_cast<std::uint32_t>(green8_[i & 63]) << 8);
    }
    ++buildCount_;
}

ScreenConverter::Path ScreenConverter::bestPath() {
#if MIRAL_SCREEN_CONVERT_SIMD128
    return Path::Simd128;
#elif MIRAL_SCREEN_CONVERT_SSSE3
#if defined(MIRAL_NO_WIDE_VECTORS)
    const bool avx512 = false;  // the build leaves the 256- and 512-bit paths out
    const bool avx2 = false;
#else
    const bool avx512 = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vl");
    const bool avx2 = __builtin_cpu_supports("avx2");
#endif
    static const Path best = avx512                            ? Path::Avx512
                             : avx2                            ? Path::Avx2
                             : __builtin_cpu_supports("ssse3") ? Path::Ssse3
                                                               : Path::Plain;
    return best;
#else
    return Path::Plain;
#endif
}

bool ScreenConverter::offers(Path path) {
    if (path == Path::Plain) return true;
#if MIRAL_SCREEN_CONVERT_SIMD128
    return path == Path::Simd128;
#else
    return path != Path::Simd128 && static_cast<int>(path) <= static_cast<int>(bestPath());
#endif
}

void ScreenConverter::convert(const std::uint16_t* source, int width, int height, int sourcePitchPixels,
                              std::uint32_t* target, int targetPitchPixels) const {
    convertVia(bestPath(), source, width, height, sourcePitchPixels, target, targetPitchPixels);
}

void ScreenConverter::convertVia(Path path, const std::uint16_t* source, int width, int height,
                                 int sourcePitchPixels, std::uint32_t* target, int targetPitchPixels) const {
    if (!offers(path)) path = bestPath();
#if MIRAL_SCREEN_CONVERT_SIMD128
    if (path == Path::Simd128) {
        convertRowsSimd128<false>(red8_, green8_, blue8_, source, width, height, sourcePitchPixels, target,
                                  targetPitchPixels);
        return;
    }
#endif
#if MIRAL_SCREEN_CONVERT_SSSE3
#if !defined(MIRAL_NO_WIDE_VECTORS)
    if (path == Path::Avx512) {
        convertRowsAvx512(red8_, green8_, blue8_, source, width, height, sourcePitchPixels, target,
                          targetPitchPixels);
        return;
    }
#endif
    if (path == Path::Avx2 || path == Path::Ssse3) {
        const ShuffleTables tables = loadShuffleTables(red8_, green8_, blue8_);
        if (path == Path::Avx2) {
            convertRowsAvx2(tables, redGreen_, blue_, source, width, height, sourcePitchPixels, target,
                            targetPitchPixels);
        } else {
            convertRowsSsse3(tables, redGreen_, blue_, source, width, height, sourcePitchPixels, target,
                             targetPitchPixels);
        }
        return;
    }
#endif
    convertPlain(source, width, height, sourcePitchPixels, target, targetPitchPixels);
}

void ScreenConverter::convertToRgba(const std::uint16_t* source, int width, int height, int sourcePitchPixels,
                                    std::uint32_t* target, int targetPitchPixels) const {
#if MIRAL_SCREEN_CONVERT_SIMD128
    convertRowsSimd128<true>(red8_, green8_, blue8_, source, width, height, sourcePitchPixels, target,
                             targetPitchPixels);
#else
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* in = source + static_cast<std::ptrdiff_t>(y) * sourcePitchPixels;
        std::uint32_t* out = target + static_cast<std::ptrdiff_t>(y) * targetPitchPixels;
        for (int x = 0; x < width; ++x) {
            out[x] = packPixel<true>(red8_[in[x] >> 11], green8_[(in[x] >> 5) & 63], blue8_[in[x] & 31]);
        }
    }
#endif
}

// One row after another, one pixel at a time: two look-ups and an OR.
void ScreenConverter::convertPlain(const std::uint16_t* source, int width, int height, int sourcePitchPixels,
                                   std::uint32_t* target, int targetPitchPixels) const {
    const std::uint32_t* __restrict redGreen = redGreen_;
    const std::uint32_t* __restrict blue = blue_;
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* __restrict in = source + static_cast<std::ptrdiff_t>(y) * sourcePitchPixels;
        std::uint32_t* __restrict out = target + static_cast<std::ptrdiff_t>(y) * targetPitchPixels;
        for (int x = 0; x < width; ++x) out[x] = redGreen[in[x] >> 5] | blue[in[x] & 31];
    }
}

}  // namespace platform
