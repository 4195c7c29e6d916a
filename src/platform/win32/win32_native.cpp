// The native platform of the Windows build is the win32 backend.
#include "platform/native_platform.h"
#include "platform/win32/win32_platform.h"

namespace platform {

std::unique_ptr<Platform> createNativePlatform() { return createWin32Platform(); }

}  // namespace platform
