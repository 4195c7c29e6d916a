// The word script: the cue table, the jitter and the pulsing grey.
#include "app/word_script.h"

#include <cmath>

#include "app/show.h"
#include "app/startup.h"
#include "fx/colour_tables.h"
#include "gfx/screen.h"

namespace show {

namespace {

constexpr double kJitterPeriodMs = 200.0;
constexpr int kJitterRange = 6;   // offsets rand() % 6 - 3: -3 .. 2
constexpr int kJitterShift = 3;
constexpr double kPulseRate = 10.2;  // radians a second: one pulse every 0.62 s

constexpr WordCue pause() { return WordCue{kWordPause, 0, 0, {}}; }

// A word cue; the text (at most kWordTextSize - 1 characters) is copied into the cue.
template <std::size_t N>
constexpr WordCue word(std::int32_t right, const char (&text)[N]) {
    static_assert(N <= kWordTextSize, "a word longer than the cue holds");
    WordCue cue{kWordShow, right, kWordTop, {}};
    for (std::size_t i = 0; i < N; ++i) cue.text[i] = text[i];
    return cue;
}

// Cue 45 and cue 54 show the same word.
constexpr char kTo[] = "TO";

}  // namespace

// The cues, numbered from 0. The greetings go to invented groups.
const WordCue wordScript[kWordCueCount] = {
    // 0 - 14: about ten seconds of the scene without words.
    pause(), pause(), pause(), pause(), pause(), pause(), pause(), pause(),
    pause(), pause(), pause(), pause(), pause(), pause(), pause(),
    // 15 - 23: phrase 1.
    word(500, "FORGED"), pause(), word(480, "WITH"), pause(), word(490, "LIGHT"), pause(),
    word(487, "SOUND"), pause(), word(480, "CODE"),
    // 24 - 26.
    pause(), pause(), pause(),
    // 27 - 33: phrase 2.
    word(478, "TURN"), pause(), word(458, "IT"), pause(), word(462, "UP"), pause(), word(465, "NOW"),
    // 34 - 36.
    pause(), pause(), pause(),
    // 37 - 47: phrase 3.
    word(490, "FROM"), pause(), word(468, "ONE"), pause(), word(472, "OLD"), pause(),
    word(495, "MACHINE"), pause(), word(450, kTo), pause(), word(485, "YOURS"),
    // 48 - 51.
    pause(), pause(), pause(), pause(),
    // 52 - 82: the greetings heading, then fourteen greetings, a pause after each word.
    word(493, "GREETINGS"), pause(), word(450, kTo), pause(),
    word(495, "DRIFTWAX"), pause(), word(480, "NOCTULA"), pause(), word(470, "FJORDIX"), pause(),
    word(490, "KELP HIVE"), pause(), word(485, "UV OWL"), pause(), word(488, "GLIMRAK"), pause(),
    word(490, "GLOWMILL"), pause(), word(500, "TIN ORCHID"), pause(), word(470, "QYX"), pause(),
    word(485, "VORNA"), pause(), word(478, "OKRA"), pause(), word(482, "YOLK"), pause(),
    word(470, "IRK"), pause(), word(480, "WISP"),
    // 83: the last pause, still running when the scene ends at s = 55.
    pause(),
};

int wordCueAt(float s) { return static_cast<int>(s * kCuesPerSecond); }

void runWordScript(const ShowAssets& assets, ShowRun& run, float s) {
    const int cue = wordCueAt(s);
    WordJitter& jitter = run.wordJitter;

    // A frame that jumps does not read the clock, so the next reading includes it. The
    // first reading measures from the start of the clock: the first frame of the scene
    // passes 200 ms and the second one draws the first offsets.
    if (jitter.jitterTime >= kJitterPeriodMs) {
        jitter.jitterTime = 0.0;
        jitter.jitterX = run.random.next() % kJitterRange - kJitterShift;
        jitter.jitterY = run.random.next() % kJitterRange - kJitterShift;
    } else {
        jitter.jitterTime += run.timer.delta() * 1000.0;
    }

    if (cue < 0 || cue >= kWordCueCount || !assets.font) return;
    const WordCue& entry = wordScript[cue];
    if (entry.kind != kWordShow || entry.text[0] == '\0') return;

    const BitmapFont& font = *assets.font;
    const int x = entry.right - font.textWidth(entry.text);
    // One grey for the whole word, 0 .. 254, pulsing with the scene time.
    const int level = static_cast<int>(std::sin(s * kPulseRate) * 127.0 + 127.0);
    const int advance = font.glyph(' ').w;
    for (int k = 0; entry.text[k] != '\0'; ++k) {
        font.drawGlyph(run.frame.data(), greyRamp.data(), screenWidth, static_cast<unsigned char>(entry.text[k]),
                       x + k * advance + jitter.jitterX, entry.top + jitter.jitterY, level);
    }
}

}  // namespace show
