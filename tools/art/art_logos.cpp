// The pictures built around the wordmark: the title logo (IDB_MIRAL), the additive
// overlay (IDB_LOGOP2), the closing picture (IDB_ENDLOGO) and the program's icon
// (IDI_ICON1).
#include <cmath>
#include <string>

#include "art/art.h"
#include "art/art_math.h"
#include "art/art_theme.h"

namespace art {

namespace {

using theme::cool;
using theme::coolWarmPalette;
using theme::warm;

// Reduces a painted picture to `palette`.
IndexedPicture finish(const Image& image, const Palette& palette) {
    IndexedPicture picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.palette = palette;
    picture.indices = quantize(image, palette);
    return picture;
}

// Light falls from the top left.
double lightFrom(double nx, double ny) { return (-nx - ny) * 0.70710678; }

// How the chrome lettering is drawn.
struct ChromeStyle {
    double outline = 3.0;  // pixels of dark outline around the letters
    double bevel = 4.0;    // pixels of bevel inside the edges
    double shadow = 4.0;   // shadow offset, right and down
};

// The chrome lettering at pixel centre (px, py): sky above a horizon line, glowing
// ground below it, bevelled edges lit from the top left, a dark outline with a crisp
// outer edge and a hard drop shadow. `top` and `height` give the letters' extent in
// pixels. False where the pixel belongs neither to the lettering nor to its shadow.
bool chromePixel(const ShapeField& field, double px, double py, double top, double height, const ChromeStyle& style,
                 Rgb* out) {
    Vec2 away;
    const double distance = field.nearest(px, py, &away);
    const bool in = field.inside(px, py);
    const double sd = in ? -distance : distance;

    if (sd >= style.outline) {
        // Outside: only the shadow, a hard-edged dark copy of the outlined letters.
        if (field.signedDistance(px - style.shadow, py - style.shadow) < style.outline) {
            *out = cool(0.15);
            return true;
        }
        return false;
    }
    const Rgb outline = cool(0.22);
    if (sd > 0.5) {
        *out = outline;
        return true;
    }
    // Face colour: sky above the horizon at 52 % of the height, ground below.
    const double s = clamp01((py - top) / height);
    double t;
    bool sky = s < 0.52;
    if (sky) {
        t = mix(0.46, 0.98, detPow(s / 0.52, 1.6));
    } else {
        t = mix(0.2, 0.88, detPow((s - 0.52) / 0.48, 0.75));
    }
    const double inner = -sd;
    if (inner < style.bevel) {
        // `away` points inwards from the outline, so the bevel faces the other way.
        const double light = lightFrom(-away.x, -away.y);
        t += 0.3 * light;
        if (light > 0.3 && inner < 1.4) t = 0.99;  // a sharp specular rim on the lit edges
    }
    Rgb face = sky ? cool(t) : warm(t);
    // Smooth inner edge between face and outline.
    const double cover = clamp01(0.5 - sd);
    *out = mixRgb(outline, face, cover);
    return true;
}

// Width in pixels of `text` in the stroke font at cap height `size` with `tracking`
// extra pixels between letters.
double textWidth(const std::string& text, double size, double tracking) {
    const double unit = size / (20.0 + 2 * kStrokeRadius);
    const double advance = (18.0 + 2 * kStrokeRadius + 5.0) * unit + tracking;
    return advance * static_cast<double>(text.size()) - 5.0 * unit - tracking;
}

// Draws `text` in the stroke font, anti-aliased, with the top-left corner of the first
// letter at (x, y); `size` and `tracking` as for textWidth.
void drawText(Image& image, const std::string& text, double x, double y, double size, double tracking, Rgb colour) {
    const double unit = size / (20.0 + 2 * kStrokeRadius);
    const double advance = (18.0 + 2 * kStrokeRadius + 5.0) * unit + tracking;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const StrokeGlyph& glyph = strokeGlyph(text[i]);
        if (glyph.strokes.empty()) continue;
        const double gx = x + static_cast<double>(i) * advance;
        const int x0 = static_cast<int>(std::floor(gx)) - 1, x1 = static_cast<int>(std::ceil(gx + 23 * unit)) + 1;
        const int y0 = static_cast<int>(std::floor(y)) - 1, y1 = static_cast<int>(std::ceil(y + size)) + 1;
        for (int py = y0; py <= y1; ++py) {
            for (int px = x0; px <= x1; ++px) {
                if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
                // Coverage from the distance to the stroke centre line, one pixel of ramp.
                const double u = (px + 0.5 - gx) / unit - kStrokeRadius;
                const double v = (py + 0.5 - y) / unit - kStrokeRadius;
                const double d = (strokeDistance(glyph, u, v) - kStrokeRadius) * unit;
                const double cover = clamp01(0.5 - d);
                if (cover > 0) image.at(px, py) = mixRgb(image.at(px, py), colour, cover);
            }
        }
    }
}

// A night sky over a planet whose rim catches the rising sun, painted in light (glows
// add up): the closing picture's backdrop, and the icon's. Lengths are in pixels.
struct PlanetRise {
    double planetX, planetY, planetR;  // the planet's disc; the sun rises at its top
    Rgb skyTop, skyLow;                // the sky at the top and at row skyRow
    double skyRow, skyCurve;           // how the sky runs from one to the other
    double airGlow, airReach;          // the blue air above the rim: strength and reach
    double rimWidth;                   // the thin ice-white rim (a Gaussian of this variance)
    double nightReach, limbReach;      // the night side's lighter band and its lit limb
    double behindReach;                // how far behind the rim the sun still lights the air
    double hazeReach, glowReach, coreReach;  // the sun's three glows, widest first
};

// The colour of the planet rise at pixel centre (px, py).
Rgb planetRiseColour(const PlanetRise& p, double px, double py) {
    const Rgb airBlue{30, 110, 255}, rimIce{170, 230, 255};
    const Rgb sunGlow{255, 104, 30}, sunHaze{110, 16, 84}, sunCore{255, 220, 160};
    const double dx = px - p.planetX, dy = py - p.planetY;
    const double fromRim = std::sqrt(dx * dx + dy * dy) - p.planetR;  // > 0 in the sky
    const double sdx = px - p.planetX, sdy = py - (p.planetY - p.planetR);
    // The sun's glow is wide and flat, as seen through a thick atmosphere.
    const double sunDistance = std::sqrt(sdx * sdx * 0.35 + sdy * sdy * 3.0);
    Rgb c;
    if (fromRim > 0) {
        c = mixRgb(p.skyTop, p.skyLow, detPow(clamp01(py / p.skyRow), p.skyCurve));
        c = c + airBlue * (p.airGlow * detExp(-fromRim / p.airReach));
        c = c + rimIce * (0.9 * detExp(-fromRim * fromRim / p.rimWidth));
    } else {
        // Night side: dark, a little lighter under the rim, a thin lit limb.
        c = mixRgb(Rgb{4, 3, 12}, Rgb{16, 12, 40}, detExp(fromRim / p.nightReach));
        c = c + rimIce * (0.8 * detExp(fromRim / p.limbReach));
    }
    // Behind the planet the sun lights only the air: its glow stops at the rim.
    const double behind = fromRim > 0 ? 1.0 : detExp(fromRim / p.behindReach);
    c = c + sunHaze * (0.9 * detExp(-sunDistance / p.hazeReach) * behind);
    c = c + sunGlow * (1.0 * detExp(-sunDistance / p.glowReach) * behind);
    c = c + sunCore * (1.1 * detExp(-sunDistance / p.coreReach) * behind);
    return c;
}

}  // namespace

