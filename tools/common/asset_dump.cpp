// Asset dump: embedded bitmaps -> PNG files, decoded straight from memory (nothing is
// unpacked into the working directory).
#include "common/asset_dump.h"

#include <cstdio>
#include <string>
#include <vector>

#include "assets/bmp.h"
#include "assets/resource_store.h"
#include "common/png_writer.h"

namespace toolcommon {

namespace {

// Converts a decoded 8-bit picture to packed RGB through its palette.
std::vector<std::uint8_t> toRgb(const BmpImage& image) {
    // The height may be negative; only its size counts as the row count, so -480 and 480 both give
    // 480 rows, copied in stored order either way.
    const int rows = image.height < 0 ? -image.height : image.height;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(image.width) * rows * 3);
    for (int y = 0; y < rows; ++y) {
        // The source rows are bpl bytes apart, while the output rows are packed at exactly width x
        // 3 bytes.
        const std::uint8_t* src = image.pixels + static_cast<std::size_t>(y) * image.bpl;
        std::uint8_t* dst = rgb.data() + static_cast<std::size_t>(y) * image.width * 3;
        for (int x = 0; x < image.width; ++x) {
            // Palette entries are four bytes each: index 7 reads bytes 28 to 30, and the fourth
            // byte of each entry is skipped.
            const std::uint8_t* entry = image.palette + src[x] * 4;
            dst[x * 3 + 0] = entry[0];
            dst[x * 3 + 1] = entry[1];
            dst[x * 3 + 2] = entry[2];
        }
    }
    return rgb;
}

}  // namespace

int writeAssetsAsPng(const char* dir) {
    int written = 0;
    bool failed = false;
    // The table ends at the entry whose name is null.
    for (const EmbeddedResource* r = kEmbeddedResources; r->name != nullptr; ++r) {
        if (resourceTypeOf(r->name) != ResourceType::Bitmap) continue;
        BmpImage image;
        const int result = decodeBmp(r->name, r->begin, static_cast<std::size_t>(r->end - r->begin), &image);
        // Only a decode result of 1, a depth of 8 and a palette count as success; any other
        // resource is reported and the loop goes on with the rest.
        if (result != 1 || image.bits != 8 || image.palette == nullptr) {
            std::fprintf(stderr, "miral: %s is not an 8-bit palette bitmap\n", r->name);
            freeBmp(&image);
            failed = true;
            continue;
        }
        const std::string path = std::string(dir) + "/" + r->name + ".png";
        const std::vector<std::uint8_t> rgb = toRgb(image);
        // The same row count as in toRgb, so the PNG height matches the rows in the RGB buffer.
        const int rows = image.height < 0 ? -image.height : image.height;
        std::string error;
        if (writePngRgb(path, image.width, rows, rgb.data(), &error)) {
            ++written;
        } else {
            std::fprintf(stderr, "miral: cannot write %s: %s\n", path.c_str(), error.c_str());
            failed = true;
        }
        freeBmp(&image);
    }
    // A single failure makes the call return -1 even when other pictures were written.
    return failed ? -1 : written;
}

}  // namespace toolcommon
