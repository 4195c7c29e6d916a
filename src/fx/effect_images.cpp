// Picture checks and fall-backs shared by the effects.
#include "fx/effect_images.h"

#include <algorithm>

namespace {

// All zero bytes, 256 x 256 of them, so any coordinate masked to 8 bits stays inside and reads
// palette index 0.
const std::uint8_t kBlank[kTextureSize * kTextureSize] = {};

}  // namespace

bool isTexture256(const BmpImage& image) {
    // A negative height counts by its size, so a height of -256 passes as well as 256.
    const std::int32_t rows = image.height < 0 ? -image.height : image.height;
    return image.pixels != nullptr && image.bits == 8 && image.width == kTextureSize &&
           rows == kTextureSize && image.bpl == kTextureSize;
}

const std::uint8_t* blankTexture() { return kBlank; }

void buildShadeTableOrBlack(const BmpImage& image, std::uint16_t* table) {
    if (image.palette == nullptr) {
        // Without a palette every entry is 0, black in RGB565.
        std::fill(table, table + kShadeTableSize, std::uint16_t{0});
        return;
    }
    buildShadeTable(image, table);
}
