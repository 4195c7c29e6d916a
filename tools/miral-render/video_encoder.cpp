// Video export through ffmpeg; see video_encoder.h.
#include "video_encoder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "output_file.h"

namespace render {

namespace {

constexpr std::size_t kPicturesInFlight = 6;   // enough for ffmpeg's probe of the sound
constexpr std::size_t kSoundChunks = 1 << 20;  // not a real bound: sound is small
constexpr std::size_t kMessageTail = 16384;    // bytes of ffmpeg's messages kept
constexpr int kSoundDescriptor = 3;            // pipe:3 in ffmpeg's arguments
constexpr int kPipeBytes = 1 << 20;            // fewer wake-ups per 590 KB picture
constexpr int kExecFailed = 127;               // the child's status when exec fails

// Containers that get H.264 + AAC explicitly; others get ffmpeg's own choice.
bool wantsH264(const std::string& extension) {
    std::string e = extension;
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return e == ".mp4" || e == ".m4v" || e == ".mov" || e == ".mkv";
}

bool wantsFastStart(const std::string& extension) {
    std::string e = extension;
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return e == ".mp4" || e == ".m4v" || e == ".mov";
}

// Writes all `count` bytes to `fd`; false (errno set) on failure.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies a packed RGB24 picture into `out`, each pixel enlarged to scale x scale.
void enlarge(const std::uint8_t* rgb, int width, int height, int scale, std::uint8_t* out) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    if (scale == 1) {
        std::memcpy(out, rgb, rowBytes * height);
        return;
    }
    const std::size_t outRowBytes = rowBytes * scale;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = rgb + rowBytes * y;
        std::uint8_t* first = out + outRowBytes * scale * y;
        std::uint8_t* o = first;
        for (int x = 0; x < width; ++x, in += 3) {
            for (int k = 0; k < scale; ++k, o += 3) {
                o[0] = in[0];
                o[1] = in[1];
                o[2] = in[2];
            }
        }
        for (int k = 1; k < scale; ++k) std::memcpy(first + outRowBytes * k, first, outRowBytes);
    }
}

// ffmpeg's messages as one line: its lines joined, the temporary name shown as the
// final one, at most the last few hundred characters.
std::string oneLine(std::string text, const std::string& temporary, const std::string& shown) {
    for (std::size_t at = 0; !temporary.empty() && (at = text.find(temporary, at)) != std::string::npos;) {
        text.replace(at, temporary.size(), shown);
        at += shown.size();
    }
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        while (!part.empty() && (part.back() == '\r' || part.back() == ' ')) part.pop_back();
        if (!part.empty()) line += (line.empty() ? "" : " / ") + part;
        start = end + 1;
    }
    constexpr std::size_t kLongest = 400;
    if (line.size() > kLongest) line = "..." + line.substr(line.size() - kLongest);
    return line;
}

}  // namespace

std::string findProgram(const std::string& name) {
    auto runnable = [](const std::string& path) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos) return runnable(name) ? name : "";
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = folders.find(':', start);
        // An empty entry is the current folder.
        const std::size_t length = (colon == std::string::npos ? folders.size() : colon) - start;
        std::string candidate = length == 0 ? std::string(".") : folders.substr(start, length);
        candidate += '/';
        candidate += name;
        if (runnable(candidate)) return candidate;
        if (colon == std::string::npos) return "";
        start = colon + 1;
    }
}

VideoEncoder::~VideoEncoder() { abort(); }

