// Fuzz target: the XM loader on arbitrary bytes. Whatever the bytes, a load either
// builds a module or gives a reason; dropping the module releases everything.
#include <cstddef>
#include <cstdint>

#include "music/xm_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    music::LoadReason reason;
    music::loadXm({data, size}, &reason);
    return 0;
}
