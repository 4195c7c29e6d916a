// The word script of scene 1: short phrases shown one word at a time near the bottom
// right of the screen, each word about two thirds of a second followed by a pause as
// long, in a grey that pulses about one and a half times a second, the whole word
// jumping by a few pixels every 200 ms or so.
//
// The script is a fixed table of 84 cues indexed by the scene time: cue = trunc(s x
// 1.52), so each cue lasts 1/1.52 s. Words are right-aligned on their cue's `right`
// edge (every glyph is 31 pixels wide) with their top at row 345. The thread that runs
// the show only.
#pragma once

#include <cstdint>

namespace show {

struct ShowAssets;
struct ShowRun;

constexpr int kWordTextSize = 12;  // the longest word has 10 characters

// One entry of the script: plain constant data, no pointers.
struct WordCue {
    std::int32_t kind;         // 1: show `text`; 2: pause (any value but 1 draws nothing)
    std::int32_t right;        // x of the word's right edge; 0 in pauses
    std::int32_t top;          // y of the glyph row's top; 0 in pauses
    char text[kWordTextSize];  // the word (one or two tokens), empty in pauses
};

constexpr int kWordCueCount = 84;
constexpr std::int32_t kWordShow = 1;
constexpr std::int32_t kWordPause = 2;
constexpr std::int32_t kWordTop = 345;      // words occupy rows 345 .. 377
constexpr double kCuesPerSecond = 1.52;

extern const WordCue wordScript[kWordCueCount];

// The jitter: every 200 ms of clock the word jumps to a new offset of -3 .. 2 pixels.
struct WordJitter {
    double jitterTime = 0.0;  // milliseconds gathered since the last jump
    int jitterX = 0;
    int jitterY = 0;
};

// The cue shown at scene time s (seconds since scene 1 began); may be 84 or more.
int wordCueAt(float s);

// Runs the script for one frame at scene time s: moves the run's jitter (drawing from its
// generator, reading its clock), then draws the current cue's word (if any) with the
// assets' font into the run's frame.
void runWordScript(const ShowAssets& assets, ShowRun& run, float s);

}  // namespace show
