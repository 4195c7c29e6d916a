// The tests' module builder: small XM modules described in code and written by the XM
// writer (tools/common/xm_writer.h), with the shapes the tests share.
#pragma once

#include <cstdint>
#include <vector>

#include "common/xm_writer.h"
#include "music/xm_format.h"
#include "music/xm_module.h"

namespace xmtest {

using xmwriter::Envelope;
using xmwriter::Instrument;
using xmwriter::Pattern;
using xmwriter::Sample;

// A module as the tests write it: titled "test", saved by "xm_builder".
struct Module : xmwriter::Module {
    Module() {
        title = "test";
        tracker = "xm_builder";
    }
};

// The bytes of the module.
inline std::vector<std::uint8_t> build(const xmwriter::Module& module) { return xmwriter::write(module); }

// One instrument, named "instrument", with one sample mapped on every key.
Instrument simpleInstrument(const Sample& sample);

// A sample of `length` frames of a square-ish wave, looped forward over all of it.
Sample loopedSample(std::uint32_t length, std::int16_t amplitude = 16000);

// Cells: a note with instrument, volume byte and effect; an effect alone.
inline music::XmCell note(std::uint8_t n, std::uint8_t instrument = 1, std::uint8_t volume = 0, std::uint8_t effect = 0,
                          std::uint8_t parameter = 0) {
    return music::XmCell{n, instrument, volume, effect, parameter};
}
inline music::XmCell fx(std::uint8_t effect, std::uint8_t parameter) { return music::XmCell{0, 0, 0, effect, parameter}; }
// Effect E with sub-command `sub` and value `y`, alone in its cell.
inline music::XmCell extendedFx(music::xmformat::ExtendedEffect sub, int y) {
    return fx(music::xmformat::kEffectExtended, music::xmformat::extended(sub, y));
}

}  // namespace xmtest
