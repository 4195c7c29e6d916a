// Scene 0, the opening (0 to 73 s): black with random sparks and vertical scratches, a
// textured tunnel fading in from 18 s, the title logo falling in as a wave at 45 s,
// standing from 48 s, breaking up sideways from 71 s while the tunnel fades out. Shown
// through the motion blur.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/scenes.h"
#include "app/show.h"
#include "app/startup.h"
#include "fx/colour_tables.h"
#include "gfx/screen.h"

namespace show {

namespace {

constexpr double kTunnelStart = 18.0;     // the tunnel appears (at brightness 0)
constexpr double kTunnelFadeIn = 64.0;    // brightness units a second, up to 255
constexpr double kBreakUpStart = 71.0;    // the logo breaks up, the tunnel fades out
constexpr double kTunnelFadeOut = 128.0;  // brightness units a second, down to 0
constexpr double kLogoStart = 45.0;

constexpr int kSparks = 30;           // sparks per frame on the frames that have them
constexpr int kSparkGrey = 200;       // sparks are greys 200..249
constexpr int kScratchGap = 30;       // a scratch leaves rows m + 30 .. m + 90 out
constexpr int kScratchGapEnd = 90;

constexpr int kLogoWidth = 496;       // the title logo, IDB_MIRAL
constexpr int kLogoHeight = 106;
constexpr int kLogoLeft = 10;         // its landed top-left corner on the screen
constexpr int kLogoTop = 120;
constexpr int kLogoLevel = 31;        // shade level of the standing logo

// Black, or the tunnel at this frame's brightness; the offsets move one step a frame.
void drawBackground(const ShowAssets& assets, ShowRun& run, double t) {
    OpeningState& opening = run.opening;
    if (t <= kTunnelStart) {
        std::fill(run.frame.begin(), run.frame.end(), std::uint16_t{0});
        return;
    }
    double brightness = std::min((t - kTunnelStart) * kTunnelFadeIn, 255.0);
    if (t > kBreakUpStart) brightness = std::max(255.0 - (t - kBreakUpStart) * kTunnelFadeOut, 0.0);
    assets.tunnel.drawTunnel(run.frame.data(), opening.tunnelDepthOffset, opening.tunnelAngleOffset,
                             static_cast<int>(brightness), run.tunnelShading);
    --opening.tunnelDepthOffset;
    --opening.tunnelAngleOffset;
}

// 30 sparks and perhaps a scratch, on the frames whose whole second divides by a
// random 1, 2 or 3: every frame of the first second, about half of them later.
void drawSparksAndScratches(ShowRun& run, double t) {
    DemoRandom& random = run.random;
    std::uint16_t* const frame = run.frame.data();
    const int r = random.next() % 3 + 1;
    if (static_cast<int>(t) % r != 0) return;
    for (int i = 0; i < kSparks; ++i) {
        const int k = random.next() % 50;
        const int p = (random.next() * 8) % screenPixels;
        frame[p] = greyRamp[kSparkGrey + k];
    }
    // The scratch test is a loop bound drawn afresh on each pass: the first pass runs
    // when rand() % 2 is 1, the second test (i = 1) can never pass but still takes its
    // draw from the generator. At most one column a frame, the one chosen last time.
    for (int i = 0; i < random.next() % 2; ++i) {
        const int x = run.opening.scratchColumn;
        for (int y = 0; y < screenHeight; ++y) {
            const int m = random.next() % screenHeight;
            if (y < m + kScratchGap || y > m + kScratchGapEnd) {
                frame[y * screenWidth + x] = greyRamp[random.next() % 255];
            }
        }
        run.opening.scratchColumn = random.next() % screenWidth;
    }
}

// One step of the show's generator is state x 214013 + 2531011; two steps in one are
// x A^2 + (A C + C), modulo 2^32.
constexpr std::uint32_t kMultiplier = 214013u;
constexpr std::uint32_t kIncrement = 2531011u;
constexpr std::uint32_t kMultiplierTwice = kMultiplier * kMultiplier;
constexpr std::uint32_t kIncrementTwice = kMultiplier * kIncrement + kIncrement;

// The show's generator held in a local for the logo pass, which draws up to twice per
// logo pixel: the state lives in a register instead of memory, and the two draws a pixel
// may need are both formed from the state before them, so the two multiplications run
// side by side instead of one waiting for the other. The sequence is the generator's
// own; the state goes back when the pass ends.
class LogoDraws {
public:
    explicit LogoDraws(DemoRandom& random) : random_(random), state_(random.state) {}
    ~LogoDraws() { random_.state = state_; }
    LogoDraws(const LogoDraws&) = delete;
    LogoDraws& operator=(const LogoDraws&) = delete;

