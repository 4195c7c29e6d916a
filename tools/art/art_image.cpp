// Palettes, nearest-colour reduction and the BMP and icon encoders of the art generators.
#include "art/art_image.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace art {

namespace {

// Little-endian fields of the file headers.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // Low byte first, and only the low 16 bits are kept: 0x1234 is written as 34 12.
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // Low half first, so 2835 (0x0B13) becomes 13 0B 00 00.
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

std::uint8_t toByte(double v) {
    // The negated test sends negatives, zero and NaN to 0; values between 0 and 255 round half up,
    // so 127.5 gives 128.
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<std::uint8_t>(std::floor(v + 0.5));
}

Rgb rampColour(const std::vector<Stop>& stops, double t) {
    if (t <= stops.front().at) return stops.front().colour;
    for (std::size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i].at) {
            const double span = stops[i].at - stops[i - 1].at;
            // Two stops at the same position give k = 1, the later colour; stops at 0.25 and 0.5
            // with t = 0.3 give k = 0.2.
            const double k = span > 0 ? (t - stops[i - 1].at) / span : 1.0;
            return mixRgb(stops[i - 1].colour, stops[i].colour, k);
        }
    }
    return stops.back().colour;
}

void Palette::addRamp(int count, std::initializer_list<Stop> stops) {
    const std::vector<Stop> list(stops);
    // Entries run evenly from t = 0 to t = 1, so with count 256 entry 255 lands on the last stop;
    // a single entry takes t = 0, and a count of 0 adds nothing.
    for (int i = 0; i < count; ++i) add(rampColour(list, count > 1 ? static_cast<double>(i) / (count - 1) : 0.0));
}

void Palette::add(Rgb colour) { entries.push_back({toByte(colour.r), toByte(colour.g), toByte(colour.b)}); }

std::vector<std::uint8_t> quantize(const Image& image, const Palette& palette) {
    std::vector<std::uint8_t> out(image.pixels.size());
    // Caches the chosen index per rounded colour, so each distinct colour is searched for once,
    // however many pixels share it.
    std::unordered_map<std::uint32_t, std::uint8_t> memo;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const Rgb& p = image.pixels[i];
        const int r = toByte(p.r), g = toByte(p.g), b = toByte(p.b);
        const std::uint32_t key = static_cast<std::uint32_t>(r << 16 | g << 8 | b);
        auto found = memo.find(key);
        if (found != memo.end()) {
            out[i] = found->second;
            continue;
        }
        // Green weighs most, blue least, roughly as the eye does.
        long best = -1;
        // With an empty palette no entry is tested and every pixel gets index 0.
        int bestIndex = 0;
        for (std::size_t k = 0; k < palette.entries.size(); ++k) {
            const Colour8& e = palette.entries[k];
            const long dr = r - e.r, dg = g - e.g, db = b - e.b;
            // A difference of 10 costs 300 in red, 400 in green and 200 in blue; the strict test
            // below keeps the lower index on ties.
            const long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
            if (best < 0 || d < best) {
                best = d;
                bestIndex = static_cast<int>(k);
            }
        }
        memo.emplace(key, static_cast<std::uint8_t>(bestIndex));
        out[i] = static_cast<std::uint8_t>(bestIndex);
    }
    return out;
}

std::vector<std::uint8_t> quantizeDithered(const Image& image, const Palette& palette, double amplitude) {
    static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // Works on a copy, so the caller's image is left as it was.
    Image shifted = image;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Threshold v shifts each channel by ((v + 0.5) / 16 - 0.5) x amplitude; with
            // amplitude 5, cell 0 gives -2.34 and cell 15 gives +2.34, and all three channels move
            // together.
            const double offset = ((kBayer[y & 3][x & 3] + 0.5) / 16.0 - 0.5) * amplitude;
            Rgb& p = shifted.at(x, y);
            p = {p.r + offset, p.g + offset, p.b + offset};
        }
    }
    return quantize(shifted, palette);
}

