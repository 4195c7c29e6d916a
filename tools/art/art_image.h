// Pictures as the generators paint them (floating-point RGB, 0..255 a channel), the
// palettes they are reduced to, and the 8-bit BMP files the program embeds.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace art {

struct Rgb {
    double r = 0, g = 0, b = 0;
};

inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb operator*(Rgb a, double k) { return {a.r * k, a.g * k, a.b * k}; }
inline Rgb mixRgb(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;  // rows top to bottom

    Image(int w, int h, Rgb fill = {}) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
    Rgb& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    const Rgb& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

struct Colour8 {
    std::uint8_t r = 0, g = 0, b = 0;
};

// A colour stop of a ramp: position 0..1 along the ramp, colour.
struct Stop {
    double at;
    Rgb colour;
};

// Palettes of up to 256 entries, built from ramps so that neighbouring entries are close.
struct Palette {
    std::vector<Colour8> entries;

    // Appends `count` entries running through `stops` (piecewise linear).
    void addRamp(int count, std::initializer_list<Stop> stops);
    void add(Rgb colour);
};

// A channel value rounded and clamped to 0..255.
std::uint8_t toByte(double v);

// Colour along `stops` at position t (0..1).
Rgb rampColour(const std::vector<Stop>& stops, double t);

// Reduces `image` to the nearest palette entry per pixel (weighted RGB distance; ties
// go to the lower index). Returns the indices, rows top to bottom.
std::vector<std::uint8_t> quantize(const Image& image, const Palette& palette);

// The same with a 4 x 4 ordered dither of +-`amplitude` / 2 per channel, which breaks
// the contours of wide, slow gradients into a fine, regular grain.
std::vector<std::uint8_t> quantizeDithered(const Image& image, const Palette& palette, double amplitude);

// Moves the entries of `start` towards the colours `image` actually uses (k-means on
// the distinct colours, integer arithmetic, a fixed number of rounds), then orders them
// into a cool and a warm run, each from dark to light. For pictures whose glows mix
// hues, where fixed ramps would band.
Palette fitPalette(const Image& image, const Palette& start, int rounds);

// An 8-bit picture ready to be written: indices top-down, palette, declared colours.
struct IndexedPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;  // width x height, rows top to bottom
    Palette palette;
};

// A true-colour picture with coverage: 8 bits a channel, R, G, B, A per pixel, rows top
// to bottom. Alpha 0 is fully transparent.
struct RgbaPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// A Windows icon file holding `pictures` (each at most 256 x 256), in the given order:
// the 6-byte directory, one 16-byte entry per picture, then each picture as a 32-bit
// bottom-up DIB (an info header of twice its height, BGRA rows) followed by its 1-bit
// mask (set where the picture is fully transparent), rows padded to 4 bytes.
std::vector<std::uint8_t> encodeIco(const std::vector<RgbaPicture>& pictures);

// A standard BMP file: 14-byte file header, 40-byte info header, colour table of
// palette.entries.size() entries (declared in `colours used`), rows bottom-up padded to
// 4 bytes.
std::vector<std::uint8_t> encodeBmp(const IndexedPicture& picture);

}  // namespace art
