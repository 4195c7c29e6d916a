// MotionBlur: the blur accumulation and its present. Demo thread only.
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

std::unique_ptr<std::uint32_t[]> accumulation;
std::uint32_t wordCount = 0;      // whole words of the frame: (width x height) / 2
std::uint32_t pixelCount = 0;

}  // namespace

void motionBlurInit() {
    logPrint(logFile, "gfx/motionblur: init ...");
    pixelCount = static_cast<std::uint32_t>(screenHeight) * static_cast<std::uint32_t>(screenWidth);
    wordCount = pixelCount / 2;
    // One word more for an odd pixel count, so the present never reads past the buffer.
    const std::uint32_t allocated = (pixelCount + 1) / 2;
    accumulation.reset(new std::uint32_t[allocated == 0 ? 1 : allocated]());
}

void motionBlurReset() {
    if (accumulation) std::memset(accumulation.get(), 0, static_cast<std::size_t>((pixelCount + 1) / 2) * 4);
}

MIRAL_WIDE_CLONES
void motionBlurBlend(const std::uint16_t* frame) {
    if (!accumulation || frame == nullptr) return;
    std::uint32_t* a = accumulation.get();
    const auto* f = reinterpret_cast<const unsigned char*>(frame);
    for (std::uint32_t k = 0; k < wordCount; ++k) {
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

void motionBlurApply(const std::uint16_t* frame) {
    if (!accumulation) return;
    motionBlurBlend(frame);
    if (gfx != nullptr) gfx->blit(motionBlurPixels());
}

void motionBlurFree() {
    accumulation.reset();
    wordCount = 0;
    pixelCount = 0;
}

const std::uint16_t* motionBlurPixels() {
    return reinterpret_cast<const std::uint16_t*>(accumulation.get());
}