IndexedPicture makeTitleLogo() {
    constexpr int kWidth = 496, kHeight = 106;
    const double scale = 3.9;
    const double height = kWordmarkHeight * scale;
    const double left = std::floor((kWidth - wordmarkWidth() * scale) / 2.0 - 2.0);
    const double top = std::floor((kHeight - height) / 2.0 - 2.0);
    const ShapeField field(place(wordmark(), scale, left, top));
    Image image(kWidth, kHeight);  // black: transparent on screen
    ChromeStyle style;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            Rgb c;
            if (chromePixel(field, x + 0.5, y + 0.5, top, height, style, &c)) image.at(x, y) = c;
        }
    }
    return finish(image, coolWarmPalette());
}

IndexedPicture makeOverlayLogo() {
    constexpr int kWidth = 512, kHeight = 384;
    const double scale = 3.5;
    const double height = kWordmarkHeight * scale;
    const double width = wordmarkWidth() * scale;
    const double left = std::floor((kWidth - width) / 2.0);
    const double top = 40.0;
    const ShapeField field(place(wordmark(), scale, left, top));

    // Ornaments: a rule under the word with a diamond in the middle and at both ends,
    // and corner brackets framing the title.
    const double ruleY = top + height + 20.0;
    const double ruleL = left + 10.0, ruleR = left + width - 10.0;
    const double frameL = left - 26.0, frameR = left + width + 26.0, frameT = top - 20.0, frameB = ruleY + 16.0;

    Image image(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            // Neon tube along the letter outlines, with a soft halo and a faint fill.
            const double sd = field.signedDistance(px, py);
            const double tube = detExp(-(sd * sd) / 2.2);
            const double halo = 0.42 * detExp(-std::fabs(sd) / 7.0);
            const double fill = sd < 0 ? 0.08 + 0.12 * (1.0 - (py - top) / height) : 0.0;
            const double word = clamp01(tube + halo + fill);

            // Warm ornaments.
            double orn = 0;
            const double dyRule = std::fabs(py - ruleY);
            const double middleGap = std::fabs(px - kWidth / 2.0);
            if (px > ruleL && px < ruleR && middleGap > 14.0) orn = std::fmax(orn, detExp(-dyRule * dyRule / 0.8));
            for (double cx : {ruleL - 6.0, kWidth / 2.0, ruleR + 6.0}) {
                const double r = cx == kWidth / 2.0 ? 8.0 : 5.0;
                const double diamond = std::fabs(px - cx) + std::fabs(py - ruleY);
                orn = std::fmax(orn, detExp(-(diamond - r) * (diamond - r) / 0.9));
                if (diamond < r) orn = std::fmax(orn, 0.25);
            }
            // Corner brackets: 30-pixel arms.
            const double arm = 30.0;
            for (double bx : {frameL, frameR}) {
                for (double by : {frameT, frameB}) {
                    const double sx = bx == frameL ? 1.0 : -1.0, sy = by == frameT ? 1.0 : -1.0;
                    const double along = (px - bx) * sx, down = (py - by) * sy;
                    double d = 1e9;
                    if (along >= 0 && along <= arm) d = std::fmin(d, std::fabs(py - by));
                    if (down >= 0 && down <= arm) d = std::fmin(d, std::fabs(px - bx));
                    if (along < 0 || down < 0) d = std::fmin(d, std::sqrt((px - bx) * (px - bx) + (py - by) * (py - by)));
                    orn = std::fmax(orn, detExp(-d * d / 0.8));
                }
            }
            orn = clamp01(orn);

            Rgb c = cool(0.98 * word);
            if (orn > word) c = warm(0.92 * orn);
            image.at(x, y) = c;
        }
    }
    return finish(image, coolWarmPalette());
}