bool VideoEncoder::start(const VideoSettings& settings, std::string* error) {
    settings_ = settings;
    const std::string extension = std::filesystem::path(settings.output).extension().string();
    const int width = settings.width * settings.scale;
    const int height = settings.height * settings.scale;

    std::vector<std::string> args = {settings.program, "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
                                     // The pictures, on standard input.
                                     "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size",
                                     std::to_string(width) + "x" + std::to_string(height), "-framerate",
                                     std::to_string(settings.fps), "-thread_queue_size", "64", "-i", "pipe:0",
                                     // The sound, on descriptor 3.
                                     // Its format is given, so ffmpeg need not read ahead to study it:
                                     // by default it would want seconds of sound before it reads a
                                     // second picture, while the show makes sound only as it presents.
                                     "-f", "s16le", "-sample_rate", "44100", "-ch_layout", "stereo",
                                     "-probesize", "32", "-analyzeduration", "0", "-thread_queue_size", "256",
                                     "-i", "pipe:" + std::to_string(kSoundDescriptor)};
    if (wantsH264(extension)) {
        // x264 is most of an export's cost: superfast keeps the whole show well under
        // a minute on two cores (veryfast took about one), and at CRF 18 the frames stay
        // around 40 dB PSNR from the pictures, with the sparks and blur intact.
        for (const char* a : {"-c:v", "libx264", "-preset", "superfast", "-crf", "18", "-pix_fmt", "yuv420p", "-c:a",
                              "aac", "-b:a", "192k"}) {
            args.emplace_back(a);
        }
        if (wantsFastStart(extension)) {
            args.emplace_back("-movflags");
            args.emplace_back("+faststart");  // playable while it downloads
        }
    }
    args.push_back(settings.output);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int picturePipe[2] = {-1, -1};
    int soundPipe[2] = {-1, -1};
    int messagePipe[2] = {-1, -1};
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    auto closeAll = [&] {
        for (int fd : {picturePipe[0], picturePipe[1], soundPipe[0], soundPipe[1], messagePipe[0], messagePipe[1], devNull}) {
            if (fd >= 0) close(fd);
        }
    };
    if (devNull < 0 || pipe2(picturePipe, O_CLOEXEC) != 0 || pipe2(soundPipe, O_CLOEXEC) != 0 ||
        pipe2(messagePipe, O_CLOEXEC) != 0) {
        *error = std::string("cannot make pipes for ffmpeg: ") + std::strerror(errno);
        closeAll();
        return false;
    }
    fcntl(picturePipe[1], F_SETPIPE_SZ, kPipeBytes);

    const pid_t pid = fork();
    if (pid < 0) {
        *error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
        closeAll();
        return false;
    }
    if (pid == 0) {
        // The child: only async-signal-safe calls until exec. ffmpeg gets the four
        // descriptors placed here and nothing else: ours are close-on-exec (dup2 clears
        // the flag; a pipe end already on 3 has it cleared by hand), and whatever this
        // process inherited is closed, so no stray pipe end keeps a reader waiting.
        dup2(picturePipe[0], 0);
        dup2(devNull, 1);
        dup2(messagePipe[1], 2);
        if (soundPipe[0] == kSoundDescriptor) {
            fcntl(kSoundDescriptor, F_SETFD, 0);
        } else {
            dup2(soundPipe[0], kSoundDescriptor);
        }
        close_range(kSoundDescriptor + 1, ~0u, 0);
        execv(argv[0], argv.data());
        _exit(kExecFailed);
    }
    child_ = pid;
    setChildForSignalCleanup(pid);
    close(picturePipe[0]);
    close(soundPipe[0]);
    close(messagePipe[1]);
    close(devNull);

    const std::size_t pictureBytes = static_cast<std::size_t>(width) * height * 3;
    pictures_ = std::make_unique<WorkQueue<std::vector<std::uint8_t>>>(kPicturesInFlight);
    freePictures_ = std::make_unique<WorkQueue<std::vector<std::uint8_t>>>(kPicturesInFlight);
    sound_ = std::make_unique<WorkQueue<std::vector<std::uint8_t>>>(kSoundChunks);
    for (std::size_t i = 0; i < kPicturesInFlight; ++i) freePictures_->push(std::vector<std::uint8_t>(pictureBytes));
    failed_ = false;
    running_ = true;
    pictureWriter_ = std::thread(&VideoEncoder::writerMain, this, pictures_.get(), picturePipe[1], true);
    soundWriter_ = std::thread(&VideoEncoder::writerMain, this, sound_.get(), soundPipe[1], false);
    messageReader_ = std::thread(&VideoEncoder::readerMain, this, messagePipe[0]);
    return true;
}

bool VideoEncoder::pushPicture(const std::uint8_t* rgb) {
    if (!running_ || failed_) return false;
    std::vector<std::uint8_t> buffer;
    if (!freePictures_->pop(&buffer)) return false;
    enlarge(rgb, settings_.width, settings_.height, settings_.scale, buffer.data());
    return pictures_->push(std::move(buffer));
}

bool VideoEncoder::pushSound(const std::uint8_t* bytes, std::size_t count) {
    if (!running_ || failed_) return false;
    if (count == 0) return true;
    return sound_->push(std::vector<std::uint8_t>(bytes, bytes + count));
}

void VideoEncoder::markFailed() {
    failed_ = true;
    // Nothing more goes to ffmpeg; the producers must not wait for room any longer.
    pictures_->close();
    freePictures_->close();
    sound_->close();
}

void VideoEncoder::writerMain(WorkQueue<std::vector<std::uint8_t>>* queue, int fd, bool recycle) {
    std::vector<std::uint8_t> buffer;
    while (queue->pop(&buffer)) {
        if (!failed_ && !writeAll(fd, buffer.data(), buffer.size())) markFailed();
        if (recycle) freePictures_->push(std::move(buffer));
    }
    // End of this stream: ffmpeg sees it at once, whatever the other stream is doing.
    close(fd);
}

void VideoEncoder::readerMain(int fd) {
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard lock(messagesMutex_);
        messages_.append(chunk, static_cast<std::size_t>(n));
        if (messages_.size() > kMessageTail) messages_.erase(0, messages_.size() - kMessageTail);
    }
    close(fd);
}

int VideoEncoder::reap() {
    pictures_->close();
    sound_->close();
    if (pictureWriter_.joinable()) pictureWriter_.join();
    if (soundWriter_.joinable()) soundWriter_.join();
    int status = 0;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    setChildForSignalCleanup(-1);
    child_ = -1;
    if (messageReader_.joinable()) messageReader_.join();
    running_ = false;
    return status;
}

bool VideoEncoder::finish(std::string* error) {
    if (!running_) {
        *error = "ffmpeg is not running";
        return false;
    }
    const int status = reap();
    std::string said;
    {
        std::lock_guard lock(messagesMutex_);
        said = oneLine(messages_, settings_.output, settings_.shownName);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !failed_) return true;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kExecFailed && said.empty()) {
        *error = "ffmpeg (" + settings_.program + ") could not be started";
    } else if (!said.empty()) {
        *error = "ffmpeg: " + said;
    } else if (WIFSIGNALED(status)) {
        *error = "ffmpeg was stopped by signal " + std::to_string(WTERMSIG(status));
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        *error = "ffmpeg ended with status " + std::to_string(WEXITSTATUS(status));
    } else {
        *error = "ffmpeg stopped reading before the end";
    }
    return false;
}

void VideoEncoder::abort() {
    if (!running_) return;
    // Its output is thrown away: no need to let ffmpeg finish the file.
    kill(child_, SIGKILL);
    markFailed();
    reap();
}

}  // namespace render
