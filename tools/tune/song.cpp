// The composition of the show's tune: A minor, 105 BPM, speed 3.
//
// Time grid: a row is 3 ticks of 1050 frames (71.4 ms); a sixteenth note is 2 rows, a
// bar 32 rows, a pattern two bars (4.57 s); 35 order positions make 160 s. The form
// follows the picture: an opening of pads and sparks (orders 0-3), a build of bass and
// drums (4-9), the first groove with the motif (10-15), the main part (16-27, with
// variations every four positions), a breakdown and peak (28-31) and an outro that
// resolves on A minor and fades (32-34).
//
// The motif: A C E, D E G, then a long A over F; answered a fourth lower over C and G,
// reaching B. It returns in every section after the opening: hinted by the bell, stated
// by the lead, echoed, harmonised, carried by the pluck in the breakdown and played an
// octave up at the peak.
//
// Channels: 0 kick, 1 snare, 2 hats, 3 percussion, 4 bass, 5 pluck echo, 6-8 pads,
// 9 lead, 10 lead echo or harmony, 11 chip arpeggio, 12 pluck, 13 effects.
#include "song.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "dsp.h"
#include "instruments.h"

namespace tune {
namespace {

namespace xf = music::xmformat;
using Cell = music::XmCell;
using xmwriter::Pattern;

enum Channel : int {
    kChKick, kChSnare, kChHat, kChPerc, kChBass, kChPluckEcho, kChPad1, kChPad2, kChPad3,
    kChLead, kChLeadEcho, kChChip, kChPluck, kChFx,
};

enum PitchClass : int { C = 0, Cs, D, Ds, E, F, Fs, G, Gs, A, As, B };

// XM note number of a pitch class in an octave (C-4 = 49).
constexpr uint8_t nt(int pc, int octave) { return uint8_t(12 * octave + pc + 1); }

constexpr uint8_t kDrumNote = nt(C, 4);
constexpr int kRowsPerSixteenth = 2;
constexpr int kRowsPerBar = 32;

struct Chord {
    int root;
    bool minor;
    std::array<uint8_t, 3> voicing;  // the three pad voices
};

const Chord kAm{A, true, {nt(A, 3), nt(C, 4), nt(E, 4)}};
const Chord kF{F, false, {nt(A, 3), nt(C, 4), nt(F, 4)}};
const Chord kCM{C, false, {nt(G, 3), nt(C, 4), nt(E, 4)}};
const Chord kG{G, false, {nt(G, 3), nt(B, 3), nt(D, 4)}};
const Chord kEm{E, true, {nt(G, 3), nt(B, 3), nt(E, 4)}};

// Bass root between E2 and D#3.
uint8_t bassRoot(const Chord& c) { return c.root >= E ? nt(c.root, 2) : nt(c.root, 3); }
// Arpeggio root between G3 and F#4.
uint8_t arpRoot(const Chord& c) { return c.root >= G ? nt(c.root, 3) : nt(c.root, 4); }

// A melody note: start and length in sixteenths within the pattern.
struct Tone {
    int pos;
    uint8_t note;
    int len;
    int flags = 0;
};
constexpr int kGlide = 1;    // reach the note by tone portamento
constexpr int kVibrato = 2;  // vibrato on the held part

// The motif over Am | F.
const std::vector<Tone> kMotifA = {
    {0, nt(A, 4), 2}, {2, nt(C, 5), 2}, {4, nt(E, 5), 4}, {8, nt(D, 5), 2},
    {10, nt(E, 5), 2}, {12, nt(G, 5), 3, kGlide}, {15, nt(E, 5), 1}, {16, nt(A, 5), 6, kVibrato},
    {22, nt(G, 5), 2}, {24, nt(F, 5), 2}, {26, nt(E, 5), 2}, {28, nt(D, 5), 2}, {30, nt(C, 5), 2},
};
// Its answer over C | G, open towards the next statement.
const std::vector<Tone> kMotifB = {
    {0, nt(G, 4), 2}, {2, nt(C, 5), 2}, {4, nt(E, 5), 4}, {8, nt(D, 5), 2},
    {10, nt(E, 5), 2}, {12, nt(G, 5), 3, kGlide}, {15, nt(A, 5), 1}, {16, nt(B, 5), 6, kVibrato},
    {22, nt(A, 5), 2}, {24, nt(G, 5), 4}, {28, nt(D, 5), 4},
};
// The answer with a turn at the end, closing a phrase group.
const std::vector<Tone> kMotifB2 = {
    {0, nt(G, 4), 2}, {2, nt(C, 5), 2}, {4, nt(E, 5), 4}, {8, nt(D, 5), 2},
    {10, nt(E, 5), 2}, {12, nt(G, 5), 3, kGlide}, {15, nt(A, 5), 1}, {16, nt(B, 5), 4},
    {20, nt(D, 6), 2}, {22, nt(B, 5), 2}, {24, nt(A, 5), 4, kVibrato}, {28, nt(G, 5), 2},
    {30, nt(E, 5), 2},
};
// Counter-melodies of the middle section: F | G and Em | Am, twice.
const std::vector<Tone> kCounter1 = {
    {0, nt(A, 5), 6, kVibrato}, {6, nt(G, 5), 2}, {8, nt(F, 5), 4}, {12, nt(E, 5), 4},
    {16, nt(D, 5), 6, kVibrato}, {22, nt(E, 5), 2}, {24, nt(G, 5), 8, kVibrato},
};
const std::vector<Tone> kCounter2 = {
    {0, nt(B, 4), 4}, {4, nt(E, 5), 4}, {8, nt(G, 5), 4}, {12, nt(A, 5), 2}, {14, nt(G, 5), 2},
    {16, nt(E, 5), 12, kVibrato}, {28, nt(D, 5), 2}, {30, nt(C, 5), 2},
};
const std::vector<Tone> kCounter3 = {
    {0, nt(C, 6), 6, kVibrato}, {6, nt(A, 5), 2}, {8, nt(F, 5), 4}, {12, nt(A, 5), 4},
    {16, nt(B, 5), 6, kVibrato}, {22, nt(A, 5), 2}, {24, nt(G, 5), 4}, {28, nt(D, 6), 4, kGlide},
};
const std::vector<Tone> kCounter4 = {
    {0, nt(B, 5), 4}, {4, nt(G, 5), 2}, {6, nt(E, 5), 2}, {8, nt(B, 5), 4}, {12, nt(C, 6), 2},
    {14, nt(B, 5), 2}, {16, nt(A, 5), 14, kVibrato},
};
// The outro line over F | G, falling towards the final A.
const std::vector<Tone> kOutroLine = {
    {0, nt(A, 5), 4}, {4, nt(G, 5), 4}, {8, nt(F, 5), 4}, {12, nt(E, 5), 4},
    {16, nt(D, 5), 8, kVibrato}, {24, nt(B, 4), 4}, {28, nt(C, 5), 2}, {30, nt(B, 4), 2},
};

// The same melody shifted by semitones.
std::vector<Tone> transpose(std::vector<Tone> tones, int semitones) {
    for (Tone& t : tones) t.note = uint8_t(t.note + semitones);
    return tones;
}

// The A minor scale note a diatonic third below.
uint8_t thirdBelow(uint8_t note) {
    static const int kScale[7] = {A, B, C, D, E, F, G};
    int pc = (note - 1) % 12;
    for (int i = 0; i < 7; ++i) {
        if (kScale[i] != pc) continue;
        int below = kScale[(i + 5) % 7];
        int down = (pc - below + 12) % 12;
        return uint8_t(note - down);
    }
    return uint8_t(note - 3);
}

// Builds one pattern; refuses to put two effects in one cell, which would be a
// composition mistake that silently drops one of them.
class Bar {
public:
    Pattern pattern;