IndexedPicture makeEndLogo() {
    constexpr int kWidth = 512, kHeight = 384;
    Image image(kWidth, kHeight);

    // The planet rise (its sun at the top of the arc, row 284) with a horizontal flare
    // through the sun, then reduced to a palette fitted to it.
    const PlanetRise rise{256.0, 384.0 + 560.0, 660.0, {2, 2, 8}, {30, 18, 70}, 290.0, 1.8, 0.55, 18.0, 3.0,
                          40.0, 1.6, 3.0, 120.0, 40.0, 9.0};
    const double sunX = rise.planetX, sunY = rise.planetY - rise.planetR;
    const Rgb sunCore{255, 220, 160};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double sdx = px - sunX, sdy = py - sunY;
            image.at(x, y) = planetRiseColour(rise, px, py) +
                             sunCore * (0.55 * detExp(-std::fabs(sdy) / 1.2) * detExp(-std::fabs(sdx) / 150.0));
        }
    }

    // Stars, denser towards the top, a few larger ones with a cross.
    Rng rng(0x57A25u);
    for (int i = 0; i < 230; ++i) {
        const double sx = rng.unit() * kWidth, sy = rng.unit() * rng.unit() * 300.0;
        const double brightness = 0.25 + 0.75 * detPow(rng.unit(), 3.0);
        const bool big = i % 37 == 0;
        const int reach = big ? 5 : 1;
        for (int y = static_cast<int>(sy) - reach; y <= static_cast<int>(sy) + reach; ++y) {
            for (int x = static_cast<int>(sx) - reach; x <= static_cast<int>(sx) + reach; ++x) {
                if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
                const double dx = x + 0.5 - sx, dy = y + 0.5 - sy;
                double v = detExp(-(dx * dx + dy * dy) / (big ? 0.9 : 0.35)) * brightness;
                if (big) v += 0.5 * brightness * (detExp(-dy * dy * 4.0) + detExp(-dx * dx * 4.0)) * detExp(-(dx * dx + dy * dy) / 8.0);
                image.at(x, y) = image.at(x, y) + Rgb{200, 230, 255} * clamp01(v);
            }
        }
    }

    // The title in chrome, and a closing line under a thin rule.
    const double scale = 3.3;
    const double height = kWordmarkHeight * scale;
    const double left = std::floor((kWidth - wordmarkWidth() * scale) / 2.0 - 2.0);
    const double top = 64.0;
    const ShapeField field(place(wordmark(), scale, left, top));
    ChromeStyle style;
    style.outline = 2.5;
    style.bevel = 3.5;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            Rgb c;
            if (chromePixel(field, x + 0.5, y + 0.5, top, height, style, &c)) image.at(x, y) = c;
        }
    }
    const double ruleY = top + height + 22.5;
    for (int x = 96; x < kWidth - 96; ++x) {
        const double fade = smoothstep(96, 176, x) * smoothstep(kWidth - 96, kWidth - 176, x);
        Rgb& p = image.at(x, static_cast<int>(ruleY));
        p = mixRgb(p, cool(0.8), fade);
    }
    const std::string line = "THANK YOU FOR WATCHING";
    const double size = 13.0, tracking = 4.0;
    const double width = textWidth(line, size, tracking);
    drawText(image, line, std::floor((kWidth - width) / 2.0), ruleY + 14.0, size, tracking, cool(0.93));
    IndexedPicture picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.palette = fitPalette(image, coolWarmPalette(), 24);
    picture.indices = quantizeDithered(image, picture.palette, 5.0);
    return picture;
}

