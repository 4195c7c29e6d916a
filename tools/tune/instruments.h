// The tune's sixteen synthesised instruments.
#pragma once

#include <cstdint>
#include <vector>

#include "common/xm_writer.h"

namespace tune {

using xmwriter::Envelope;
using xmwriter::Instrument;
using xmwriter::Sample;

// Instrument numbers as the patterns use them (1-based, as in the file).
enum InstrumentId : uint8_t {
    kInsKick = 1, kInsSnare, kInsClap, kInsClosedHat, kInsOpenHat, kInsBass, kInsPad,
    kInsLead, kInsPluck, kInsBell, kInsNoise, kInsCrash, kInsBoom, kInsChoir, kInsShaker,
    kInsChip,
};

// All instruments, in file order (index = number - 1), one sample each on every key.
std::vector<Instrument> buildInstruments();

}  // namespace tune