Palette fitPalette(const Image& image, const Palette& start, int rounds) {
    // Distinct colours with their pixel counts, in a fixed order.
    std::unordered_map<std::uint32_t, long> counts;
    for (const Rgb& p : image.pixels) ++counts[static_cast<std::uint32_t>(toByte(p.r) << 16 | toByte(p.g) << 8 | toByte(p.b))];
    std::vector<std::pair<std::uint32_t, long>> colours(counts.begin(), counts.end());
    // Sorted by packed colour, so the k-means sums do not depend on the unordered map's iteration
    // order and the result is repeatable.
    std::sort(colours.begin(), colours.end());

    std::vector<Colour8> centres = start.entries;
    std::vector<std::size_t> owner(colours.size(), 0);
    for (int round = 0; round < rounds; ++round) {
        bool moved = false;
        std::vector<long long> sumR(centres.size(), 0), sumG(centres.size(), 0), sumB(centres.size(), 0), weight(centres.size(), 0);
        for (std::size_t i = 0; i < colours.size(); ++i) {
            const long r = colours[i].first >> 16, g = (colours[i].first >> 8) & 0xFF, b = colours[i].first & 0xFF;
            long best = -1;
            std::size_t bestIndex = 0;
            for (std::size_t k = 0; k < centres.size(); ++k) {
                const long dr = r - centres[k].r, dg = g - centres[k].g, db = b - centres[k].b;
                // The same weighted distance as quantize, with ties going to the lower entry.
                const long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
                if (best < 0 || d < best) {
                    best = d;
                    bestIndex = k;
                }
            }
            owner[i] = bestIndex;
            const long n = colours[i].second;
            sumR[bestIndex] += r * n;
            sumG[bestIndex] += g * n;
            sumB[bestIndex] += b * n;
            weight[bestIndex] += n;
        }
        for (std::size_t k = 0; k < centres.size(); ++k) {
            if (weight[k] == 0) continue;  // unused entries keep their ramp colour
            const long long w = weight[k];
            // Rounded mean: adding half the weight before dividing makes a sum of 5 over a weight
            // of 2 give 3.
            const Colour8 c{static_cast<std::uint8_t>((sumR[k] + w / 2) / w), static_cast<std::uint8_t>((sumG[k] + w / 2) / w),
                            static_cast<std::uint8_t>((sumB[k] + w / 2) / w)};
            if (c.r != centres[k].r || c.g != centres[k].g || c.b != centres[k].b) moved = true;
            centres[k] = c;
        }
        // Stops as soon as a round leaves every centre where it was; otherwise it runs the full
        // number of rounds.
        if (!moved) break;
    }
    // Cool entries (blue at least red) first, then warm ones; each run dark to light.
    std::stable_sort(centres.begin(), centres.end(), [](const Colour8& a, const Colour8& b) {
        const bool coolA = a.b >= a.r, coolB = b.b >= b.r;
        if (coolA != coolB) return coolA;
        // Within a run the key is 3 r + 6 g + b; the stable sort keeps entries with equal keys in
        // their k-means order.
        return 3 * a.r + 6 * a.g + a.b < 3 * b.r + 6 * b.g + b.b;
    });
    Palette fitted;
    fitted.entries = centres;
    return fitted;
}

std::vector<std::uint8_t> encodeBmp(const IndexedPicture& picture) {
    const std::uint32_t colours = static_cast<std::uint32_t>(picture.palette.entries.size());
    // Rows are padded to a multiple of 4 bytes: the 310-pixel font needs 312, while the 8-pixel
    // star stays at 8.
    const std::uint32_t bpl = (static_cast<std::uint32_t>(picture.width) + 3u) & ~3u;
    const std::uint32_t imageBytes = bpl * static_cast<std::uint32_t>(picture.height);
    // Pixel data follow the two headers and 4 bytes per colour: the font's 2 colours put them at
    // 62, a 256-entry palette at 1078.
    const std::uint32_t offset = 14 + 40 + 4 * colours;

    std::vector<std::uint8_t> out;
    out.reserve(offset + imageBytes);
    // BITMAPFILEHEADER
    out.push_back('B');
    out.push_back('M');
    put32(out, offset + imageBytes);
    put32(out, 0);
    put32(out, offset);
    // BITMAPINFOHEADER: bottom-up, one plane, 8 bits, uncompressed, 72 dpi
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(picture.width));
    put32(out, static_cast<std::uint32_t>(picture.height));
    put16(out, 1);
    put16(out, 8);
    put32(out, 0);
    put32(out, imageBytes);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, colours);
    put32(out, 0);
    for (const Colour8& c : picture.palette.entries) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    // The last row of `indices` is written first, and each row is followed by zero padding up to
    // bpl.
    for (int y = picture.height - 1; y >= 0; --y) {
        const std::uint8_t* row = picture.indices.data() + static_cast<std::size_t>(y) * picture.width;
        out.insert(out.end(), row, row + picture.width);
        for (std::uint32_t pad = static_cast<std::uint32_t>(picture.width); pad < bpl; ++pad) out.push_back(0);
    }
    return out;
}

