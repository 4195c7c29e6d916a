// PNG writer: signature, IHDR, one IDAT (zlib stream of filtered rows), IEND.
//
// Our own encoder rather than libpng: Debian's Windows cross-toolchain has zlib but no
// libpng, and one encoder on both systems keeps the tools' files alike. Each row is
// filtered with "Sub" (the difference to the pixel on the left), which suits the
// show's smooth gradients; zlib at its default level does the rest.
#include "common/png_writer.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace toolcommon {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kFilterSub = 1;

// Sets the reason when the caller wants it.
void fail(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
}

void putBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// Appends one chunk: length, type, data, CRC of type and data.
void putChunk(std::vector<std::uint8_t>& out, const char type[4], const std::uint8_t* data, std::size_t size) {
    putBigEndian32(out, static_cast<std::uint32_t>(size));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    if (size > 0) out.insert(out.end(), data, data + size);
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), out.data() + typeAt, static_cast<uInt>(size + 4));
    putBigEndian32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::vector<std::uint8_t> encodePngRgb(int width, int height, const std::uint8_t* rgb) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    std::vector<std::uint8_t> filtered((rowBytes + 1) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rgb + rowBytes * static_cast<std::size_t>(y);
        std::uint8_t* out = filtered.data() + (rowBytes + 1) * static_cast<std::size_t>(y);
        out[0] = kFilterSub;
        for (std::size_t i = 0; i < rowBytes; ++i) {
            out[1 + i] = static_cast<std::uint8_t>(row[i] - (i >= 3 ? row[i - 3] : 0));
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(filtered.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, filtered.data(), static_cast<uLong>(filtered.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK) {
        return {};
    }

    std::vector<std::uint8_t> file(kSignature, kSignature + sizeof kSignature);
    std::vector<std::uint8_t> header;
    putBigEndian32(header, static_cast<std::uint32_t>(width));
    putBigEndian32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits per channel, RGB, deflate, no interlace
    putChunk(file, "IHDR", header.data(), header.size());
    putChunk(file, "IDAT", packed.data(), packedSize);
    putChunk(file, "IEND", nullptr, 0);
    return file;
}

bool writePngRgb(const std::string& path, int width, int height, const std::uint8_t* rgb, std::string* error) {
    if (width <= 0 || height <= 0 || rgb == nullptr) {
        fail(error, "empty picture");
        return false;
    }
    const std::vector<std::uint8_t> file = encodePngRgb(width, height, rgb);
    if (file.empty()) {
        fail(error, "zlib could not compress the picture");
        return false;
    }
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        fail(error, std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    const int writeErrno = errno;
    if (std::fclose(out) != 0 || !written) {
        fail(error, std::strerror(written ? errno : writeErrno));
        return false;
    }
    return true;
}

bool writePngRgb565(const std::string& path, int width, int height, const std::uint16_t* pixels, std::string* error) {
    if (width <= 0 || height <= 0 || pixels == nullptr) {
        fail(error, "empty picture");
        return false;
    }
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        const unsigned p = pixels[i];
        const unsigned r = p >> 11, g = (p >> 5) & 63, b = p & 31;
        // Bit replication: 31 -> 255 and 63 -> 255, 0 -> 0.
        rgb[i * 3 + 0] = static_cast<std::uint8_t>((r << 3) | (r >> 2));
        rgb[i * 3 + 1] = static_cast<std::uint8_t>((g << 2) | (g >> 4));
        rgb[i * 3 + 2] = static_cast<std::uint8_t>((b << 3) | (b >> 2));
    }
    return writePngRgb(path, width, height, rgb.data(), error);
}

}  // namespace toolcommon
