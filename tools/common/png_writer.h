// PNG writer for the tools: 8-bit RGB pictures, encoded by our own small writer over
// zlib, the same code on every system (Linux and Windows builds write the same files).
// Any thread; each call writes one file and keeps no state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace toolcommon {

// Writes `width` x `height` pixels of packed R, G, B bytes (rows top to bottom) to
// `path`. On failure returns false and puts the reason into `error` (when given).
bool writePngRgb(const std::string& path, int width, int height, const std::uint8_t* rgb,
                 std::string* error = nullptr);

// The same for RGB565 pixels (the frame buffer format), expanded so that white stays
// 255 in every channel.
bool writePngRgb565(const std::string& path, int width, int height, const std::uint16_t* pixels,
                    std::string* error = nullptr);

// The whole PNG file for packed RGB pixels, in memory (empty when zlib fails).
std::vector<std::uint8_t> encodePngRgb(int width, int height, const std::uint8_t* rgb);

}  // namespace toolcommon
