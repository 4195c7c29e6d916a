// The process's current platform.
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
// Null until setCurrent stores one; a plain pointer, so set it before other threads call
// current().
Platform* currentPlatform = nullptr;
}

Platform& current() {
    // With none set, it reports on standard error and aborts rather than dereference null.
    if (currentPlatform == nullptr) {
        std::fputs("miral: no platform set\n", stderr);
        std::abort();
    }
    return *currentPlatform;
}

void setCurrent(Platform* platform) { currentPlatform = platform; }

}  // namespace platform
