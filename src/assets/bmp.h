// BMP loader and shade tables.
//
// Every picture of the show is an 8-bit palette bitmap resource. loadBmp unpacks it to a
// file (see unpacker.h), reads it into a BmpImage with the rows top-down and the palette
// rewritten as R, G, B, 0, and deletes the file. Effects never use the palette directly:
// they look colours up in a shade table, 32 brightness levels x 256 RGB565 colours.
// Demo thread (start-up and effect set-ups); tools may decode from memory on any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

struct BmpImage {
    std::int32_t width = 0;        // pixels per row
    std::int32_t height = 0;       // rows as stored (positive for a bottom-up file)
    std::int32_t bits = 0;         // bits per pixel
    std::int32_t bpl = 0;          // bytes per row, padded to a multiple of 4
    std::uint8_t* pixels = nullptr;   // |height| rows of bpl bytes, top row first
    std::uint8_t* palette = nullptr;  // 256 entries of R, G, B, 0; null without colour table
};

constexpr int kShadeLevels = 32;
constexpr int kShadeTableSize = kShadeLevels * 256;  // level-major: entry L * 256 + p

constexpr int kBmpInfoHeaderSize = 40;
constexpr int kBmpPaletteBytes = 256 * 4;
// Headers whose pixel rows would need more memory than this are rejected: the show's
// largest picture needs 196608 bytes, and a damaged size field must not ask for gigabytes.
constexpr std::int64_t kBmpMaxPixelBytes = std::int64_t{64} << 20;
// The most of an unpacked bitmap file the loader reads: a header, a full colour table
// and the largest pixel rows it accepts. Bytes past that could never be used.
constexpr std::size_t kBmpMaxFileBytes = kBmpInfoHeaderSize + kBmpPaletteBytes + kBmpMaxPixelBytes;

// Loads bitmap resource `name` of `module` into `image`: 1 loaded, -1 the unpacked file
// could not be opened, -2 header rejected. A resource that cannot be unpacked ends the
// process with status 1 and a line on standard error naming the resource, the folder
// and the reason.
int loadBmp(const char* name, BmpImage* image, platform::InstanceHandle module);

// Reads the same layout from memory (an embedded resource's bytes, a test's bitmap):
// 1 loaded, -2 header rejected. `name` only labels the log lines.
int decodeBmp(const char* name, const std::uint8_t* data, std::size_t size, BmpImage* image);

// Releases the two buffers of `image` and zeroes it. The show keeps its pictures for
// the whole run; tests and tools give theirs back.
void freeBmp(BmpImage* image);

// Fills `table` (kShadeTableSize RGB565 words): level L of palette entry p is the
// colour scaled by L/32. `image.palette` must not be null (a null one gives black).
void buildShadeTable(const BmpImage& image, std::uint16_t* table);
