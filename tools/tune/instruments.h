// The tune's sixteen synthesised instruments.
#pragma once

#include <vector>

#include "xm_file.h"

namespace tune {

// Instrument numbers as the patterns use them (1-based, as in the file).
enum InstrumentId : uint8_t {
    kInsKick = 1, kInsSnare, kInsClap, kInsClosedHat, kInsOpenHat, kInsBass, kInsPad,
    kInsLead, kInsPluck, kInsBell, kInsNoise, kInsCrash, kInsBoom, kInsChoir, kInsShaker,
    kInsChip,
};

// All instruments, in file order (index = number - 1).
std::vector<Instrument> buildInstruments();

}  // namespace tune
