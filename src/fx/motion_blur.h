// MotionBlur: each shown pixel is half the new frame plus half the previous shown one,
// so moving things leave fading trails.
//
// The accumulation buffer holds the shown frame as 32-bit words, two RGB565 pixels a
// word (pixel 2k in the low half), exactly as the frame buffer lies in memory. One shift,
// one mask (0x7BCF in each half: every channel halved, and the bit that the shift moves
// across from the neighbouring pixel cleared) and one add blend two pixels at a time;
// no channel can overflow, so nothing is clamped. A still white frame settles at 0xEF5D.
//
// One MotionBlur per run of the show, used by the thread that draws it. init allocates
// once; apply allocates nothing. Without a buffer (before init, after free) blend and
// apply do nothing.
#pragma once

#include <cstdint>
#include <memory>

class MotionBlur {
public:
    // Allocates the zeroed buffer for the published screen size (after GfxLib::init).
    void init();
    // Clears the buffer: the next frame shows at half brightness.
    void reset();
    // Blends `frame` (screenPixels RGB565 pixels) into the buffer; does not present.
    void blend(const std::uint16_t* frame);
    // Blends `frame` into the buffer and presents the buffer through the graphics library.
    void apply(const std::uint16_t* frame);
    // Releases the buffer.
    void free();

    // The shown frame (screenPixels RGB565 pixels), or null before init.
    const std::uint16_t* pixels() const;

private:
    std::unique_ptr<std::uint32_t[]> accumulation;
    std::uint32_t wordCount = 0;  // whole words of the frame: (width x height) / 2
    std::uint32_t pixelCount = 0;
};