    // Forms the next two draws; `first` and `second` read them, `take` commits.
    void look() {
        one_ = state_ * kMultiplier + kIncrement;
        two_ = state_ * kMultiplierTwice + kIncrementTwice;
    }
    int first() const { return static_cast<int>((one_ >> 16) & 0x7FFFu); }
    int second() const { return static_cast<int>((two_ >> 16) & 0x7FFFu); }
    void takeOne() { state_ = one_; }
    void takeTwo() { state_ = two_; }

private:
    DemoRandom& random_;
    std::uint32_t state_;
    std::uint32_t one_ = 0;
    std::uint32_t two_ = 0;
};

// The generator's state after `pairs` times two draws from `state`: the two-step map
// applied by powers of two (the map composed with itself is x M^2 + (M K + K)).
std::uint32_t afterPairs(std::uint32_t state, std::uint32_t pairs) {
    std::uint32_t multiplier = kMultiplierTwice;
    std::uint32_t increment = kIncrementTwice;
    for (; pairs != 0; pairs >>= 1) {
        if ((pairs & 1) != 0) state = state * multiplier + increment;
        increment = multiplier * increment + increment;
        multiplier *= multiplier;
    }
    return state;
}

// The standing logo once its scatter has narrowed to one pixel (48.3 s to 71 s). Every
// opaque logo pixel then lands at its own place (x + 10, y + 120), inside the frame,
// and takes two draws, the second choosing solid or half transparent. No two pixels
// share a place and none reads another's, so they may be drawn in any order as long as
// each gets its own draws: column x starts from the generator jumped over the draws of
// the columns before it, and eight columns are drawn side by side, a row at a time, their
// eight generators independent (the column by column pass waits on one multiplication
// after another). The generator ends where that pass would leave it.
constexpr int kLanes = 8;

void drawStandingLogo(DemoRandom& random, int width, int height, const std::uint8_t* logo, int bpl,
                      const std::uint16_t* shades, std::uint16_t* frame, int frameWidth) {
    int opaque[kLogoWidth] = {};
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = logo + y * bpl;
        for (int x = 0; x < width; ++x) opaque[x] += shades[row[x]] != 0 ? 1 : 0;
    }
    std::uint32_t start[kLogoWidth];
    std::uint32_t state = random.state;
    for (int x = 0; x < width; ++x) {
        start[x] = state;
        state = afterPairs(state, static_cast<std::uint32_t>(opaque[x]));
    }
    random.state = state;

    for (int left = 0; left < width; left += kLanes) {
        const int lanes = std::min(kLanes, width - left);
        std::uint32_t lane[kLanes] = {};
        for (int j = 0; j < lanes; ++j) lane[j] = start[left + j];
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = logo + y * bpl + left;
            std::uint16_t* out = frame + (kLogoTop + y) * frameWidth + kLogoLeft + left;
            for (int j = 0; j < lanes; ++j) {
                const std::uint16_t c = shades[row[j]];
                if (c == 0) continue;  // black is transparent
                lane[j] = lane[j] * kMultiplierTwice + kIncrementTwice;
                const std::uint16_t blend = static_cast<std::uint16_t>(halfTable[out[j]] + halfTable[c]);
                out[j] = ((lane[j] >> 16) & 1u) != 0 ? blend : c;
            }
        }
    }
}