RgbaPicture makeIcon(int size) {
    // The closing picture in small: the chrome M of the wordmark over a night sky and the
    // lit rim of the planet, on a plate with rounded corners. Lengths are in pixels of
    // the icon; `u` is one pixel of the 48-pixel icon.
    const double s = size, u = s / 48.0;
    const Shape letter = wordmarkInitial();
    double right = 0;
    for (const auto& contour : letter.contours)
        for (const Vec2& p : contour) right = std::fmax(right, p.x);
    // In the smallest icon the letter grows and its outline thins, or the stems, two
    // pixels wide, drown in their own edges.
    const bool tiny = size < 24;
    const double scale = (tiny ? 0.66 : 0.55) * s / kWordmarkHeight;
    const double height = kWordmarkHeight * scale;
    const double left = (s - right * scale) / 2.0, top = (tiny ? 0.08 : 0.13) * s;
    const ShapeField field(place(letter, scale, left, top));
    ChromeStyle style;
    style.outline = tiny ? 0.45 : 1.4 * u;
    style.bevel = tiny ? 0.6 : 2.0 * u;
    style.shadow = tiny ? 0.0 : 1.5 * u;

    const double corner = 0.22 * s;
    // The planet's arc tops out at 80 % of the height; the sky is a little lighter than
    // the closing picture's, so that the small plate reads on a dark task bar.
    const PlanetRise rise{0.5 * s, 0.8 * s + 1.6 * s, 1.6 * s, {4, 4, 16}, {42, 24, 92}, 0.8 * s, 1.5, 0.6, 3.0 * u,
                          u * u, 6.0 * u, 0.8 * u, u, 16.0 * u, 6.0 * u, 1.6 * u};

    // Each pixel is the mean of 8 x 8 samples: the plate's edge gives the alpha.
    constexpr int kSamples = 8;
    RgbaPicture picture;
    picture.width = picture.height = size;
    picture.rgba.assign(static_cast<std::size_t>(size) * size * 4, 0);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            Rgb sum;
            int covered = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double px = x + (sx + 0.5) / kSamples, py = y + (sy + 0.5) / kSamples;
                    const double qx = std::fmax(std::fabs(px - s / 2) - (s / 2 - corner), 0.0);
                    const double qy = std::fmax(std::fabs(py - s / 2) - (s / 2 - corner), 0.0);
                    if (qx * qx + qy * qy > corner * corner) continue;  // outside the plate
                    Rgb c = planetRiseColour(rise, px, py);
                    Rgb chrome;
                    if (chromePixel(field, px, py, top, height, style, &chrome)) c = chrome;
                    sum = sum + c;
                    ++covered;
                }
            }
            if (covered == 0) continue;
            const Rgb mean = sum * (1.0 / covered);
            std::uint8_t* out = &picture.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            out[0] = toByte(mean.r);
            out[1] = toByte(mean.g);
            out[2] = toByte(mean.b);
            out[3] = toByte(255.0 * covered / (kSamples * kSamples));
        }
    }
    return picture;
}

}  // namespace art
