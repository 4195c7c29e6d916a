// PNG writer: libpng with its error jump, one file per call.
#include "common/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace toolcommon {

namespace {

// Sets the reason when the caller wants it.
void fail(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
}

}  // namespace

bool writePngRgb(const std::string& path, int width, int height, const std::uint8_t* rgb, std::string* error) {
    if (width <= 0 || height <= 0 || rgb == nullptr) {
        fail(error, "empty picture");
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        fail(error, std::strerror(errno));
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(file);
        fail(error, "out of memory");
        return false;
    }
    // Rows as libpng wants them, built before the jump point so nothing leaks past it.
    std::vector<png_const_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) rows[static_cast<std::size_t>(y)] = rgb + static_cast<std::size_t>(y) * width * 3;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        fail(error, "libpng could not encode the picture");
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_rows(png, const_cast<png_bytepp>(rows.data()), static_cast<png_uint_32>(height));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) != 0) {
        fail(error, std::strerror(errno));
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
