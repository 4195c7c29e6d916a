// miral: the show in a window of its own (SDL on Linux, DirectDraw on Windows). Main
// thread = window thread.
//
//   miral            full screen (a desktop-sized window, the picture scaled to fit)
//   miral --window   a resizable window
//   miral --help     usage
//   miral --version  the release's version
// Exit status: 0 when the show ran, 1 when no display could be set up (or --help could
// not be written), 2 for a bad argument.
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/entry.h"
#include "gfx/logger.h"
#include "miral_version.h"
#include "platform/native_platform.h"
#include "platform/output_file.h"

namespace {

void printUsage(std::FILE* out) {
    std::fputs("usage: miral [--window] [--version]\n"
               "Plays the MIRAL show: full screen, or in a resizable window with --window.\n"
               "Escape or closing the window ends it.\n"
               "Environment: MIRAL_LOG=- logs to standard error, MIRAL_LOG=path to a file.\n",
               out);
}

}  // namespace

int main(int argc, char** argv) {
    DemoOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--window") == 0) {
            options.windowed = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage(stdout);
            return platform::finishStandardOutput("miral") ? 0 : 1;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("miral %s\n", kMiralVersion);
            return platform::finishStandardOutput("miral") ? 0 : 1;
        } else {
            std::fprintf(stderr, "miral: unknown argument '%s' (usage: miral [--window] [--help] [--version])\n", argv[i]);
            return 2;
        }
    }
    attachLogFromEnvironment();
    std::unique_ptr<platform::Platform> native = platform::createNativePlatform();
    const int status = runDemo(*native, options);
    platform::setCurrent(nullptr);
    native.reset();
    return status;
}
