// The platform of the system the program was built for: the backend the build picked
// (sdl on Linux, win32 on Windows). Used by the show's entry.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace platform {

// Makes the native platform; construct it on the thread that becomes the window thread.
std::unique_ptr<Platform> createNativePlatform();

}  // namespace platform