    // A note with instrument and, when vol >= 0, a volume in the volume column.
    void note(int row, int ch, uint8_t note, uint8_t ins, int vol = -1) {
        Cell& c = cell(row, ch);
        c.note = note;
        c.instrument = ins;
        if (vol >= 0) volume(row, ch, vol);
    }
    // Set volume through the volume column.
    void volume(int row, int ch, int vol) {
        cell(row, ch).volume = uint8_t(xf::kColumnSetVolume + std::clamp(vol, 0, 64));
    }
    // Any other volume-column command (slides, panning, vibrato).
    void volumeCommand(int row, int ch, uint8_t command) { cell(row, ch).volume = command; }
    // An effect; a second, different effect in the same cell is a mistake.
    void effect(int row, int ch, uint8_t fx, uint8_t param) {
        Cell& c = cell(row, ch);
        if ((c.effect || c.parameter) && (c.effect != fx || c.parameter != param)) {
            std::fprintf(stderr, "miral-tunegen: effect clash at row %d channel %d\n", row, ch);
            std::abort();
        }
        c.effect = fx;
        c.parameter = param;
    }
    // An extended E effect.
    void extended(int row, int ch, xf::ExtendedEffect sub, uint8_t value) {
        effect(row, ch, xf::kEffectExtended, xf::extended(sub, value));
    }
    bool hasEffect(int row, int ch) { return cell(row, ch).effect || cell(row, ch).parameter; }
    bool hasNote(int row, int ch) { return cell(row, ch).note != 0; }
    // Empties a cell.
    void clear(int row, int ch) { cell(row, ch) = Cell{}; }

private:
    Cell& cell(int row, int ch) {
        if (row < 0 || row >= pattern.rows) {
            std::fprintf(stderr, "miral-tunegen: row %d outside the pattern\n", row);
            std::abort();
        }
        return pattern.at(row, ch, kChannels);
    }
};

// ---------------------------------------------------------------- drums

enum class Drums { kPulse, kPulseHats, kBackbeat, kGroove, kFull, kFloor };
enum class Fill { kNone, kSnare, kToms, kRoll, kHatRoll };

// Hats on sixteenths with an accent per position and a light swing: every second
// sixteenth is delayed by one tick.
void sixteenthHats(Bar& b, int fromPos, int toPos, int level) {
    static const int kAccent[4] = {34, 15, 25, 17};
    for (int p = fromPos; p < toPos; ++p) {
        int row = p * kRowsPerSixteenth;
        if (b.hasNote(row, kChHat)) continue;
        b.note(row, kChHat, kDrumNote, kInsClosedHat, kAccent[p % 4] * level / 32);
        if (p % 2) b.extended(row, kChHat, xf::kExtendedNoteDelay, 1);
    }
}

// The breakbeat kick of one bar: beat one, the "and" after two, and the fourth 8th of three.
void grooveKick(Bar& b, int bar, bool second, int vol) {
    int base = bar * kRowsPerBar;
    for (int p : {0, 7, 10}) b.note(base + p * 2, kChKick, kDrumNote, kInsKick, vol);
    if (second) b.note(base + 13 * 2, kChKick, kDrumNote, kInsKick, vol * 3 / 4);
}

// A volume scaled by a section level in percent.
int scaled(int vol, int level) { return (vol * level + 50) / 100; }

// The drum part of a pattern in one of the styles, with an optional fill in bar two;
// level (percent) scales the kick and snare, so a build can grow.
void drums(Bar& b, Drums style, Fill fill, int level = 100) {
    const int fillFrom = fill == Fill::kNone || fill == Fill::kHatRoll ? 32 : fill == Fill::kRoll ? 16 : 24;
    for (int bar = 0; bar < 2; ++bar) {
        int base = bar * kRowsPerBar;
        bool lastBar = bar == 1;
        switch (style) {
        case Drums::kPulse:
        case Drums::kPulseHats:
            for (int q = 0; q < 4; ++q) b.note(base + q * 8, kChKick, kDrumNote, kInsKick, scaled(50, level));
            if (style == Drums::kPulseHats)
                for (int q = 0; q < 4; ++q) b.note(base + q * 8 + 4, kChHat, kDrumNote, kInsClosedHat, 22);
            break;
        case Drums::kBackbeat:
            for (int q = 0; q < 4; ++q) b.note(base + q * 8, kChKick, kDrumNote, kInsKick, scaled(56, level));
            for (int q = 0; q < 4; ++q) b.note(base + q * 8 + 4, kChHat, kDrumNote, kInsClosedHat, 28);
            for (int p : {1, 3, 5, 7, 9, 11, 13, 15}) {
                b.note(base + p * 2, kChHat, kDrumNote, kInsClosedHat, 12);
                b.extended(base + p * 2, kChHat, xf::kExtendedNoteDelay, 1);
            }
            break;
        case Drums::kGroove:
        case Drums::kFull:
            grooveKick(b, bar, lastBar, scaled(58, level));
            break;
        case Drums::kFloor:
            for (int q = 0; q < 4; ++q) b.note(base + q * 8, kChKick, kDrumNote, kInsKick, 62);
            for (int q = 0; q < 4; ++q) {
                b.note(base + q * 8 + 4, kChHat, kDrumNote, kInsOpenHat, 30);
                b.effect(base + q * 8 + 4, kChHat, xf::kEffectSetVolume, 26);
            }
            break;
        }

        // Snare on two and four from the backbeat on.
        if (style != Drums::kPulse && style != Drums::kPulseHats) {
            for (int p : {4, 12}) {
                int row = base + p * 2;
                if (bar * 16 + p >= fillFrom) continue;
                b.note(row, kChSnare, kDrumNote, kInsSnare, scaled(style == Drums::kBackbeat ? 40 : 46, level));
                if (style == Drums::kFull || style == Drums::kFloor)
                    b.note(row, kChPerc, kDrumNote, kInsClap, 28);
            }
        }
        // Ghost snares, started late in the sample for a softer attack.
        if (style == Drums::kGroove || style == Drums::kFull) {
            int p = bar == 0 ? 15 : 9;
            if (bar * 16 + p < fillFrom) {
                b.note(base + p * 2, kChSnare, kDrumNote, kInsSnare, 14);
                b.effect(base + p * 2, kChSnare, xf::kEffectSampleOffset, 0x06);
            }
        }
        // Hats and shaker.
        if (style == Drums::kGroove || style == Drums::kFull) {
            if (style == Drums::kFull || lastBar) {
                int p = 14;
                b.note(base + p * 2, kChHat, kDrumNote, kInsOpenHat, 30);
                b.effect(base + p * 2, kChHat, xf::kEffectSetVolume, 28);
                if (style == Drums::kFull) {
                    b.note(base + 6 * 2, kChHat, kDrumNote, kInsOpenHat, 22);
                    b.effect(base + 6 * 2, kChHat, xf::kEffectSetVolume, 20);
                }
            }
            sixteenthHats(b, bar * 16, bar * 16 + 16, 32);
            if (style == Drums::kGroove)
                for (int p : {2, 6, 10, 14}) b.note(base + p * 2, kChPerc, kDrumNote, kInsShaker, 20);
        }
        if (style == Drums::kFloor) {
            sixteenthHats(b, bar * 16, bar * 16 + 16, 24);
            for (int p : {2, 10}) b.note(base + p * 2 + 1, kChPerc, kDrumNote, kInsShaker, 18);
        }
    }

    switch (fill) {
    case Fill::kNone:
        break;
    case Fill::kSnare:
        // Sixteenths over the last half bar, growing louder.
        for (int p = 24; p < 32; ++p) b.note(p * 2, kChSnare, kDrumNote, kInsSnare, 20 + (p - 24) * 3);
        b.note(62, kChSnare, kDrumNote, kInsSnare, 46);
        break;
    case Fill::kToms:
        // The kick pitched up plays toms, falling from high to low.
        for (int i = 0; i < 8; ++i) {
            static const uint8_t kToms[8] = {nt(A, 5), nt(A, 5), nt(E, 5), nt(E, 5),
                                             nt(C, 5), nt(C, 5), nt(G, 4), nt(E, 4)};
            b.note(48 + i * 2, kChPerc, kToms[i], kInsKick, 30 + i * 2);
        }
        b.note(60, kChSnare, kDrumNote, kInsSnare, 40);
        b.note(62, kChSnare, kDrumNote, kInsSnare, 46);
        break;
    case Fill::kRoll:
        // Bar two: eighths, then sixteenths, then a multi-retrig roll that speeds up and
        // grows louder by itself.
        for (int p = 16; p < 24; p += 2) b.note(p * 2, kChSnare, kDrumNote, kInsSnare, 16 + (p - 16) * 2);
        b.note(48, kChSnare, kDrumNote, kInsSnare, 24);
        for (int row = 48; row < 56; ++row) b.effect(row, kChSnare, xf::kEffectMultiRetrig, 0x92);
        for (int row = 56; row < 64; ++row) b.effect(row, kChSnare, xf::kEffectMultiRetrig, 0x91);
        break;
    case Fill::kHatRoll:
        // Hats triple-struck by retrigger over the last beat.
        for (int row = 56; row < 64; row += 2) {
            b.clear(row, kChHat);
            b.note(row, kChHat, kDrumNote, kInsClosedHat, 16 + (row - 56) * 2);
            b.extended(row, kChHat, xf::kExtendedRetrigger, 1);
        }
        break;
    }
}

// ---------------------------------------------------------------- bass

enum class Bass { kLong, kEighths, kGroove };

// A bass note cut off with a note cut on the last of its rows.
void bassNote(Bar& b, int row, uint8_t note, int vol, int rows) {
    b.note(row, kChBass, note, kInsBass, vol);
    int end = row + rows - 1;
    if (end < 64 && !b.hasNote(end, kChBass) && !b.hasEffect(end, kChBass))
        b.extended(end, kChBass, xf::kExtendedNoteCut, 2);
}

// The bass of a pattern over two chords; slideTo, when not 0, glides into the next
// pattern's root on the last sixteenth. Level (percent) scales the long notes.
void bass(Bar& b, Bass style, const Chord& c1, const Chord& c2, uint8_t slideTo = 0, int level = 100) {
    const Chord* chords[2] = {&c1, &c2};
    for (int bar = 0; bar < 2; ++bar) {
        int base = bar * kRowsPerBar;
        uint8_t r = bassRoot(*chords[bar]);
        switch (style) {
        case Bass::kLong:
            b.note(base, kChBass, r, kInsBass, scaled(44, level));
            b.note(base + 28, kChBass, xf::kNoteKeyOff, 0);
            break;
        case Bass::kEighths:
            for (int e = 0; e < 8; ++e) bassNote(b, base + e * 4, e == 5 ? uint8_t(r + 12) : r, scaled(e % 2 ? 34 : 46, level), 3);
            break;
        case Bass::kGroove:
            bassNote(b, base + 0, r, 46, 5);
            bassNote(b, base + 6, uint8_t(r + 12), 28, 2);
            bassNote(b, base + 14, r, 42, 5);
            bassNote(b, base + 20, r, 44, 5);
            bassNote(b, base + 26, uint8_t(r + 12), 28, 2);
            if (bar == 1 && slideTo) {
                bassNote(b, base + 28, uint8_t(r + 7), 36, 2);
                b.note(base + 30, kChBass, slideTo, 0);
                b.effect(base + 30, kChBass, xf::kEffectTonePorta, 0x18);
                b.effect(base + 31, kChBass, xf::kEffectTonePorta, 0x18);
            } else {
                bassNote(b, base + 28, uint8_t(r + 7), 36, 4);
            }
            break;
        }
    }
}

// ---------------------------------------------------------------- pads

// Three pad voices over two chords. A fresh start carries the instrument (new envelope)
// and the voices' panning; otherwise notes come without instrument, so the envelope
// keeps sustaining across the change. In bar two the voices glide into the new chord.
void pads(Bar& b, uint8_t ins, const Chord& c1, const Chord& c2, int vol, bool fresh) {
    static const uint8_t kPan[3] = {0x50, 0x80, 0xB0};
    for (int v = 0; v < 3; ++v) {
        int ch = kChPad1 + v;
        b.note(0, ch, c1.voicing[v], fresh ? ins : 0, vol);
        b.effect(0, ch, xf::kEffectSetPanning, kPan[v]);
        if (c2.voicing[v] != c1.voicing[v]) {
            b.note(32, ch, c2.voicing[v], 0);
            b.effect(32, ch, xf::kEffectTonePorta, 0x0C);
            for (int row = 33; row < 36; ++row) b.effect(row, ch, xf::kEffectTonePorta, 0);
        }
    }
}

// Key off for the three pad voices.
void padsRelease(Bar& b, int row) {
    for (int v = 0; v < 3; ++v) b.note(row, kChPad1 + v, xf::kNoteKeyOff, 0);
}

// ---------------------------------------------------------------- melody

enum class Echo { kNone, kEcho, kHarmony };

// A melody on the lead channel. Glides come by tone portamento without retrigger, long
// notes get vibrato after a beat, rests get key off. The second lead channel either
// echoes the line a dotted eighth later, softer, or plays it a third below.
void melody(Bar& b, const std::vector<Tone>& tones, int vol, Echo echo, uint8_t ins = kInsLead,
            int channel = kChLead, int echoChannel = kChLeadEcho) {
    for (size_t i = 0; i < tones.size(); ++i) {
        const Tone& t = tones[i];
        int row = t.pos * kRowsPerSixteenth;
        int end = (t.pos + t.len) * kRowsPerSixteenth;
        if (t.flags & kGlide) {
            b.note(row, channel, t.note, 0);
            b.effect(row, channel, xf::kEffectTonePorta, 0x20);
            b.effect(row + 1, channel, xf::kEffectTonePorta, 0);
        } else {
            b.note(row, channel, t.note, ins, vol);
        }
        if (t.flags & kVibrato)
            for (int r = row + 4; r < end && r < 64; ++r) b.effect(r, channel, xf::kEffectVibrato, r == row + 4 ? 0x62 : 0);
        bool rest = i + 1 == tones.size() ? end < 64 : tones[i + 1].pos > t.pos + t.len;
        if (rest && end < 64) b.note(end, channel, xf::kNoteKeyOff, 0);

        if (echo == Echo::kEcho) {
            int er = row + 6;
            if (er < 64) {
                b.note(er, echoChannel, t.note, ins, vol * 2 / 5);
                b.effect(er, echoChannel, xf::kEffectSetPanning, 0xB8);
                if (rest && end + 6 < 64) b.note(end + 6, echoChannel, xf::kNoteKeyOff, 0);
            }
        } else if (echo == Echo::kHarmony) {
            b.note(row, echoChannel, thirdBelow(t.note), ins, vol * 3 / 5);
            b.effect(row, echoChannel, xf::kEffectSetPanning, 0x60);
            if (rest && end < 64) b.note(end, echoChannel, xf::kNoteKeyOff, 0);
        }
    }
}

// Sixteenth arpeggio of the pluck over two chords, echoed softer on the other side.
void pluckArp(Bar& b, const Chord& c1, const Chord& c2, int vol, bool echo) {
    static const int kMinor[16] = {0, 3, 7, 12, 15, 12, 7, 3, 0, 3, 7, 12, 19, 15, 12, 7};
    static const int kMajor[16] = {0, 4, 7, 12, 16, 12, 7, 4, 0, 4, 7, 12, 19, 16, 12, 7};
    const Chord* chords[2] = {&c1, &c2};
    for (int p = 0; p < 32; ++p) {
        const Chord& c = *chords[p / 16];
        // Picked through a pointer: GCC 12's bounds sanitizer miscompiles indexing a
        // conditional between two arrays, which made sanitized builds write other notes.
        const int* intervals = c.minor ? kMinor : kMajor;
        uint8_t note = uint8_t(arpRoot(c) + intervals[p % 16]);
        int v = p % 4 == 0 ? vol : vol * 3 / 4;
        b.note(p * 2, kChPluck, note, kInsPluck, v);
        b.effect(p * 2, kChPluck, xf::kEffectSetPanning, 0x58);
        if (echo && p * 2 + 6 < 64) {
            b.note(p * 2 + 6, kChPluckEcho, note, kInsPluck, v * 2 / 5);
            b.effect(p * 2 + 6, kChPluckEcho, xf::kEffectSetPanning, 0xA8);
        }
    }
}

// The chip plays the chord as a fast arpeggio (root, third, fifth on successive ticks)
// on eighths; each note swings across the stereo field through the volume column.
void chipChords(Bar& b, const Chord& c1, const Chord& c2, int vol) {
    const Chord* chords[2] = {&c1, &c2};
    for (int row = 0; row < 64; ++row) {
        const Chord& c = *chords[row / 32];
        b.effect(row, kChChip, xf::kEffectArpeggio, c.minor ? 0x37 : 0x47);
        if (row % 4 == 0) {
            b.note(row, kChChip, uint8_t(arpRoot(c) + 12), kInsChip, row % 8 == 0 ? vol : vol * 3 / 4);
        } else {
            bool left = (row / 4) % 2 == 0;
            b.volumeCommand(row, kChChip, xf::column(left ? xf::kColumnPanLeft : xf::kColumnPanRight, 3));
        }
    }
}

// ---------------------------------------------------------------- effects channel

// Noise riser over a span of rows: pitch up by portamento, volume up by the volume column.
void riser(Bar& b, int fromRow, int toRow, int startVol, uint8_t speed) {
    b.note(fromRow, kChFx, nt(C, 4), kInsNoise, startVol);
    for (int row = fromRow; row < toRow; ++row) {
        b.effect(row, kChFx, xf::kEffectPortaUp, row == fromRow ? speed : 0);
        if (row > fromRow && row % 2 == 0) b.volumeCommand(row, kChFx, xf::column(xf::kColumnSlideUp, 1));
    }
}

// Crash on the effects channel and a boom on the percussion channel.
void impact(Bar& b, int row, int crashVol, int boomVol) {
    if (crashVol > 0) b.note(row, kChFx, kDrumNote, kInsCrash, crashVol);
    if (boomVol > 0) b.note(row, kChPerc, kDrumNote, kInsBoom, boomVol);
}

// ---------------------------------------------------------------- sections

// Opening: choir pads, wind, a boom, sparks; the bell hints at the motif in 2 and 3.
Pattern opening(int part) {
    Bar b;
    const Chord& c1 = part % 2 ? kCM : kAm;
    const Chord& c2 = part % 2 ? kG : kF;
    if (part == 0) {
        b.effect(0, kChKick, xf::kEffectSpeed, 3);
        b.effect(0, kChSnare, xf::kEffectSpeed, 105);
        b.effect(0, kChHat, xf::kEffectGlobalVolume, 64);
    }
    pads(b, kInsChoir, c1, c2, part == 0 ? 14 : 34, part == 0);
    if (part == 0)
        for (int row = 2; row < 22; row += 2)
            for (int v = 0; v < 3; ++v) b.effect(row, kChPad1 + v, xf::kEffectVolumeSlide, 0x10);
    if (part == 0 || part == 2) b.note(0, kChKick, kDrumNote, kInsBoom, 54);

    // Wind: the noise drifting from side to side.
    if (part < 3) {
        b.note(0, kChFx, nt(G, 3), kInsNoise, part == 0 ? 16 : 22);
        for (int row = 1; row < 64; ++row) b.effect(row, kChFx, xf::kEffectPanningSlide, row < 32 ? 0x10 : 0x01);
    } else {
        riser(b, 0, 64, 10, 0x03);
    }

    // Sparks: soft, high shaker ticks at scattered places, delayed off the grid.
    Noise spark(101 + part);
    for (int i = 0; i < 9; ++i) {
        int row = int(spark.next() % 64);
        if (b.hasNote(row, kChPerc)) continue;
        uint8_t pitch = uint8_t(nt(C, 5) + spark.next() % 14);
        b.note(row, kChPerc, pitch, kInsShaker, 10 + int(spark.next() % 14));
        b.extended(row, kChPerc, xf::kExtendedNoteDelay, uint8_t(1 + spark.next() % 2));
    }
    // Scratches: noise blips diving in pitch, cut short.
    if (part > 0) {
        for (int row : {22, 45}) {
            int r = row + part;
            b.note(r, kChSnare, nt(C, 6), kInsNoise, 20);
            b.effect(r, kChSnare, xf::kEffectPortaDown, 0x40);
            b.effect(r + 1, kChSnare, xf::kEffectPortaDown, 0);
            b.extended(r + 2, kChSnare, xf::kExtendedNoteCut, 1);
        }
    }

    // The bell: single notes first, then the motif's opening, slowly, with its echo.
    std::vector<Tone> bell;
    if (part == 0) bell = {{8, nt(E, 5), 4}, {20, nt(A, 5), 4}};
    if (part == 1) bell = {{4, nt(G, 5), 4}, {18, nt(D, 5), 4}, {26, nt(B, 4), 4}};
    if (part == 2) bell = {{0, nt(A, 4), 2}, {2, nt(C, 5), 2}, {4, nt(E, 5), 4}, {16, nt(A, 5), 8}};
    if (part == 3) bell = {{0, nt(G, 4), 2}, {2, nt(C, 5), 2}, {4, nt(E, 5), 4}, {16, nt(B, 5), 8}};
    for (const Tone& t : bell) {
        b.note(t.pos * 2, kChPluck, t.note, kInsBell, 40);
        if (t.pos * 2 + 6 < 64) {
            b.note(t.pos * 2 + 6, kChPluckEcho, t.note, kInsBell, 15);
            b.effect(t.pos * 2 + 6, kChPluckEcho, xf::kEffectSetPanning, 0xC0);
        }
    }
    if (part == 3) padsRelease(b, 60);
    return b.pattern;
}

// Build: bass and drums come in step by step.
Pattern build(int part) {
    Bar b;
    bool odd = part % 2;
    const Chord& c1 = odd ? kCM : kAm;
    const Chord& c2 = odd ? kG : kF;
    static const Drums kStyles[6] = {Drums::kPulse, Drums::kPulseHats, Drums::kBackbeat,
                                     Drums::kBackbeat, Drums::kGroove, Drums::kGroove};
    static const Fill kFills[6] = {Fill::kNone, Fill::kNone, Fill::kNone, Fill::kSnare,
                                   Fill::kHatRoll, Fill::kRoll};
    static const int kLevels[6] = {72, 80, 84, 90, 94, 100};
    drums(b, kStyles[part], kFills[part], kLevels[part]);
    Bass bassStyle = part < 2 ? Bass::kLong : part < 4 ? Bass::kEighths : Bass::kGroove;
    bass(b, bassStyle, c1, c2, part >= 4 ? (odd ? bassRoot(kAm) : bassRoot(kCM)) : 0, kLevels[part]);
    pads(b, kInsPad, c1, c2, 14 + part * 3, part == 0);
    if (part == 0) impact(b, 0, 36, 56);
    if (part >= 4) chipChords(b, c1, c2, 14 + (part - 4) * 4);
    if (part == 4) pluckArp(b, c1, c2, 18, false);
    if (part == 5) {
        riser(b, 32, 63, 12, 0x05);
        b.effect(63, kChFx, xf::kEffectPatternBreak, 0x00);
    }
    if (part == 2) impact(b, 0, 24, 0);
    return b.pattern;
}

// Groove: the full beat and the motif's first statements.
Pattern groove(int part) {
    Bar b;
    bool answer = part == 1 || part == 2 || part == 4;
    const Chord& c1 = answer ? kCM : kAm;
    const Chord& c2 = answer ? kG : kF;
    static const Fill kFills[5] = {Fill::kNone, Fill::kNone, Fill::kSnare, Fill::kNone, Fill::kToms};
    drums(b, Drums::kGroove, kFills[part]);
    bass(b, Bass::kGroove, c1, c2, answer ? bassRoot(kAm) : bassRoot(kCM));
    pads(b, kInsPad, c1, c2, 26, false);
    const std::vector<Tone>& line = !answer ? kMotifA : (part == 2 || part == 4) ? kMotifB2 : kMotifB;
    melody(b, line, 44, part >= 3 ? Echo::kEcho : Echo::kNone);
    chipChords(b, c1, c2, 14);
    if (part >= 3) pluckArp(b, c1, c2, 16, false);
    if (part == 0) impact(b, 0, 38, 0);
    if (part == 4) riser(b, 32, 64, 8, 0x04);
    return b.pattern;
}

// Main part: A (motif with arpeggios), B (counter-melodies over a four-to-the-floor
// beat), A' (motif harmonised); part numbers 0..9 are the distinct patterns.
Pattern mainPart(int part) {
    Bar b;
    if (part <= 2 || part >= 7) {
        // A and A': Am F | C G.
        bool answer = part == 1 || part == 2 || part == 8 || part == 9;
        const Chord& c1 = answer ? kCM : kAm;
        const Chord& c2 = answer ? kG : kF;
        bool lastOfGroup = part == 2 || part == 9;
        drums(b, Drums::kFull, part == 2 ? Fill::kSnare : part == 9 ? Fill::kToms : Fill::kNone);
        uint8_t next = answer ? (part == 2 ? bassRoot(kF) : bassRoot(kAm)) : bassRoot(kCM);
        bass(b, Bass::kGroove, c1, c2, part == 9 ? 0 : next);
        pads(b, kInsPad, c1, c2, 28, false);
        const std::vector<Tone>& line = !answer ? kMotifA : lastOfGroup ? kMotifB2 : kMotifB;
        melody(b, line, 44, part >= 7 ? Echo::kHarmony : Echo::kEcho);
        pluckArp(b, c1, c2, 18, true);
        chipChords(b, c1, c2, 12);
        if (part == 0 || part == 7) impact(b, 0, 40, 0);
        if (part == 9) {
            riser(b, 32, 63, 10, 0x06);
            b.effect(63, kChFx, xf::kEffectPatternBreak, 0x00);
        }
    } else {
        // B: F G | Em Am.
        int k = part - 3;  // 0..3
        bool second = k % 2;
        const Chord& c1 = second ? kEm : kF;
        const Chord& c2 = second ? kAm : kG;
        drums(b, Drums::kFloor, k == 3 ? Fill::kSnare : Fill::kNone);
        bass(b, Bass::kEighths, c1, c2);
        pads(b, kInsPad, c1, c2, 30, false);
        static const std::vector<Tone>* kLines[4] = {&kCounter1, &kCounter2, &kCounter3, &kCounter4};
        melody(b, *kLines[k], 42, k >= 2 ? Echo::kHarmony : Echo::kEcho);
        pluckArp(b, c1, c2, 22, true);
        if (k == 0) impact(b, 0, 38, 0);
        if (k == 3) riser(b, 40, 64, 8, 0x05);
    }
    return b.pattern;
}

// Lift: breakdown without drums (0, 1), then the peak with the motif an octave up (2, 3).
Pattern lift(int part) {
    Bar b;
    bool answer = part % 2;
    const Chord& c1 = answer ? kCM : kAm;
    const Chord& c2 = answer ? kG : kF;
    if (part < 2) {
        pads(b, kInsChoir, c1, c2, 30, part == 0);
        if (part == 0) {
            // The bass falls into the breakdown from an octave up.
            b.note(0, kChBass, uint8_t(bassRoot(c1) + 12), kInsBass, 48);
            for (int row = 0; row < 16; ++row) b.effect(row, kChBass, xf::kEffectPortaDown, row == 0 ? 0x06 : 0);
            b.note(28, kChBass, xf::kNoteKeyOff, 0);
            b.note(32, kChBass, bassRoot(c2), kInsBass, 40);
            b.note(60, kChBass, xf::kNoteKeyOff, 0);
            impact(b, 0, 34, 60);
            // Fine volume steps let the choir breathe in.
            for (int row = 8; row < 32; row += 4)
                for (int v = 0; v < 3; ++v) b.extended(row, kChPad1 + v, xf::kExtendedFineVolumeUp, 1);
            for (int v = 0; v < 3; ++v) b.extended(48, kChPad1 + v, xf::kExtendedFineVolumeDown, 3);
        } else {
            bass(b, Bass::kLong, c1, c2);
            drums(b, Drums::kPulse, Fill::kRoll);
            for (int row = 0; row < 32; ++row)  // only the kicks of bar two remain
                if (b.hasNote(row, kChKick)) b.clear(row, kChKick);
            riser(b, 16, 64, 6, 0x04);
        }
        // The pluck carries the motif, echoed; a slight extra-fine detune on the echo.
        melody(b, answer ? kMotifB : kMotifA, 38, Echo::kEcho, kInsPluck, kChPluck, kChPluckEcho);
        b.effect(15, kChPluckEcho, xf::kEffectExtraFinePorta, 0x23);
        b.note(0, kChLead, nt(A, 5) - (answer ? 2 : 0), kInsBell, 26);
        b.note(32, kChLead, answer ? nt(D, 6) : nt(C, 6), kInsBell, 22);
    } else {
        drums(b, Drums::kFull, part == 3 ? Fill::kSnare : Fill::kNone);
        bass(b, Bass::kGroove, c1, c2, answer ? bassRoot(kF) : bassRoot(kCM));
        pads(b, kInsPad, c1, c2, 30, part == 2);
        melody(b, transpose(answer ? kMotifB2 : kMotifA, 12), 40, Echo::kHarmony);
        pluckArp(b, c1, c2, 20, true);
        chipChords(b, c1, c2, 14);
        if (part == 2) impact(b, 0, 44, 0);
    }
    return b.pattern;
}

// Outro: F G with a falling line and a slowing last bar (0), the final A minor held and
// faded by the global volume (1), silence (2).
Pattern outro(int part) {
    Bar b;
    if (part == 0) {
        drums(b, Drums::kGroove, Fill::kNone);
        for (int row = 32; row < 64; ++row)  // bar two: only kick and hats
            for (int ch : {kChSnare, kChPerc}) b.clear(row, ch);
        bass(b, Bass::kGroove, kF, kG);
        pads(b, kInsPad, kF, kG, 28, false);
        melody(b, kOutroLine, 42, Echo::kEcho);
        pluckArp(b, kF, kG, 14, true);
        // Ritardando over the last bar.
        static const uint8_t kBpm[4] = {100, 95, 90, 84};
        for (int i = 0; i < 4; ++i) b.effect(48 + i * 4, kChFx, xf::kEffectSpeed, kBpm[i]);
        // The lead bends down by fine portamento at the very end.
        b.extended(62, kChLead, xf::kExtendedFinePortaDown, 4);
        b.extended(63, kChLead, xf::kExtendedFinePortaUp, 4);
    } else if (part == 1) {
        b.effect(0, kChPerc, xf::kEffectSpeed, 105);
        impact(b, 0, 40, 58);
        b.note(0, kChKick, kDrumNote, kInsKick, 60);
        b.note(0, kChBass, bassRoot(kAm), kInsBass, 48);
        pads(b, kInsPad, kAm, kAm, 32, false);
        b.note(0, kChLead, nt(A, 4), kInsLead, 46);
        b.effect(8, kChLead, xf::kEffectVibratoVolumeSlide, 0x01);
        for (int row = 9; row < 48; ++row) b.effect(row, kChLead, row % 3 ? xf::kEffectVibrato : xf::kEffectVibratoVolumeSlide, 0);
        b.effect(48, kChLead, xf::kEffectKeyOff, 0);
        // The bell recalls the motif's opening once more.
        const Tone recall[3] = {{4, nt(A, 5), 4}, {8, nt(C, 6), 4}, {12, nt(E, 6), 8}};
        for (const Tone& t : recall) {
            b.note(t.pos * 2, kChPluck, t.note, kInsBell, 30);
            b.note(t.pos * 2 + 6, kChPluckEcho, t.note, kInsBell, 12);
        }
        // The global volume falls from 64 to 32 here and to 0 in the next pattern.
        for (int row = 16; row < 64; row += 3) b.effect(row, kChFx, xf::kEffectGlobalVolumeSlide, 0x01);
    } else {
        padsRelease(b, 8);
        b.note(8, kChBass, xf::kNoteKeyOff, 0);
        for (int row = 0; row < 32; row += 2) b.effect(row, kChFx, xf::kEffectGlobalVolumeSlide, 0x01);
    }
    return b.pattern;
}

}  // namespace

// Patterns in the order they first play; the order table repeats a few of them.
xmwriter::Module buildSong() {
    xmwriter::Module m;
    m.title = "MIRAL";
    m.tracker = "miral-tunegen";
    m.channels = kChannels;
    m.tempo = 3;
    m.bpm = 105;
    m.restart = 0;
    m.flags = xf::kFlagLinearFrequencies;
    m.instruments = buildInstruments();
    m.patterns.clear();

    for (int i = 0; i < 4; ++i) m.patterns.push_back(opening(i));   // 0-3
    for (int i = 0; i < 6; ++i) m.patterns.push_back(build(i));     // 4-9
    for (int i = 0; i < 5; ++i) m.patterns.push_back(groove(i));    // 10-14
    for (int i = 0; i < 10; ++i) m.patterns.push_back(mainPart(i)); // 15-24
    for (int i = 0; i < 4; ++i) m.patterns.push_back(lift(i));      // 25-28
    for (int i = 0; i < 3; ++i) m.patterns.push_back(outro(i));     // 29-31

    m.orders = {0,  1,  2,  3,                      // opening
                4,  5,  6,  7,  8,  9,              // build
                10, 11, 10, 12, 13, 14,             // groove
                15, 16, 15, 17, 18, 19, 20, 21, 22, 23, 22, 24,  // main
                25, 26, 27, 28,                     // lift
                29, 30, 31};                        // outro
    return m;
}

}  // namespace tune
