// Previews: the generated pictures put through the same geometry and colour tables the
// show uses, so the art can be judged in place before the effects exist.
#include "art/art_preview.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "art/art.h"
#include "assets/bmp.h"
#include "common/png_writer.h"

namespace art {

namespace {

// Renders preview PNGs of the generated pictures by sending each through the show's own path
// (encode to BMP, decode, build a shade table) and then drawing it with copies of the star,
// tunnel, floor and font drawing code into a 512 by 384 RGB565 frame. writePreviews first saves
// every raw picture enlarged, then builds one Loaded per picture and composites scenes into a
// single shared Frame. It clears the frame with assign between shots, except where a shot builds
// on the one before it. Each save's result is ANDed into the returned flag, so every file is still
// attempted after a failure.
constexpr int kW = 512, kH = 384;
using Frame = std::vector<std::uint16_t>;

// The show's picture path: BMP bytes -> loader -> shade table.
struct Loaded {
    BmpImage image;
    // Indexed as level * 256 + palette index; the drawing code here uses levels 0 to 31.
    std::vector<std::uint16_t> shades = std::vector<std::uint16_t>(kShadeTableSize);
    explicit Loaded(const IndexedPicture& picture) {
        // A BMP file starts with a 14-byte file header, so the decoder is given the bytes from the
        // info header onward.
        const std::vector<std::uint8_t> file = encodeBmp(picture);
        decodeBmp("preview", file.data() + 14, file.size() - 14, &image);
        buildShadeTable(image, shades.data());
    }
    // The decoded pixels and palette are owned here and freed when the Loaded goes out of scope.
    ~Loaded() { freeBmp(&image); }
    // Rows are bpl bytes apart; callers keep x and y inside the image.
    std::uint8_t at(int x, int y) const { return image.pixels[static_cast<std::size_t>(y) * image.bpl + x]; }
};

// Halves each channel by shifting right once; the 0x7BCF mask clears bits 15, 10 and 4, among
// others, so a channel's low bit does not spill into the field below it.
std::uint16_t half(std::uint16_t c) { return static_cast<std::uint16_t>((c >> 1) & 0x7BCF); }

// Doubles each channel back from the half-sum, and pushes a channel to full when it has reached
// the top half of its field. For example, red halves 10 + 10 = 20 is at least 16, so red becomes
// 31, while 3 + 2 = 5 gives 80, which becomes field value 10.
std::uint16_t saturate(unsigned c) {
    const unsigned red = (c >> 11) & 31, green = (c >> 5) & 63, blue = c & 31;
    const unsigned r8 = red >= 16 ? 255 : red * 16, g8 = green >= 32 ? 255 : green * 8, b8 = blue >= 16 ? 255 : blue * 16;
    return static_cast<std::uint16_t>(((r8 & 0xF8) << 8) | ((g8 & 0xFC) << 3) | (b8 >> 3));
}

// Adds two colours without overflow: each is halved, the halves are summed, and saturate restores
// the scale.
std::uint16_t addSat(std::uint16_t a, std::uint16_t b) { return saturate((half(a) + half(b)) & 0xFFFF); }

// Writes the RGB565 frame as a PNG named dir/name and prints its path; on failure it reports the
// error on stderr and returns false.
bool save(const std::string& dir, const char* name, const Frame& frame, int w = kW, int h = kH) {
    std::string error;
    const std::string path = dir + "/" + name;
    if (!toolcommon::writePngRgb565(path, w, h, frame.data(), &error)) {
        std::fprintf(stderr, "miral-art: cannot write %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

// --- the star object, as the show projects it ---

struct V3 {
    double x, y, z;
};
struct M3 {
    double m[3][3];
};
// Plain row-by-column product, r = a times b.
M3 mul(const M3& a, const M3& b) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}
// Multiplies a row vector by the matrix (v times m), so a product X*Y*Z applies X first.
V3 xf(const M3& m, V3 v) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}
// The rotation matrices are laid out for row-vector use with xf.
M3 rotX(double a) { return {{{1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)}}}; }
M3 rotY(double a) { return {{{std::cos(a), 0, -std::sin(a)}, {0, 1, 0}, {std::sin(a), 0, std::cos(a)}}}; }
M3 rotZ(double a) { return {{{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}}}; }

// Both the sphere and the logo shape have 800 points. The nested loops would give 20 * 21 * 2 =
// 840 points, so they stop at 800. The cloud must hold at least 2400 floats. Points are blended
// from sphere to logo by m, clamped to [0, 1].
void drawStars(Frame& frame, const Loaded& star, const std::vector<float>& cloud, float t, double zoom, double m) {
    std::vector<V3> sphere;
    for (int j = 0; j < 20 && sphere.size() < 800; ++j)
        for (int k = 0; k <= 20 && sphere.size() < 800; ++k)
            for (int c : {j + 1, j}) {
                if (sphere.size() == 800) break;
                const double phi = k * 0.3141592653589793, theta = c * 0.15707963267948966;
                sphere.push_back({10 * std::cos(phi) * std::sin(theta), 10 * std::sin(phi) * std::sin(theta), 10 * std::cos(theta)});
            }
    std::vector<V3> logo;
    for (int i = 0; i < 800; ++i) logo.push_back({cloud[i * 3] * 0.2f, cloud[i * 3 + 2] * 0.2f, -10.0});

    if (m > 1) m = 1;
    // k = 1 - m scales the spin and the offset o, so at m = 1 only the fixed rotX flip remains and
    // o is zero.
    const double k = 1 - m, h = t * 0.5;
    const M3 M = mul(mul(rotX(m * 3.1415 + k * std::cos(h) * 6.283), rotY(k * std::sin(h) * 6.283)), rotZ(k * std::cos(h) * -6.283));
    const V3 o{k * 10 * std::sin(3 * t), k * (8 - std::fabs((16 - t) * std::sin(4 * t))), k * (75 + 10 * std::cos(3 * t))};
    // Points appear at 300 per second, so t = 2 draws 600 of them and t >= 8/3 draws all 800.
    double n = t * 300.0;
    if (n > 800) n = 800;
    const double zs = zoom * 0.1;
    // The focal length shrinks with t: t = 2 gives 512, and from t = 3 on it stays at 256.
    double F = 1024 - 256.0 * t;
    if (F < 256) F = 256;
    float lt = static_cast<float>(m);
    lt = lt < 0 ? 0 : (lt > 1 ? 1 : lt);
    for (int i = 0; i < n; ++i) {
        V3 p{sphere[i].x + (logo[i].x - sphere[i].x) * lt, sphere[i].y + (logo[i].y - sphere[i].y) * lt,
             sphere[i].z + (logo[i].z - sphere[i].z) * lt};
        V3 v = xf(M, p);
        v.z *= zs;
        v = {v.x + o.x, v.y + o.y, v.z + o.z};
        // y is clamped before projection, which keeps points inside a band of rows.
        if (v.y < -12) v.y = -12;
        if (v.y > 12) v.y = 12;
        const int sx = static_cast<int>(F * v.x / v.z + kW / 2), sy = static_cast<int>(F * v.y / v.z + kH / 2);
        const double z = std::fabs(v.z);
        // This equals 31 * ((120 - z) / 120)^2: level 31 at depth 0 and level 0 at depth 120. For
        // example, z = 60 gives 7.75, which becomes level 7.
        double L = (z * z - 240 * z + 14400) * 0.0021527777777777778;
        L = L < 0 ? 0 : (L > 31 ? 31 : L);
        const int level = static_cast<int>(L);
        for (int r = 0; r < star.image.height; ++r)
            for (int c = 0; c < star.image.width; ++c) {
                const int X = sx + c, Y = sy + r;
                // The strict > 0 tests also leave column 0 and row 0 untouched.
                if (X > 0 && X < kW && Y > 0 && Y < kH) {
                    std::uint16_t& d = frame[static_cast<std::size_t>(Y) * kW + X];
                    d = addSat(star.shades[static_cast<std::size_t>(level * 256 + star.at(c, r))], d);
                }
            }
    }
}

// --- the tunnel's angle and depth tables and its 256-level shade table ---

void drawTunnel(Frame& frame, const Loaded& tex, int depthOffset, int angleOffset, int level) {
    // Built once on the first call and then kept across calls. There is one byte per frame pixel
    // in row order, so index k matches frame[k].
    static std::vector<std::uint8_t> angle, depth;
    if (angle.empty()) {
        int a = 0, d = 0;
        for (int y = -kH / 2; y < kH / 2; ++y)
            for (int x = -kW / 2; x < kW / 2; ++x) {
                // On the x == 0 column, a and d keep the values of the pixel to the left (x = -1
                // in the same row).
                if (x != 0) {
                    double av = 120 * std::atan(static_cast<double>(y) / x);
                    if (x > 0) av += 136 + (y > 0 ? 1 : 0);
                    else if (y <= 0) av += 17;
                    a = static_cast<int>(av);
                    // cos(atan(y/x)) / |x| equals 1 / sqrt(x^2 + y^2), so depth is 256 - (1024/r +
                    // 4). For example, at (256, 0) the depth is 248; near the centre the value
                    // wraps through & 0xFF.
                    d = static_cast<int>(256 - (std::fabs(1024 * std::cos(std::atan(static_cast<double>(y) / x)) / x) + 4));
                }
                angle.push_back(static_cast<std::uint8_t>(a & 0xFF));
                depth.push_back(static_cast<std::uint8_t>(d & 0xFF));
            }
    }
    for (std::size_t k = 0; k < angle.size(); ++k) {
        const int row = (angle[k] + angleOffset) & 0xFF, col = (depth[k] + depthOffset) & 0xFF;
        // The angle picks the texture row and the depth picks the column. Palette entries are 4
        // bytes, and the first three are scaled by level/256 into the three colour fields.
        const std::uint8_t* e = tex.image.palette + tex.at(col, row) * 4;
        frame[k] = static_cast<std::uint16_t>((((e[0] * level / 256) & 0xF8) << 8) | (((e[1] * level / 256) & 0xFC) << 3) |
                                              ((e[2] * level / 256) >> 3));
    }
}

// --- the mirrored floor, one frame, every row drawn ---

void drawFloor(Frame& frame, const Loaded& tex, double angleSteps, int scroll) {
    // The step is truncated to 0..255 at 0.02454 radians each (close to 2*pi/256, so 256 steps
    // make a turn). sn and cn are 8.8 fixed point.
    const int n = static_cast<int>(angleSteps) & 255;
    const int sn = static_cast<int>(std::sin(n * 0.02454) * 256), cn = static_cast<int>(std::cos(n * 0.02454) * 256);
    for (int r = 0; r < 200; r += 1) {
        const double e = r - 200, D = 10000 / e;
        // Row 0 gets level 31 and row 199 gets level 0.
        const int level = static_cast<int>((200 - r) * 0.005 * 31);
        for (int x = 0; x < kW; ++x) {
            const double f = (x - 384) * 62.5 / e;
            const int U = static_cast<int>(sn * f + cn * D), V = static_cast<int>(cn * f - sn * D);
            // >> 8 drops the 8.8 fraction, and scroll moves along the texture rows.
            const int tr = ((U >> 8) + scroll) & 0xFF, tc = (V >> 8) & 0xFF;
            const std::uint16_t c = tex.shades[static_cast<std::size_t>(level * 256 + tex.at(tc, tr))];
            // Each row is mirrored to kH - r. For r = 0 that would be row 384, past the frame, so
            // the test skips it.
            if (kH - r < kH) frame[static_cast<std::size_t>(kH - r) * kW + x] = c;
            frame[static_cast<std::size_t>(r) * kW + x] = c;
        }
    }
}

// --- the bitmap font's inverted saturating mix ---

void drawWord(Frame& frame, const Loaded& font, const char* text, int right, int top, int greyIndex) {
    int len = 0;
    while (text[len] != '\0') ++len;
    // Text is right-aligned: the glyphs are 31 pixels wide and start at right - 31 * len.
    int x = right - 31 * len;
    // greyIndex is treated as an 8-bit grey and packed into RGB565.
    const std::uint16_t grey = static_cast<std::uint16_t>(((greyIndex & 0xF8) << 8) | ((greyIndex & 0xFC) << 3) | (greyIndex >> 3));
    for (int i = 0; i < len; ++i, x += 31) {
        int gx = -1, gy = -1;
        for (int row = 0; row < 5; ++row)
            for (int k = 0; kFontRows[row][k] != '\0'; ++k)
                if (kFontRows[row][k] == text[i]) {
                    // Glyph cells are 31 by 33 pixels in the kFontRows layout. If a character
                    // appears twice, the last match wins; a character not found (such as a space)
                    // leaves an empty cell.
                    gx = k * 31;
                    gy = row * 33;
                }
        if (gx < 0) continue;
        for (int y = 0; y < 33; ++y)
            for (int c = 0; c < 31; ++c) {
                // Only font pixels with palette index 0 are drawn.
                if (font.at(gx + c, gy + y) != 0) continue;
                const int X = x + c, Y = top + y;
                if (X < 0 || X >= kW || Y < 0 || Y >= kH) continue;
                std::uint16_t& d = frame[static_cast<std::size_t>(Y) * kW + X];
                // Both halves are subtracted from white, then saturate doubles the result, which
                // gives an inverted mix.
                d = saturate((0xFFFF - half(grey) - half(d)) & 0xFFFF);
            }
    }
}

// A picture at full palette brightness, each pixel enlarged to `zoom` x `zoom`.
bool saveRaw(const std::string& dir, const std::string& name, const IndexedPicture& picture, int zoom) {
    // Nearest-neighbour enlargement: the output pixel (x, y) reads the source at (x / zoom, y /
    // zoom).
    const int w = picture.width * zoom, h = picture.height * zoom;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Colour8& c = picture.palette.entries[picture.indices[static_cast<std::size_t>(y / zoom) * picture.width + x / zoom]];
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    const std::string path = dir + "/" + name;
    std::string error;
    if (!toolcommon::writePngRgb(path, w, h, rgb.data(), &error)) {
        std::fprintf(stderr, "miral-art: cannot write %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

}  // namespace

bool writePreviews(const std::string& dir) {
    bool ok = true;
    ok &= saveRaw(dir, "raw_IDB_FONT1.png", makeFont(), 2);
    ok &= saveRaw(dir, "raw_IDB_STAR.png", makeStar(), 24);
    ok &= saveRaw(dir, "raw_IDB_TEXTURE1.png", makeGridTexture(), 2);
    ok &= saveRaw(dir, "raw_IDB_TEXTURE2.png", makeFloorTexture(), 2);
    ok &= saveRaw(dir, "raw_IDB_TEXTURE3.png", makeTunnelTexture(), 2);
    ok &= saveRaw(dir, "raw_IDB_LOGOP2.png", makeOverlayLogo(), 1);
    ok &= saveRaw(dir, "raw_IDB_ENDLOGO.png", makeEndLogo(), 1);
    ok &= saveRaw(dir, "raw_IDB_MIRAL.png", makeTitleLogo(), 2);
    const std::vector<float> cloud = makeLogoCloud();
    const Loaded star(makeStar()), tunnel(makeTunnelTexture()), floor(makeFloorTexture()), grid(makeGridTexture());
    const Loaded overlay(makeOverlayLogo()), title(makeTitleLogo()), endLogo(makeEndLogo()), font(makeFont());

    // The star cloud as the morph completes (t = 16 s into the scene, when the closing
    // zoom has reached 14), on black and over the floor, and half way through the morph.
    Frame frame(kW * kH, 0);
    drawStars(frame, star, cloud, 16.0f, 14.0, 1.0);
    ok &= save(dir, "stars_logo.png", frame);
    frame.assign(kW * kH, 0);
    drawFloor(frame, floor, 40, -300);
    drawStars(frame, star, cloud, 16.0f, 14.0, 1.0);
    ok &= save(dir, "scene2_floor_stars.png", frame);
    frame.assign(kW * kH, 0);
    drawFloor(frame, floor, 100, -120);
    // With t = 8 all 800 points are drawn and F has reached its floor of 256.
    drawStars(frame, star, cloud, 8.0f, 1.0, 0.5);
    ok &= save(dir, "scene2_morph_half.png", frame);
    frame.assign(kW * kH, 0);
    drawFloor(frame, floor, 10, 0);
    // With t = 2, 600 points are drawn with F = 512, and the shape is only one eighth morphed.
    drawStars(frame, star, cloud, 2.0f, 1.0, 0.125);
    ok &= save(dir, "scene2_sphere.png", frame);

    // The tunnel at full brightness, and with the title logo landed at (10, 120).
    frame.assign(kW * kH, 0);
    drawTunnel(frame, tunnel, -216, -216, 255);
    ok &= save(dir, "tunnel_b.png", frame);
    frame.assign(kW * kH, 0);
    drawTunnel(frame, tunnel, -200, -200, 255);
    ok &= save(dir, "tunnel.png", frame);
    // Pastes the 496 by 106 title at level 31 into (10, 120); shade value 0 is treated as
    // transparent, so the tunnel shows through.
    for (int y = 0; y < 106; ++y)
        for (int x = 0; x < 496; ++x) {
            const std::uint16_t c = title.shades[31 * 256 + title.at(x, y)];
            if (c != 0) frame[static_cast<std::size_t>(120 + y) * kW + 10 + x] = c;
        }
    ok &= save(dir, "scene0_title_on_tunnel.png", frame);

    // The grid scene: the texture through the grid's inversion around the focus point,
    // tinted (red and blue strong, green weak, as the feedback tends to), with the
    // overlay added at full level and a word of the script, at three scene times.
    const double k[3] = {0.75, 0.35, 0.56};
    std::uint16_t tint[256];
    for (int i = 0; i < 256; ++i) {
        const std::uint16_t c = grid.shades[30 * 256 + i];
        // Red and blue are 5-bit; green takes the top five of its six bits and is repacked at <<
        // 5, so it ends in the lower half of its field. For example, white gives r = 23, g = 10, b
        // = 17.
        const int r = static_cast<int>((c >> 11) * k[0]), g = static_cast<int>(((c >> 6) & 31) * k[1]), b = static_cast<int>((c & 31) * k[2]);
        tint[i] = static_cast<std::uint16_t>((r << 11) | (g << 5) | b);
    }
    const float sceneTimes[3] = {1.5f, 7.0f, 23.0f};
    const char* names[3] = {"scene1_grid_a.png", "scene1_grid_b.png", "scene1_grid_c.png"};
    for (int shot = 0; shot < 3; ++shot) {
        const float st = sceneTimes[shot];
        const float angle = st * 2.0f / 3.0f;
        // The focus circles the frame centre, and its radius grows 35 pixels per second up to 140
        // (reached at 4 s). st = 1.5 gives radius 52.5 at angle 1.0.
        const float radius = std::fmin(35.0f * st, 140.0f);
        const float fx = std::sin(angle) * radius + 256, fy = std::cos(angle) * radius + 192;
        const float a = st * 0.25f;
        const double sn = static_cast<float>(std::sin(10 * a)), cs = std::cos(12 * a);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Offsets from the focus are in units of 8 pixels.
                const double dx = fx * 0.125 - x / 8.0, dy = fy * 0.125 - y / 8.0;
                const double dist = 5 * std::sqrt(dx * dx + dy * dy) + 1.4;
                // Rotates (dx, dy) by (sn, cs) and divides by the distance, so the texture
                // coordinates grow toward the focus. At the focus itself, u = v = 0 reads texel
                // (0, 0).
                const int u = static_cast<int>((sn * dx - cs * dy) * 8388608 / dist);
                const int v = static_cast<int>((sn * dy + cs * dx) * 8388608 / dist);
                std::uint16_t& d = frame[static_cast<std::size_t>(y) * kW + x];
                d = tint[grid.at((u >> 16) & 255, (v >> 16) & 255)];
                // The overlay is read at every frame pixel, so it must be at least kW by kH.
                d = addSat(d, overlay.shades[31 * 256 + overlay.at(x, y)]);
            }
        drawWord(frame, font, "FLOW", 480, 345, 60);
        ok &= save(dir, names[shot], frame);
    }

    // The font's glyphs large and small, and the whole alphabet over a mid grey.
    frame.assign(kW * kH, 0x4208);
    drawWord(frame, font, "ABCDEFGHIJKLM", 500, 20, 0);
    drawWord(frame, font, "NOPQRSTUVWXYZ", 500, 60, 0);
    drawWord(frame, font, "0123456789!-.:?", 500, 100, 0);
    drawWord(frame, font, "MIRAL", 500, 160, 128);
    drawWord(frame, font, "WHAT IS THIS?", 500, 200, 220);
    ok &= save(dir, "font_words.png", frame);

    // The end logo as scene 3 shows it: shade level 30.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) frame[static_cast<std::size_t>(y) * kW + x] = endLogo.shades[30 * 256 + endLogo.at(x, y)];
    ok &= save(dir, "scene3_end_logo.png", frame);
    // Returns false if any preview failed to write.
    return ok;
}

}  // namespace art
