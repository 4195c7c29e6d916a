// Fuzz target: the BMP decoder on arbitrary bytes, and the shade table built from what
// it returns. Every byte of a decoded picture is read, so a buffer smaller than the
// sizes the decoder reports shows up at once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "assets/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BmpImage image;
    if (decodeBmp("fuzz", data, size, &image) == 1) {
        const std::size_t rows = static_cast<std::size_t>(std::llabs(image.height));
        const std::size_t bytes = rows * static_cast<std::size_t>(image.bpl);
        unsigned sum = 0;
        for (std::size_t i = 0; i < bytes; ++i) sum += image.pixels[i];
        std::vector<std::uint16_t> table(kShadeTableSize);
        buildShadeTable(image, table.data());
        if (sum == 0xFFFFFFFFu) std::abort();  // keeps the reads
    }
    freeBmp(&image);
    return 0;
}
