// Playback rules: the places where the show's player and the trackers part ways, each
// one named switch on the engine.
//
// The show's rules are the player as the show was made with: its tune, miral-render and
// the golden references always use them. The tracker rules follow what FastTracker 2
// does (and what files from the wild are written for). Other trackers play XM files by
// FastTracker 2's rules with a few differences of their own (rules.cpp holds their sets
// and picks the set a module's header points to, xmrender's --rules auto). Each switch
// changes one small step of the player, the effects or the mixer, never a second copy of
// the effect code.
#pragma once

#include <cstdint>
#include <string>

namespace music {

struct XmModule;

// How a channel's panning p (0..255) shares its volume between left and right.
enum class PanningLaw : std::uint8_t {
    kLinear,          // left (255 - p) / 255, right p / 255: the two sides always add up to the volume
    kSquareRoot,      // left sqrt((256 - p) / 256), right sqrt(p / 256): FastTracker 2's table, 0.707 each at the centre
    kNearSideFull,    // the near side at full volume, the far side falling linearly: one of ModPlug's stored mix modes
};

// How long a change of a voice's gains (a note starting or cut, a volume step) takes.
enum class GainRamp : std::uint8_t {
    kShow,              // 128 frames at 44100 Hz (scaled with the rate), rising or falling
    kFiveMilliseconds,  // rate / 200 frames: FastTracker 2's ramp
    kShortRise,         // 0.36 ms rising, 0.95 ms falling: ModPlug's (openmpt uses it for every tracker but FastTracker 2)
};

// What an instrument number does on a key-off row.
enum class KeyOffInstrument : std::uint8_t {
    // Show: as on any row, the sample's volume and panning and the instrument's envelopes
    // and fade-out start again, then the key off releases them.
    kRestartsNote,
    // FastTracker 2: the note gets its sample's volume and panning again, its envelopes
    // and fade-out run on from where they are (without a volume envelope the note keeps
    // sounding, fading out).
    kResetsVolume,
    // ModPlug: nothing but the key off (xyce-dans_la_rue.xm keys off quiet notes with an
    // instrument number: their release tails stay quiet).
    kIgnored,
};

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
    // note + y, note + x. Show (and MadTracker 2 and ModPlug, whose files
    // juho_-_ihana_paiva.xm and xyce-dans_la_rue.xm are): tick mod 3, note + x first.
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
    // G and H change the volume of every channel on the tick they change the global
    // volume. Show: a channel takes the new global volume only when its own volume is
    // next worked out, so the channels left of the G on its row keep the old one for a
    // row, and an H slide reaches only the channels whose volume moves anyway
    // (xyce-dans_la_rue.xm fades its whole mix in and out with G).
    bool globalVolumeAtOnce = false;
    // An instrument number without a note acts on the note playing: its sample's volume
    // and panning, its instrument's envelopes and fade-out start again; the instrument
    // named plays from the next note on. Show: the instrument named takes over at once,
    // its envelopes and fade-out on the sample playing (dontyou.xm names instruments on
    // 132 rows without a note; xyce-dans_la_rue.xm and grass_near_the_house.xm key off
    // with another instrument's number).
    bool instrumentAloneKeepsNote = false;
    // A key off on a note whose instrument has no volume envelope sets the channel volume
    // to 0: a later volume brings the note back. Show: the note falls silent for good.
    bool keyOffZeroesVolume = false;
    // What an instrument number does on a key-off row (KeyOffInstrument).
    KeyOffInstrument keyOffInstrument = KeyOffInstrument::kRestartsNote;
    // The vibrato's period offset keeps its two lowest bits. Show: they are cleared, so
    // a vibrato of depth 1 swings by 4 units instead of 7 (juho_-_ihana_paiva.xm's leads
    // run vibratos of depth 1 on two channels an echo apart).
    bool vibratoKeepsLowBits = false;
    // R counts the ticks of its rows, the row tick included, from the row's note on, and
    // retriggers each time the count reaches the interval: R02 under a note retriggers on
    // ticks 1, 3 and 5 (as ModPlug counts; FastTracker 2 leaves the row tick out of the
    // count when the volume column is used too). Show: on the ticks of the row that are
    // multiples of the interval, the row tick excepted (grass_near_the_house.xm drums
    // with R00..R02 on 2600 notes).
    bool multiRetrigCountsTicks = false;
    // The voice's gains come from the exact product of volume, envelope, fade-out, global
    // volume and panning. Show: the volume is taken in whole steps of 1/127 and each side's
    // gain in whole steps of 1/255, which at low volumes (fades, the quiet lines of
    // xyce-dans_la_rue.xm) is off by up to half a step or more.
    bool preciseGains = false;
    // A gain change that nothing sets outright (slides, fine slides, tremolo, envelopes,
    // the fade-out, the global volume) glides over the whole tick, as the trackers glide
    // them; a note, an instrument number, a set volume or panning, a cut or a key off take
    // the short ramp. Show (and ModPlug): every change takes the rules' ramp, so slides
    // and envelopes step once a tick.
    bool gainsGlideOverTheTick = false;
    // A note delayed by EDy takes its envelopes' first step on the tick it starts, as a
    // note on the row tick does. Show: the envelopes were stepped before the note started,
    // so for that tick it sounds at full volume and centred whatever its envelopes say
    // (grass_near_the_house.xm's delayed notes of an instrument panned by its envelope).
    bool delayedNoteStepsEnvelopes = false;
    // How the panning shares the volume between the sides (PanningLaw). Only the sum of
    // both sides is the same for every panning under the linear law: under FastTracker 2's
    // square root a centred channel is 3 dB louder than one at a side (dontyou.xm pans
    // with 8xx on 600 rows).
    PanningLaw panningLaw = PanningLaw::kLinear;
    // How long a gain change takes (GainRamp). A ramp of 3 ms softens every attack and
    // cut: the drums of every corpus module lose their edge against the reference player.
    GainRamp gainRamp = GainRamp::kShow;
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
    rules.globalVolumeAtOnce = true;
    rules.instrumentAloneKeepsNote = true;
    rules.keyOffZeroesVolume = true;
    rules.keyOffInstrument = KeyOffInstrument::kResetsVolume;
    rules.vibratoKeepsLowBits = true;
    rules.multiRetrigCountsTicks = true;
    rules.preciseGains = true;
    rules.gainsGlideOverTheTick = true;
    rules.delayedNoteStepsEnvelopes = true;
    rules.panningLaw = PanningLaw::kSquareRoot;
    rules.gainRamp = GainRamp::kFiveMilliseconds;
    return rules;
}

// The rules a module's own tracker plays it by, as far as the file tells: the tracker
// its header names, the file version, and what follows the samples (xmrender's --rules
// auto). `tracker` names the set, `reason` says in a line what in the file chose it.
struct TrackerRules {
    PlaybackRules rules;
    const char* tracker = "";
    std::string reason;
};
TrackerRules rulesForModule(const XmModule& module);

}  // namespace music