// The title logo: falling columns (t 45..48), then standing with a narrowing scatter,
// then thrown sideways and darkened (from 71 s). Columns are visited left to right and
// each from the top, so the generator's draws come in the same order every run.
void drawTitleLogo(const ShowAssets& assets, ShowRun& run, double t) {
    const BmpImage& titleLogo = assets.titleLogo;
    const std::uint16_t* const titleShades = assets.titleShades;
    OpeningState& opening = run.opening;
    const int width = std::min(kLogoWidth, titleLogo.width);
    const int height = std::min(kLogoHeight, std::abs(titleLogo.height));
    if (titleLogo.pixels == nullptr || titleLogo.bits != 8) return;

    // Locals: the compiler need not read them again after each store to the frame.
    std::uint16_t* const frame = run.frame.data();
    const std::uint8_t* const logo = titleLogo.pixels;
    const int bpl = titleLogo.bpl;
    const int frameWidth = screenWidth;
    const int frameCount = screenPixels;
    const std::uint16_t* const shades = titleShades + kLogoLevel * 256;

    const double d = t - kLogoStart;
    // Break-up: each pixel is thrown sideways by up to n / 2 and drawn one shade level
    // darker every 1/16 s (level 0 after 72.875 s).
    const bool breakUp = t >= kBreakUpStart;
    const double e = t - kBreakUpStart;
    const int throwWidth = breakUp ? static_cast<int>(e * 400.0 + 1.0) : 1;
    const std::uint16_t* const breakShades =
        titleShades + (breakUp ? std::max(static_cast<int>(31.0 - e * 16.0), 0) : kLogoLevel) * 256;

    // Standing with no scatter in every column (the scatter a column reads is the one the
    // column before it left): the side-by-side pass.
    const float narrowed = static_cast<float>(std::max(100.0 - d * 30.0, 1.0));
    const bool waveOver = !opening.logoWave || 300.0 - d * 100.0 <= 0.0;
    if (!breakUp && waveOver && width > 0 && static_cast<int>(opening.logoScatter) == 1 &&
        static_cast<int>(narrowed) == 1 && width + kLogoLeft <= frameWidth &&
        (kLogoTop + height) * frameWidth <= frameCount) {
        opening.logoWave = false;
        drawStandingLogo(run.random, width, height, logo, bpl, shades, frame, frameWidth);
        opening.logoScatter = narrowed;
        return;
    }

    LogoDraws draws(run.random);
    for (int x = 0; x < width; ++x) {
        // Each column swings about row 120 with an amplitude that shrinks from 300 to 0
        // over three seconds; the first frame that finds it at 0 ends the wave for good.
        double offset = 0.0;
        if (opening.logoWave) {
            const double a = 300.0 - d * 100.0;
            if (a > 0.0) {
                offset = std::sin(x + d) * a;
            } else {
                opening.logoWave = false;
            }
        }
        const int yOff = static_cast<int>(offset) + kLogoTop;
        const bool landed = yOff == kLogoTop;
        const int spread = static_cast<int>(opening.logoScatter);
        const int half = spread / 2;
        // A falling column is drawn in one grey that flickers with its height. The index
        // sin(8 yOff) x yOff + 200 leaves the ramp once |yOff| passes 55 (about -183 ..
        // 583 for the rows drawn); it is clamped, so the far swings show as black or
        // white streaks rather than reading outside the ramp.
        const std::uint16_t fallingGrey =
            landed ? 0 : greyRamp[std::clamp(static_cast<int>(std::sin(yOff * 8) * yOff + 200.0), 0, kGreyRampSize - 1)];

        for (int y = 0; y < height; ++y) {
            const std::uint8_t index = logo[y * bpl + x];
            const std::uint16_t c = shades[index];
            if (c == 0) continue;  // black is transparent
            // The first draw places the pixel; a placed, landed pixel takes a second.
            // Once the scatter has narrowed to 1 the remainder is always 0: the division
            // (the costliest step of the pixel) is left out.
            draws.look();
            const int px = (spread == 1 ? 0 : draws.first() % spread) - half + x + kLogoLeft;
            const int pos = (yOff + y) * frameWidth + px;
            if (px <= 0 || px >= frameWidth || pos <= 0 || pos >= frameCount) {
                draws.takeOne();
                continue;
            }
            if (!landed) {
                draws.takeOne();
                frame[pos] = fallingGrey;
            } else if (!breakUp) {
                // Solid or half transparent, at random in every frame. Both are formed
                // and one is picked: a branch on a coin toss mispredicts every other pixel.
                draws.takeTwo();
                const std::uint16_t blend = static_cast<std::uint16_t>(halfTable[frame[pos]] + halfTable[c]);
                frame[pos] = draws.second() % 2 != 0 ? blend : c;
            } else {
                // Thrown sideways, blended with the background found at its own place.
                draws.takeTwo();
                const int px2 = draws.second() % throwWidth - throwWidth / 2 + px;
                if (px2 > 0 && px2 < frameWidth) {
                    frame[(y + kLogoTop) * frameWidth + px2] =
                        static_cast<std::uint16_t>(halfTable[breakShades[index]] + halfTable[frame[pos]]);
                }
            }
        }
        // A landed column narrows the scatter: from 100 pixels at 45 s to 1 at 48.3 s.
        if (landed && t > 2.0) opening.logoScatter = static_cast<float>(std::max(100.0 - d * 30.0, 1.0));
    }
}

}  // namespace

void openingFrame(const ShowAssets& assets, ShowRun& run, double t) {
    drawBackground(assets, run, t);
    drawSparksAndScratches(run, t);
    if (t > kLogoStart) drawTitleLogo(assets, run, t);
    if (t > kOpeningEnd) run.scene = 1;
    run.blur.apply(run.frame.data());
}

}  // namespace show
