// MotionBlur: the blur accumulation and its present, on the thread that draws the frames.
#include "fx/motion_blur.h"

#include <cstring>
#include <memory>

#include "fx/wide_clones.h"
#include "gfx/gfx_lib.h"
#include "gfx/logger.h"
#include "gfx/screen.h"

namespace {

// Halving mask: per 16-bit half, red and blue keep bits 4-1 of their channel after the
// shift, green bits 5-2 (its lowest bit is cleared too, so a halved green is even).
constexpr std::uint32_t kHalfMask = 0x7BCF7BCFu;
constexpr std::uint16_t kHalfMask16 = 0x7BCF;

}  // namespace

void MotionBlur::init() {
    logPrint(logFile, "gfx/motionblur: init ...");
    pixelCount = static_cast<std::uint32_t>(screenHeight) * static_cast<std::uint32_t>(screenWidth);
    wordCount = pixelCount / 2;
    // One word more for an odd pixel count, so the present never reads past the buffer.
    const std::uint32_t allocated = (pixelCount + 1) / 2;
    accumulation.reset(new std::uint32_t[allocated == 0 ? 1 : allocated]());
}

void MotionBlur::reset() {
    if (accumulation) std::memset(accumulation.get(), 0, static_cast<std::size_t>((pixelCount + 1) / 2) * 4);
}

MIRAL_WIDE_CLONES
void MotionBlur::blend(const std::uint16_t* frame) {
    if (!accumulation || frame == nullptr) return;
    std::uint32_t* a = accumulation.get();
    const auto* f = reinterpret_cast<const unsigned char*>(frame);
    // The count in a local: a store through `a` could otherwise be the member itself, and
    // the loop would read it again after every word instead of running in vectors.
    const std::uint32_t words = wordCount;
    for (std::uint32_t k = 0; k < words; ++k) {
        std::uint32_t word;
        std::memcpy(&word, f + 4 * static_cast<std::size_t>(k), 4);  // the frame is 16-bit data
        a[k] = ((word >> 1) & kHalfMask) + ((a[k] >> 1) & kHalfMask);
    }
    if (pixelCount & 1) {
        // The last pixel of an odd-sized frame, on its own.
        std::uint16_t last;
        std::uint16_t shown;
        std::memcpy(&shown, reinterpret_cast<unsigned char*>(a) + 4 * static_cast<std::size_t>(wordCount), 2);
        last = frame[pixelCount - 1];
        shown = static_cast<std::uint16_t>(((last >> 1) & kHalfMask16) + ((shown >> 1) & kHalfMask16));
        std::memcpy(reinterpret_cast<unsigned char*>(a) + 4 * static_cast<std::size_t>(wordCount), &shown, 2);
    }
}

void MotionBlur::apply(const std::uint16_t* frame) {
    if (!accumulation) return;
    blend(frame);
    if (gfx != nullptr) gfx->blit(pixels());
}

void MotionBlur::free() {
    accumulation.reset();
    wordCount = 0;
    pixelCount = 0;
}

const std::uint16_t* MotionBlur::pixels() const {
    return reinterpret_cast<const std::uint16_t*>(accumulation.get());
}
