// Video export where ffmpeg cannot be driven through pipes from a child process (the
// Windows build): every start fails with one line that says so.
#include "video_encoder.h"

namespace render {

// The name as given: whether or not ffmpeg is installed, start() says why there is no video.
std::string findProgram(const std::string& name) { return name; }

VideoEncoder::~VideoEncoder() = default;

bool VideoEncoder::start(const VideoSettings& settings, std::string* error) {
    *error = "video export is not available in the Windows build (use --png and --wav, or the Linux build)";
    return false;
}

bool VideoEncoder::pushPicture(const std::uint8_t* rgb) { return false; }

bool VideoEncoder::pushSound(const std::uint8_t* bytes, std::size_t count) { return false; }

bool VideoEncoder::finish(std::string* error) {
    *error = "video export is not available in the Windows build";
    return false;
}

void VideoEncoder::abort() {}

}  // namespace render
