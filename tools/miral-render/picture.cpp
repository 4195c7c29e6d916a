// Screen colours to packed RGB bytes; see picture.h.
#include "picture.h"

#include <bit>
#include <cstring>

namespace render {

// Screen colours (0x00RRGGBB) to packed R, G, B bytes: each colour byte-swapped to
// R, G, B in memory order, four pixels stored as three 32-bit words.
void packRgb(const std::uint32_t* __restrict screen, std::size_t count, std::uint8_t* __restrict rgb) {
    static_assert(std::endian::native == std::endian::little, "the packing assumes little-endian words");
    auto rgbOrder = [](std::uint32_t p) { return __builtin_bswap32(p) >> 8; };  // bytes R, G, B, 0
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4, rgb += 12) {
        const std::uint32_t a = rgbOrder(screen[i]);
        const std::uint32_t b = rgbOrder(screen[i + 1]);
        const std::uint32_t c = rgbOrder(screen[i + 2]);
        const std::uint32_t d = rgbOrder(screen[i + 3]);
        // Three separate word stores: a 12-byte array copied at once is several times
        // slower here (GCC 12 builds it on the stack and reloads it).
        const std::uint32_t w0 = a | b << 24;
        const std::uint32_t w1 = b >> 8 | c << 16;
        const std::uint32_t w2 = c >> 16 | d << 8;
        std::memcpy(rgb, &w0, 4);
        std::memcpy(rgb + 4, &w1, 4);
        std::memcpy(rgb + 8, &w2, 4);
    }
    for (; i < count; ++i, rgb += 3) {
        const std::uint32_t p = rgbOrder(screen[i]);
        std::memcpy(rgb, &p, 3);
    }
}

}  // namespace render
