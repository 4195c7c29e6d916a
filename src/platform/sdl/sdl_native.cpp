// The native platform of the Linux build is the SDL backend.
#include "platform/native_platform.h"
#include "platform/sdl/sdl_platform.h"

namespace platform {

std::unique_ptr<Platform> createNativePlatform() { return createSdlPlatform(); }

}  // namespace platform
