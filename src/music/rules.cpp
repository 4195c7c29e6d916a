// The rule sets of the trackers that write XM files, and the choice of one by what a
// module's header and tail tell (see rules.h).
//
// Every tracker here plays the effects as FastTracker 2 does, with the differences below,
// found by playing small modules under each tracker's name through openmpt (the peer
// player that tells the trackers apart) and confirmed on the corpus modules:
// - MadTracker 2 runs the arpeggio from the note up (juho_-_ihana_paiva.xm).
// - ModPlug Tracker and OpenMPT 1.17, saving under FastTracker 2's name with blocks of
//   their own after the samples (grass_near_the_house.xm, xyce-dans_la_rue.xm), run the
//   arpeggio from the note up, start the pattern after a loop at row 0, key off without
//   heeding an instrument number, pan by the mix mode the file stores, and take every
//   gain change within the short ramp instead of gliding slides and envelopes over the
//   tick (grass_near_the_house.xm sounds closer to openmpt so).
// - FastTracker 2, and MilkyTracker and OpenMPT which copy it, pan by the square root and
//   ramp gains over 5 ms; the others, and files of FastTracker 2's early versions (1.02
//   and 1.03: dontyou.xm, 2.4 dB louder than openmpt plays it under the square root), pan
//   linearly and ramp within a millisecond.
#include "music/rules.h"

#include <cstdio>
#include <cstring>

#include "music/xm_format.h"
#include "music/xm_module.h"

namespace music {

namespace {

// ModPlug's mix mode 3 keeps the near side of a panned channel at full volume; its other
// modes pan linearly.
constexpr int kModplugNearSideFullMode = 3;

// Whether the header's tracker name starts with `prefix`.
bool named(const XmModule& module, const char* prefix) {
    return std::strncmp(module.trackerName, prefix, std::strlen(prefix)) == 0;
}

// FastTracker 2's effects, mixed as the trackers that do not copy its mixing mix them.
PlaybackRules withOwnMixing(PlaybackRules rules) {
    rules.panningLaw = PanningLaw::kLinear;
    rules.gainRamp = GainRamp::kShortRise;
    return rules;
}

PlaybackRules modplugRules(const XmModule& module) {
    PlaybackRules rules = withOwnMixing(trackerRules());
    rules.arpeggioCountsDown = false;
    rules.patternLoopRowCarriesOver = false;
    rules.keyOffInstrument = KeyOffInstrument::kIgnored;
    rules.gainsGlideOverTheTick = false;
    if (module.modplugMixMode == kModplugNearSideFullMode) rules.panningLaw = PanningLaw::kNearSideFull;
    return rules;
}

}  // namespace

// The tracker by its name in the header, ModPlug by its blocks behind the samples.
TrackerRules rulesForModule(const XmModule& module) {
    const bool fastTracker = named(module, "FastTracker v2.00");
    TrackerRules chosen;
    char reason[200];
    std::snprintf(reason, sizeof reason, "the header names %s", module.trackerName);
    chosen.reason = reason;
    if (fastTracker && module.bytesAfterSamples > 0) {
        chosen.rules = modplugRules(module);
        chosen.tracker = "ModPlug Tracker / OpenMPT";
        std::snprintf(reason, sizeof reason, ", but %lu bytes of ModPlug's own blocks follow the samples",
                      static_cast<unsigned long>(module.bytesAfterSamples));
        chosen.reason += reason;
        if (module.modplugMixMode >= 0) {
            std::snprintf(reason, sizeof reason, " (mix mode %d)", module.modplugMixMode);
            chosen.reason += reason;
        }
    } else if (fastTracker && module.formatVersion < xmformat::kVersion104) {
        chosen.rules = withOwnMixing(trackerRules());
        chosen.tracker = "early FastTracker 2";
        std::snprintf(reason, sizeof reason, " in a file of version %X.%02X", module.formatVersion >> 8, module.formatVersion & 0xFF);
        chosen.reason += reason;
    } else if (fastTracker || named(module, "MilkyTracker") || named(module, "OpenMPT")) {
        chosen.rules = trackerRules();
        chosen.tracker = "FastTracker 2";
    } else if (named(module, "MadTracker 2")) {
        chosen.rules = withOwnMixing(trackerRules());
        chosen.rules.arpeggioCountsDown = false;
        chosen.tracker = "MadTracker 2";
    } else {
        chosen.rules = withOwnMixing(trackerRules());
        chosen.tracker = "generic tracker";
        chosen.reason = module.trackerName[0] != '\0' ? chosen.reason + ", a tracker without rules of its own here"
                                                      : "the header names no tracker";
    }
    return chosen;
}

}  // namespace music
