// BMP loader and shade tables.
//
// The loader reads an uncompressed BITMAPINFOHEADER picture (no file header in front)
// from bytes in memory through the bounded ByteReader: the unpacked file is read into
// memory first (at most kBmpMaxFileBytes of it), so a short read is a handled case.
// Buffers are zeroed before they are filled, so whatever a truncated file does not
// deliver stays black, and nothing past the delivered bytes is ever used.
// Demo thread, start-up only; nothing here runs per frame.
#include "assets/bmp.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "assets/byte_reader.h"
#include "assets/unpack_folder.h"
#include "assets/unpacker.h"
#include "gfx/logger.h"

namespace {

// Reads header, colour table and rows from `in` into the zeroed `image`.
int readBmp(ByteReader& in, const char* name, BmpImage* image) {
    in.skip(4);  // header size: the header is taken to be 40 bytes
    const std::int32_t width = in.s32();
    const std::int32_t height = in.s32();
    const std::uint16_t planes = in.u16();
    const std::uint16_t bits = in.u16();
    const std::uint32_t compression = in.u32();
    in.skip(12);  // image size, horizontal and vertical resolution
    const std::uint32_t coloursUsed = in.u32();
    in.skip(4);  // important colours
    // A header cut short cannot be trusted: its sizes may be half there.
    if (in.takeShort()) {
        logPrint(logFile, "loader/bmp: %s is shorter than a bitmap header", name);
        return -2;
    }

    if (planes != 1 || compression != 0 || bits < 8) return -2;
    // The colour table has room for 256 entries; more would be read past its end.
    if (coloursUsed > 256) {
        logPrint(logFile, "loader/bmp: %s declares %u colours, at most 256 are possible", name, coloursUsed);
        return -2;
    }
    // A picture needs at least one pixel: zero-byte rows would let any row count through
    // (2^31 empty rows read and reported as a success). The height -2^31 has no positive
    // counterpart, so its row count cannot be held where the effects keep it.
    const bool empty = width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min();
    // Sizes are unsigned 64-bit and each factor is bounded before the product is taken:
    // bits x width is below 2^47, and two factors of at most 2^26 multiply to at most
    // 2^52. Unbounded, 2^30 pixels of 64 bits (2^33 bytes a row) times 2^31 rows is 2^64,
    // which wraps to 0 and would pass for a tiny picture.
    const std::uint64_t rows = empty ? 0 : static_cast<std::uint64_t>(height < 0 ? -std::int64_t{height} : height);
    const std::uint64_t pixelsWide = empty ? 0 : static_cast<std::uint64_t>(width);
    const std::uint64_t bpl = ((std::uint64_t{bits} * pixelsWide + 31) >> 3) & ~std::uint64_t{3};
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(kBmpMaxPixelBytes);
    if (empty || bpl > kMax || rows > kMax || bpl * rows > kMax) {
        logPrint(logFile, "loader/bmp: %s: a picture of %d x %d at %u bits is out of range", name, width, height,
                 unsigned{bits});
        return -2;
    }

    image->width = width;
    image->height = height;
    image->bits = bits;
    image->bpl = static_cast<std::int32_t>(bpl);
    logPrint(logFile, "loader/bmp: load %s: width=%d, height=%d, bpl=%d, bits=%d", name, image->width,
             image->height, image->bpl, image->bits);

    bool complete = true;
    std::uint32_t colours = coloursUsed;
    if (colours == 0 && bits == 8) colours = 256;
    if (colours > 0) {
        image->palette = static_cast<std::uint8_t*>(std::calloc(kBmpPaletteBytes, 1));
        if (image->palette == nullptr) return -2;
        const std::size_t want = std::size_t{colours} * 4;
        complete = in.bytes(image->palette, want);
        // B, G, R, x -> R, G, B, 0 for all 256 entries; those past the declared count
        // are zero and stay black.
        for (int i = 0; i < 256; ++i) {
            std::uint8_t* entry = image->palette + i * 4;
            const std::uint8_t blue = entry[0];
            entry[0] = entry[2];
            entry[2] = blue;
            entry[3] = 0;
        }
    }

    const std::size_t rowBytes = static_cast<std::size_t>(bpl);
    const std::size_t rowCount = static_cast<std::size_t>(rows);
    image->pixels = static_cast<std::uint8_t*>(std::calloc(rowCount * rowBytes + 1, 1));
    if (image->pixels == nullptr) return -2;
    // Bottom-up files (positive height) store the bottom row first.
    for (std::size_t k = 0; complete && k < rowCount; ++k) {
        const std::size_t row = height >= 0 ? rowCount - 1 - k : k;
        complete = in.bytes(image->pixels + row * rowBytes, rowBytes);
    }
    if (!complete) logPrint(logFile, "loader/bmp: %s ends early; the missing part stays black", name);
    return 1;
}

}  // namespace

int loadBmp(const char* name, BmpImage* image, platform::InstanceHandle module) {
    // The show cannot run without its pictures: one that cannot be unpacked ends it,
    // with the reason on standard error.
    if (!unpackResource(module, name)) {
        reportUnpackFailure("loader/bmp", name);
        abandonStartup();
    }
    logPrint(logFile, "loader/bmp: load %s ...", name);
    *image = BmpImage{};

    // The unpacked file is removed whatever happens: it was created new for this load
    // and is of no use after it.
    std::vector<std::uint8_t> bytes;
    const bool read = readUnpacked(name, kBmpMaxFileBytes, &bytes);
    deleteUnpacked(name);
    if (!read) return -1;
    ByteReader in(bytes.data(), bytes.size());
    const int result = readBmp(in, name, image);
    // A rejected header leaves the record all zero.
    if (result != 1) freeBmp(image);
    return result;
}

int decodeBmp(const char* name, const std::uint8_t* data, std::size_t size, BmpImage* image) {
    *image = BmpImage{};
    ByteReader in(data, size);
    const int result = readBmp(in, name != nullptr ? name : "(memory)", image);
    if (result != 1) freeBmp(image);
    return result;
}

void freeBmp(BmpImage* image) {
    std::free(image->pixels);
    std::free(image->palette);
    *image = BmpImage{};
}

void buildShadeTable(const BmpImage& image, std::uint16_t* table) {
    if (image.palette == nullptr) {
        std::memset(table, 0, sizeof(std::uint16_t) * kShadeTableSize);
        return;
    }
    for (int level = 0; level < kShadeLevels; ++level) {
        for (int p = 0; p < 256; ++p) {
            const std::uint8_t* entry = image.palette + p * 4;
            // Integer division truncates: level 31 of 255 is 247, full brightness is never reached.
            const int r = (entry[0] * level / 32) & 0xF8;
            const int g = (entry[1] * level / 32) & 0xFC;
            const int b = (entry[2] * level / 32) >> 3;
            table[level * 256 + p] = static_cast<std::uint16_t>((r << 8) | (g << 3) | b);
        }
    }
}
