// miral-render: the show rendered without a screen or sound card, to PNG pictures, a WAV
// file and a video, the same bit for bit on every run. See --help, and
// render_session.h for how the render drives the show. Main thread = the show's
// window thread.
#include <cstdio>
#include <string>

#include "common/asset_dump.h"
#include "gfx/logger.h"
#include "miral_version.h"
#include "platform/system_calls.h"
#include "output_file.h"
#include "platform/output_file.h"
#include "render_options.h"
#include "render_session.h"

namespace {

constexpr const char* kProgram = "miral-render";

}  // namespace

int main(int argc, char** argv) {
    // Descriptors 0-2 must be open: otherwise a pipe made for ffmpeg could land on one of
    // them and be handed to it as the wrong stream.
    platform::openStandardDescriptors();
    render::Options options;
    std::string error;
    if (!render::parseArguments(argc, argv, &options, &error)) {
        std::fprintf(stderr, "%s: %s (see %s --help)\n", kProgram, error.c_str(), kProgram);
        return render::kExitUsage;
    }
    if (options.help || options.version) {
        if (options.help) {
            std::fputs(render::usageText(), stdout);
        } else {
            std::printf("%s %s\n", kProgram, kMiralVersion);
        }
        return platform::finishStandardOutput(kProgram) ? render::kExitOk : render::kExitFailed;
    }
    render::installSignalCleanup();
    attachLogFromEnvironment();

    if (!options.assetsDir.empty()) {
        if (!render::prepareFolder(options.assetsDir, &error)) {
            std::fprintf(stderr, "%s: cannot write pictures to %s: %s\n", kProgram, options.assetsDir.c_str(),
                         error.c_str());
            return render::kExitFailed;
        }
        const int written = toolcommon::writeAssetsAsPng(options.assetsDir.c_str());
        if (written < 0) return render::kExitFailed;  // the reason is already on standard error
        if (!options.quiet) {
            std::fprintf(stderr, "%s: wrote %d bitmaps to %s\n", kProgram, written, options.assetsDir.c_str());
        }
        if (!options.runsShow()) return render::kExitOk;
    }
    const int status = render::runRender(options);
    loggerShutdown(logFile);
    return status;
}
