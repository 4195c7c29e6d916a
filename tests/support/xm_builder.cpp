// The tests' module builder (see xm_builder.h).
#include "support/xm_builder.h"

namespace xmtest {

// Only the name and the one sample are set; everything else keeps the writer's Instrument
// defaults.
Instrument simpleInstrument(const Sample& sample) {
    Instrument in;
    in.name = "instrument";
    in.samples.push_back(sample);
    return in;
}

Sample loopedSample(std::uint32_t length, std::int16_t amplitude) {
    Sample s;
    s.name = "sample";
    // The first half of the frames are +amplitude and the rest -amplitude: a length of 5 gives 2
    // positive frames, then 3 negative.
    for (std::uint32_t i = 0; i < length; ++i) s.pcm.push_back(i < length / 2 ? amplitude : static_cast<std::int16_t>(-amplitude));
    s.type = music::xmformat::kSampleLoopForward;
    s.loopStart = 0;
    s.loopLength = length;
    return s;
}

}  // namespace xmtest
