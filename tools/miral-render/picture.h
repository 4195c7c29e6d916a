// The picture as the screen shows it, in the byte layout the outputs want: packed
// R, G, B bytes (PNG files and ffmpeg's rgb24 input), from the 0x00RRGGBB colours the
// shared screen conversion produces. Pure functions: any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace render {

// Packs `count` screen colours (0x00RRGGBB) into count x 3 bytes R, G, B.
void packRgb(const std::uint32_t* __restrict screen, std::size_t count, std::uint8_t* __restrict rgb);

}  // namespace render
