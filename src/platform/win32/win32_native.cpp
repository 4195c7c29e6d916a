// The native platform of the Windows build is the win32 backend.
#include "platform/win32/win32_api.h"

#include <cstdio>

#include "platform/native_platform.h"
#include "platform/win32/win32_platform.h"

namespace {

// miral.exe is a window program: started from a console, Windows gives it no standard
// output or error, so --version, --help, and the one-line reports of a failed start
// would vanish. Where a stream has no handle, it is attached to the console of the
// program that started it, if there is one. Streams already redirected (to a file or a
// pipe) keep their handles and are left alone.
void attachParentConsole() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    const bool outMissing = out == nullptr || out == INVALID_HANDLE_VALUE;
    const bool errMissing = err == nullptr || err == INVALID_HANDLE_VALUE;
    if (!outMissing && !errMissing) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (outMissing) std::freopen("CONOUT$", "w", stdout);
    if (errMissing) std::freopen("CONOUT$", "w", stderr);
}

// Runs before main, so that the program's first words already reach the console.
const bool kConsoleAttached = (attachParentConsole(), true);

}  // namespace

namespace platform {

std::unique_ptr<Platform> createNativePlatform() { return createWin32Platform(); }

}  // namespace platform
