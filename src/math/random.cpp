// The show's pseudo-random generator: its one state word.
#include "math/random.h"

namespace random_detail {
std::uint32_t state = 1;
}