std::vector<std::uint8_t> encodeIco(const std::vector<RgbaPicture>& pictures) {
    // Each picture: info header, BGRA rows, then the mask with one bit a pixel.
    auto maskRowBytes = [](int width) { return ((static_cast<std::uint32_t>(width) + 31u) / 32u) * 4u; };
    auto pictureBytes = [&](const RgbaPicture& p) {
        const std::uint32_t h = static_cast<std::uint32_t>(p.height);
        // Header, 4 bytes per pixel and the mask: 1128 bytes for 16 x 16, 4264 for 32 x 32, 9640
        // for 48 x 48.
        return 40u + 4u * static_cast<std::uint32_t>(p.width) * h + maskRowBytes(p.width) * h;
    };
    std::vector<std::uint8_t> out;
    // ICONDIR: reserved, type 1 (icon), count
    put16(out, 0);
    put16(out, 1);
    put16(out, static_cast<std::uint32_t>(pictures.size()));
    // Picture data start after the directory and its entries: with three pictures at 54, then at
    // 1182 and 5446 for the sizes 16, 32 and 48.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(pictures.size());
    for (const RgbaPicture& p : pictures) {
        // ICONDIRENTRY: width and height (0 stands for 256), no palette, one plane, 32 bits
        out.push_back(static_cast<std::uint8_t>(p.width & 0xFF));
        out.push_back(static_cast<std::uint8_t>(p.height & 0xFF));
        out.push_back(0);
        out.push_back(0);
        put16(out, 1);
        put16(out, 32);
        put32(out, pictureBytes(p));
        put32(out, offset);
        offset += pictureBytes(p);
    }
    for (const RgbaPicture& p : pictures) {
        const std::uint32_t maskBytes = maskRowBytes(p.width) * static_cast<std::uint32_t>(p.height);
        // BITMAPINFOHEADER: the height counts the colour rows and the mask rows
        put32(out, 40);
        put32(out, static_cast<std::uint32_t>(p.width));
        put32(out, 2 * static_cast<std::uint32_t>(p.height));
        put16(out, 1);
        put16(out, 32);
        put32(out, 0);
        // Size of the colour rows plus the mask, without this header.
        put32(out, pictureBytes(p) - 40);
        put32(out, 0);
        put32(out, 0);
        put32(out, 0);
        put32(out, 0);
        for (int y = p.height - 1; y >= 0; --y) {
            const std::uint8_t* row = p.rgba.data() + static_cast<std::size_t>(y) * p.width * 4;
            for (int x = 0; x < p.width; ++x) {
                // The input is R, G, B, A and the file wants B, G, R, A, hence the first and third
                // bytes are swapped.
                out.push_back(row[x * 4 + 2]);
                out.push_back(row[x * 4 + 1]);
                out.push_back(row[x * 4 + 0]);
                out.push_back(row[x * 4 + 3]);
            }
        }
        const std::size_t maskStart = out.size();
        // The mask starts all clear, so every pixel with any alpha shows; only pixels with alpha 0
        // get a bit set below.
        out.resize(maskStart + maskBytes, 0);
        for (int y = p.height - 1, line = 0; y >= 0; --y, ++line) {
            for (int x = 0; x < p.width; ++x) {
                if (p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4 + 3] != 0) continue;
                // Mask rows run bottom-up like the colour rows; bit 7 of each byte is the leftmost
                // pixel, so x = 9 sets 0x40 in the row's second byte.
                out[maskStart + static_cast<std::size_t>(line) * maskRowBytes(p.width) + x / 8] |=
                    static_cast<std::uint8_t>(0x80u >> (x % 8));
            }
        }
    }
    return out;
}

}  // namespace art
