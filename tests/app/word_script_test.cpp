// The word script: the cue table's arrangement and words, the cue that is shown at a
// given scene time, where a word lands, and the jitter's range and pace.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/word_script.h"
#include "show_fixture.h"

using namespace show;

namespace {

using WordScript = ShowTest;

struct WordCase {
    int cue;
    int right;
    int length;
};

// The word cues in order: where each word ends and how many characters it has.
const WordCase kWords[] = {
    {15, 500, 6}, {17, 480, 4}, {19, 490, 5}, {21, 487, 5}, {23, 480, 4},                 // phrase 1
    {27, 478, 4}, {29, 458, 2}, {31, 462, 2}, {33, 465, 3},                               // phrase 2
    {37, 490, 4}, {39, 468, 3}, {41, 472, 3}, {43, 495, 7}, {45, 450, 2}, {47, 485, 5},   // phrase 3
    {52, 493, 9}, {54, 450, 2},                                                           // heading
    {56, 495, 8}, {58, 480, 7}, {60, 470, 7}, {62, 490, 9}, {64, 485, 6}, {66, 488, 7},   // greetings
    {68, 490, 8}, {70, 500, 10}, {72, 470, 3}, {74, 485, 5}, {76, 478, 4}, {78, 482, 4},
    {80, 470, 3}, {82, 480, 4},
};

// The bounding box of the pixels that differ from black, or an empty box.
struct Box {
    int left = 1 << 30;
    int top = 1 << 30;
    int right = -1;
    int bottom = -1;
    bool empty() const { return right < 0; }
};

Box inkBox(const std::uint16_t* frame) {
    Box box;
    for (int k = 0; k < screenPixels; ++k) {
        if (frame[k] == 0) continue;
        const int x = k % screenWidth, y = k / screenWidth;
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
    }
    return box;
}

}  // namespace

TEST_F(WordScript, HasEightyFourCuesInTheirArrangement) {
    static_assert(sizeof(wordScript) / sizeof(wordScript[0]) == 84);
    std::set<int> wordCues;
    for (const WordCase& w : kWords) wordCues.insert(w.cue);
    ASSERT_EQ(wordCues.size(), 31u);
    for (int i = 0; i < kWordCueCount; ++i) {
        if (wordCues.count(i) != 0) continue;
        const WordCue& cue = wordScript[i];
        EXPECT_EQ(cue.kind, kWordPause) << i;
        EXPECT_EQ(cue.right, 0) << i;
        EXPECT_EQ(cue.top, 0) << i;
        EXPECT_STREQ(cue.text, "") << i;
    }
    // Cues 45 and 54 show the same word.
    EXPECT_STREQ(wordScript[45].text, wordScript[54].text);
}

TEST_F(WordScript, EveryWordHasItsLengthAndOnlyTheFontsCharacters) {
    const std::string fontCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!-.:? ";
    for (const WordCase& w : kWords) {
        const WordCue& cue = wordScript[w.cue];
        const std::string text = cue.text;
        SCOPED_TRACE("cue " + std::to_string(w.cue) + " \"" + text + "\"");
        EXPECT_EQ(cue.kind, kWordShow);
        EXPECT_EQ(cue.right, w.right);
        EXPECT_EQ(cue.top, 345);
        EXPECT_EQ(static_cast<int>(text.size()), w.length);
        EXPECT_EQ(text.find_first_not_of(fontCharacters), std::string::npos);
        // Two tokens at most, never a space at either end.
        EXPECT_LE(std::count(text.begin(), text.end(), ' '), 1);
        EXPECT_NE(text.front(), ' ');
        EXPECT_NE(text.back(), ' ');
        // Every character is a glyph of the show's font: the word is right-aligned on
        // `right` only if each one is 31 pixels wide.
        EXPECT_EQ(assets->font->textWidth(cue.text), 31 * w.length);
    }
}

TEST_F(WordScript, FirstWordAppearsBetweenNineEightySixAndNineEightySeven) {
    EXPECT_EQ(wordCueAt(9.86f), 14);
    EXPECT_EQ(wordCueAt(9.87f), 15);
    EXPECT_EQ(wordCueAt(54.7f), 83);

    struct Case {
        float s;
        bool drawn;
    };
    for (const Case c : {Case{9.86f, false}, Case{9.87f, true}, Case{54.7f, false}, Case{56.0f, false}}) {
        std::fill(frameBuffer, frameBuffer + screenPixels, std::uint16_t{0});
        runWordScript(*assets, *run, c.s);
        const Box box = inkBox(frameBuffer);
        ASSERT_EQ(!box.empty(), c.drawn) << "s = " << c.s;
        if (!c.drawn) continue;
        // "FORGED" right-aligned on 500, its top at 345, give or take the jitter (-3 .. 2).
        EXPECT_GE(box.left, 500 - 6 * 31 - 3);
        EXPECT_LE(box.right, 500 + 2);
        EXPECT_GE(box.top, 345 - 3);
        EXPECT_LE(box.bottom, 345 + 33 + 2);
        // Over black the ink of any grey comes out bright: the inverted mix.
        EXPECT_GT(box.right - box.left, 4 * 31);
    }
}

TEST_F(WordScript, JitterStaysWithinMinusThreeToTwo) {
    std::set<int> xs, ys;
    for (int i = 0; i < 600; ++i) {
        run->wordJitter.jitterTime = 200.0;  // due: the next frame draws new offsets
        runWordScript(*assets, *run, 0.0f);
        EXPECT_EQ(run->wordJitter.jitterTime, 0.0);
        xs.insert(run->wordJitter.jitterX);
        ys.insert(run->wordJitter.jitterY);
    }
    const std::set<int> range = {-3, -2, -1, 0, 1, 2};
    EXPECT_EQ(xs, range);
    EXPECT_EQ(ys, range);
}

TEST_F(WordScript, JitterJumpsAfterTwoHundredMillisecondsOfClock) {
    std::int64_t now = 0;
    headless->queryPerformanceCounter(&now);
    const std::int64_t frequency = headless->config().virtualFrequency;
    run->timer.init();
    // The first reading measures from the start of the clock: 74 s, far past 200 ms.
    headless->setCounter(now + frequency * 74);
    runWordScript(*assets, *run, 1.0f);
    EXPECT_EQ(run->wordJitter.jitterTime, 74000.0);
    EXPECT_EQ(run->wordJitter.jitterX, 0);
    // The next frame jumps, with the generator's first two draws: 41 and 18467, % 6 - 3.
    runWordScript(*assets, *run, 1.0f);
    EXPECT_EQ(run->wordJitter.jitterTime, 0.0);
    EXPECT_EQ(run->wordJitter.jitterX, 2);
    EXPECT_EQ(run->wordJitter.jitterY, 2);
    // The frame that jumped did not read the clock: its time counts towards the next jump.
    headless->setCounter(now + frequency * 74 + frequency / 10);
    runWordScript(*assets, *run, 1.0f);
    EXPECT_DOUBLE_EQ(run->wordJitter.jitterTime, 100.0);
    headless->setCounter(now + frequency * 74 + frequency / 5);
    runWordScript(*assets, *run, 1.0f);
    EXPECT_DOUBLE_EQ(run->wordJitter.jitterTime, 200.0);
    runWordScript(*assets, *run, 1.0f);
    EXPECT_EQ(run->wordJitter.jitterTime, 0.0);
}
