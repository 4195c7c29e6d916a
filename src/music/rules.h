// Playback rules: the few places where the show's player and FastTracker 2 part ways,
// each one named switch on the engine.
//
// The show's rules are the player as the show was made with: its tune, miral-render and
// the golden references always use them. The tracker rules follow what FastTracker 2
// does (and what files from the wild are written for); xmrender uses them by default.
// Each switch changes one small step of the player or the effects, never a second copy
// of the effect code.
#pragma once

namespace music {

struct PlaybackRules {
    // 9xx on a note row with an offset at or past the sample's end cuts the note.
    // Show: the offset is measured against the play end and the voice restarts from 0.
    bool sampleOffsetPastEndCuts = false;
    // 9xx on a row without a note does nothing. Show: the offset (and its memory) waits
    // for the next trigger, and one past the play end restarts the playing sample.
    bool sampleOffsetNeedsNote = false;
    // After an E6y loop has sent the row back, the next pattern starts at the loop's
    // row instead of row 0 (until a break or jump names another). Real songs rely on it.
    bool patternLoopRowCarriesOver = false;
    // F00 is ignored. Show: speed 0, every tick a row tick.
    bool speedZeroIgnored = false;
    // Arpeggio takes its note from the ticks left in the row, (speed - tick) mod 3:
    // 1 = note + x, 2 = note + y, 0 = the note, so at speed 3 or 6 the order is note,
    // note + y, note + x (xyce-dans_la_rue.xm's lead). Show: tick mod 3, note + x first.
    bool arpeggioCountsDown = false;
    // The volume column's volume and panning slides (6x, 7x, Dx, Ex) run only on the
    // ticks after the row tick, as a peer tracker plays them (xyce-dans_la_rue.xm fades
    // with 62 rows). Show: on every tick of the row, the row tick included.
    bool volumeColumnSlidesSkipRowTick = false;
    // E5y gives the finetune to the channel: its later notes of the sample it was set on
    // take it, and no other channel hears it. Show: E5y sets the finetune of the sample
    // itself, so the later notes of that sample on every channel take it until the song
    // restarts (the pitch traces of tests/golden/music rely on it; the tune has no E5).
    bool finetuneStaysOnChannel = false;
};

// The show's own rules: every switch off.
constexpr PlaybackRules showRules() { return PlaybackRules{}; }

// FastTracker 2's rules.
constexpr PlaybackRules trackerRules() {
    PlaybackRules rules;
    rules.sampleOffsetPastEndCuts = true;
    rules.sampleOffsetNeedsNote = true;
    rules.patternLoopRowCarriesOver = true;
    rules.speedZeroIgnored = true;
    rules.arpeggioCountsDown = true;
    rules.volumeColumnSlidesSkipRowTick = true;
    rules.finetuneStaysOnChannel = true;
    return rules;
}

}  // namespace music
