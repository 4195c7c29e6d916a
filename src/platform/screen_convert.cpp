// RGB565 -> 0x00RRGGBB with the emulated gamma ramp; see screen_convert.h.
#include "platform/screen_convert.h"

#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#define MIRAL_SCREEN_CONVERT_SSSE3 1
#endif

namespace platform {

namespace {

#if MIRAL_SCREEN_CONVERT_SSSE3

// Byte shuffles as table look-ups. A shuffle reads the low four bits of each index byte
// and gives 0 where the index byte has its top bit set. A table of 16 k entries is k
// shuffles over the index minus 16 j (bytewise): below its own 16 entries an index goes
// negative (top bit set, 0), above them the next table's correction takes over, because
// table j holds entries 16 j .. 16 j + 15 XOR entries 16 (j - 1) .. 16 j - 1, and the XOR
// of all the shuffles that hit is the entry itself. An index byte of 0xC0 stays negative
// in every shuffle (0xC0 - 48 = 0x90), so it reads 0: the other byte of each 16-bit lane.
struct ShuffleTables {
    __m128i red[2];
    __m128i green[4];
    __m128i blue[2];
};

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

// One row, eight pixels a step; the remainder goes through the plain tables.
__attribute__((target("ssse3"))) void convertRowsSsse3(const std::uint8_t* red8, const std::uint8_t* green8,
                                                         const std::uint8_t* blue8, const std::uint32_t* redGreen,
                                                         const std::uint32_t* blue, const std::uint16_t* source,
                                                         int width, int height, int sourcePitchPixels,
                                                         std::uint32_t* target, int targetPitchPixels) {
    ShuffleTables tables;
    loadParts(red8, 2, tables.red);
    loadParts(green8, 4, tables.green);
    loadParts(blue8, 2, tables.blue);
    const __m128i blueMask = _mm_set1_epi16(0x001F);
    const __m128i greenMask = _mm_set1_epi16(0x3F00);
    const __m128i lowIdle = _mm_set1_epi16(0x00C0);          // the low byte reads 0
    const __m128i highIdle = _mm_set1_epi16(static_cast<short>(0xC000));  // the high byte reads 0
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* in = source + static_cast<std::ptrdiff_t>(y) * sourcePitchPixels;
        std::uint32_t* out = target + static_cast<std::ptrdiff_t>(y) * targetPitchPixels;
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
            // Per 16-bit lane: blue in the low byte, green in the high byte (so its value
            // lands there), red in the low byte of a lane of its own.
            const __m128i blueIndex = _mm_or_si128(_mm_and_si128(p, blueMask), highIdle);
            const __m128i greenIndex = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(p, 3), greenMask), lowIdle);
            const __m128i redIndex = _mm_or_si128(_mm_srli_epi16(p, 11), highIdle);
            const __m128i greenBlue = _mm_or_si128(lookup32(tables.blue, blueIndex), lookup64(tables.green, greenIndex));
            const __m128i red = lookup32(tables.red, redIndex);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi16(greenBlue, red));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_unpackhi_epi16(greenBlue, red));
        }
        for (; x < width; ++x) out[x] = redGreen[in[x] >> 5] | blue[in[x] & 31];
    }
}

// The same look-ups sixteen pixels a step, each 128-bit half of a register shuffling
// with its own copy of the tables.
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

__attribute__((target("avx2"))) void convertRowsAvx2(const std::uint8_t* red8, const std::uint8_t* green8,
                                                       const std::uint8_t* blue8, const std::uint32_t* redGreen,
                                                       const std::uint32_t* blue, const std::uint16_t* source,
                                                       int width, int height, int sourcePitchPixels,
                                                       std::uint32_t* target, int targetPitchPixels) {
    __m128i parts[8];
    loadParts(red8, 2, parts);
    loadParts(green8, 4, parts + 2);
    loadParts(blue8, 2, parts + 6);
    __m256i red[2], green[4], blueTable[2];
    for (int j = 0; j < 2; ++j) red[j] = _mm256_broadcastsi128_si256(parts[j]);
    for (int j = 0; j < 4; ++j) green[j] = _mm256_broadcastsi128_si256(parts[2 + j]);
    for (int j = 0; j < 2; ++j) blueTable[j] = _mm256_broadcastsi128_si256(parts[6 + j]);
    const __m256i blueMask = _mm256_set1_epi16(0x001F);
    const __m256i greenMask = _mm256_set1_epi16(0x3F00);
    const __m256i lowIdle = _mm256_set1_epi16(0x00C0);
    const __m256i highIdle = _mm256_set1_epi16(static_cast<short>(0xC000));
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* in = source + static_cast<std::ptrdiff_t>(y) * sourcePitchPixels;
        std::uint32_t* out = target + static_cast<std::ptrdiff_t>(y) * targetPitchPixels;
        int x = 0;
        for (; x + 16 <= width; x += 16) {
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
            const __m256i blueIndex = _mm256_or_si256(_mm256_and_si256(p, blueMask), highIdle);
            const __m256i greenIndex =
                _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(p, 3), greenMask), lowIdle);
            const __m256i redIndex = _mm256_or_si256(_mm256_srli_epi16(p, 11), highIdle);
            const __m256i greenBlue =
                _mm256_or_si256(lookup32x2(blueTable, blueIndex), lookup64x2(green, greenIndex));
            const __m256i redValue = lookup32x2(red, redIndex);
            // The interleave works within each 128-bit half: pixels 0-3 and 8-11, then
            // 4-7 and 12-15; each half is stored where it belongs (a store of the upper
            // half costs no shuffle, where moving halves across would).
            const __m256i low = _mm256_unpacklo_epi16(greenBlue, redValue);
            const __m256i high = _mm256_unpackhi_epi16(greenBlue, redValue);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(low));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm256_castsi256_si128(high));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8), _mm256_extracti128_si256(low, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 12), _mm256_extracti128_si256(high, 1));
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
            _mm512_mask_storeu_epi32(out + x, tailPixels, convert16(table, _mm256_maskz_loadu_epi16(tailPixels, in + x)));
        }
    }
}

#endif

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
#if MIRAL_SCREEN_CONVERT_SSSE3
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

void ScreenConverter::convert(const std::uint16_t* source, int width, int height, int sourcePitchPixels,
                              std::uint32_t* target, int targetPitchPixels) const {
    convertVia(bestPath(), source, width, height, sourcePitchPixels, target, targetPitchPixels);
}

void ScreenConverter::convertVia(Path path, const std::uint16_t* source, int width, int height,
                                 int sourcePitchPixels, std::uint32_t* target, int targetPitchPixels) const {
    if (static_cast<int>(path) > static_cast<int>(bestPath())) path = bestPath();
#if MIRAL_SCREEN_CONVERT_SSSE3
#if !defined(MIRAL_NO_WIDE_VECTORS)
    if (path == Path::Avx512) {
        convertRowsAvx512(red8_, green8_, blue8_, source, width, height, sourcePitchPixels, target,
                          targetPitchPixels);
        return;
    }
#endif
    if (path == Path::Avx2) {
        convertRowsAvx2(red8_, green8_, blue8_, redGreen_, blue_, source, width, height, sourcePitchPixels, target,
                        targetPitchPixels);
        return;
    }
    if (path == Path::Ssse3) {
        convertRowsSsse3(red8_, green8_, blue8_, redGreen_, blue_, source, width, height, sourcePitchPixels, target,
                         targetPitchPixels);
        return;
    }
#endif
    convertPlain(source, width, height, sourcePitchPixels, target, targetPitchPixels);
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
