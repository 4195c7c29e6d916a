// One render of the show; see render_session.h.
#include "render_session.h"

#include "platform/system_calls.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/entry.h"
#include "common/png_writer.h"
#include "output_file.h"
#include "picture.h"
#include "platform/headless/headless_platform.h"
#include "platform/output_file.h"
#include "platform/screen_convert.h"
#include "platform/wav_file.h"
#include "video_encoder.h"
#include "work_queue.h"

namespace render {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kProgram = "miral-render";
constexpr std::size_t kFramesInFlight = 4;  // captured frames between the show and the picture thread
constexpr auto kProgressPeriod = std::chrono::milliseconds(200);

// A PNG to write: where, and how to call it in messages (as the user named it).
struct PictureFile {
    std::string path;
    std::string shown;
};

// One presented frame on its way to the picture thread, already as the screen shows it:
// converted straight from the presented surface, so the frame is never copied as it is.
struct CapturedFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> screen;  // width x height 0x00RRGGBB, packed
    std::vector<PictureFile> pictures;
    bool toVideo = false;
};

// "a.wav, b.mp4 and 3 pictures in frames/" style list.
std::string joinList(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

class Render {
public:
    explicit Render(const Options& options) : options_(options) {}
    int run();

private:
    bool prepareOutputs();
    void planFrames();
    int runShow();
    void checkOutcome(int showStatus);
    std::vector<std::string> finishOutputs();
    int report();
    void onPresent(const std::uint16_t* pixels, int width, int height, int pitchPixels,
                   const platform::GammaRamp& ramp);
    void onSound(const std::uint8_t* bytes, std::size_t count);
    void feedVideoSound(std::int64_t endFrame);
    void pictureThreadMain();
    void toScreen(const std::uint16_t* pixels, int width, int height, int pitchPixels,
                  const platform::GammaRamp& ramp, std::vector<std::uint32_t>* screen);
    void showProgress(std::int64_t frame, bool force);
    void clearProgress();
    // Records a failure; the first one is the one reported, and the show is stopped.
    void fail(const std::string& line);
    bool failed() const { return failed_.load(); }

    const Options& options_;
    bool dryRun_ = false;
    bool pngAll_ = false;
    bool wantSound_ = false;
    bool progress_ = false;

    // The frames: the span is [firstFrame_, lastFrame_]; lastFrame_ is where the render
    // stops the show (the show may end earlier by itself).
    std::int64_t firstFrame_ = 0;
    std::int64_t lastFrame_ = INT64_MAX;
    std::int64_t spanStartSample_ = 0;
    std::map<std::int64_t, std::vector<PictureFile>> requested_;  // --frames, by frame

    // Outputs.
    std::string pngDirAbsolute_;
    std::string pngDirCreated_;  // the outermost folder made for the pictures, if any
    platform::OutputFile wavFile_;
    platform::OutputFile videoFile_;
    VideoEncoder video_;
    bool videoRunning_ = false;
    std::atomic<int> picturesWritten_{0};

    // The show.
    std::unique_ptr<platform::HeadlessPlatform> platform_;
    bool stopped_ = false;                 // demo thread: the hook has ended the show
    std::int64_t lastPresented_ = -1;      // demo thread
    std::int64_t spanFrames_ = 0;          // demo thread
    std::uint64_t soundSeen_ = 0;          // bytes the device played since it started
    std::mutex soundMutex_;
    std::vector<std::uint8_t> sound_;      // the span's sound
    std::size_t spanBytes_ = 0;            // the span's sound, once the show has ended
    int lockstepTimeouts_ = 0;
    std::size_t videoSoundSent_ = 0;       // demo thread: bytes of sound given to the video
    std::uint64_t videoSoundPadded_ = 0;   // demo thread: silence put in for missing sound

    // Demo thread: the screen conversion, and where a timing run converts to.
    std::unique_ptr<platform::ScreenConverter> converter_;
    std::vector<std::uint32_t> timingScreen_;

    // The picture thread and its slots.
    WorkQueue<std::unique_ptr<CapturedFrame>> freeFrames_{kFramesInFlight};
    WorkQueue<std::unique_ptr<CapturedFrame>> capturedFrames_{kFramesInFlight};
    std::thread pictureThread_;

    // Failures and progress.
    std::mutex failureMutex_;
    std::string firstFailure_;
    std::atomic<bool> failed_{false};
    Clock::time_point wallStart_;
    Clock::time_point lastProgress_;
    bool progressShown_ = false;
};

void Render::fail(const std::string& line) {
    {
        std::lock_guard lock(failureMutex_);
        if (firstFailure_.empty()) firstFailure_ = line;
    }
    failed_ = true;
}

// Folders, temporary files and ffmpeg, before the show starts: an output that cannot
// be written is reported at once, not after minutes of rendering.
bool Render::prepareOutputs() {
    std::string error;
    if (!options_.pngDir.empty()) {
        if (!prepareFolder(options_.pngDir, &error, &pngDirCreated_)) {
            fail("cannot write pictures to " + options_.pngDir + ": " + error);
            return false;
        }
        pngDirAbsolute_ = fs::absolute(fs::path(options_.pngDir)).string();
    }
    if (!options_.wavPath.empty() && !wavFile_.create(fs::absolute(fs::path(options_.wavPath)).string(), &error)) {
        fail("cannot write " + options_.wavPath + ": " + error);
        return false;
    }
    if (!options_.videoPath.empty()) {
        const std::string ffmpeg = findProgram("ffmpeg");
        if (ffmpeg.empty()) {
            fail("--video needs the ffmpeg program, which is not installed: apt-get install ffmpeg");
            return false;
        }
        if (!videoFile_.create(fs::absolute(fs::path(options_.videoPath)).string(), &error)) {
            fail("cannot write " + options_.videoPath + ": " + error);
            return false;
        }
        VideoSettings settings;
        settings.program = ffmpeg;
        settings.output = videoFile_.path();
        settings.shownName = options_.videoPath;
        settings.width = kScreenWidth;
        settings.height = kScreenHeight;
        settings.fps = options_.fps;
        settings.scale = options_.scale;
        if (!video_.start(settings, &error)) {
            fail(error);
            return false;
        }
        videoRunning_ = true;
    }
    return true;
}

// Demo thread, inside the wave device's lock: keeps the bytes that fall in the span.
void Render::onSound(const std::uint8_t* bytes, std::size_t count) {
    const std::uint64_t spanStart = static_cast<std::uint64_t>(spanStartSample_) * kBytesPerSampleFrame;
    const std::uint64_t begin = soundSeen_;
    soundSeen_ += count;
    if (!wantSound_ || soundSeen_ <= spanStart) return;
    const std::uint64_t skip = begin < spanStart ? spanStart - begin : 0;
    std::lock_guard lock(soundMutex_);
    sound_.insert(sound_.end(), bytes + skip, bytes + count);
}

// Demo thread: gives the video the span's sound up to the start of frame `endFrame`,
// exactly, so that picture and sound never drift apart. Sound the show did not play is
// replaced by silence (and reported at the end).
void Render::feedVideoSound(std::int64_t endFrame) {
    const std::size_t end = static_cast<std::size_t>(
        (samplesAtCounter(frameCounter(endFrame, options_.fps)) - spanStartSample_) * kBytesPerSampleFrame);
    std::lock_guard lock(soundMutex_);
    if (videoSoundSent_ < sound_.size() && videoSoundSent_ < end) {
        const std::size_t count = std::min(sound_.size(), end) - videoSoundSent_;
        video_.pushSound(sound_.data() + videoSoundSent_, count);
        videoSoundSent_ += count;
    }
    if (videoSoundSent_ < end) {
        const std::vector<std::uint8_t> silence(end - videoSoundSent_, 0);
        video_.pushSound(silence.data(), silence.size());
        videoSoundPadded_ += silence.size();
        videoSoundSent_ = end;
    }
}

// Demo thread: one presented frame. Captures it if an output wants it, decides whether
// the show stops after it, and moves the clock to the next frame.
void Render::onPresent(const std::uint16_t* pixels, int width, int height, int pitchPixels,
                       const platform::GammaRamp& ramp) {
    if (stopped_) return;
    const std::int64_t k = platform_->frameIndex();
    const bool inSpan = k >= firstFrame_;

    std::vector<PictureFile> pictures;
    if (const auto found = requested_.find(k); found != requested_.end()) pictures = found->second;
    if (pngAll_ && inSpan) {
        const std::string name = pictureName(frameClock(k, options_.fps));
        pictures.push_back({pngDirAbsolute_ + "/" + name, (fs::path(options_.pngDir) / name).string()});
    }
    const bool toVideo = videoRunning_ && inSpan;
    if (dryRun_ && !failed()) {
        // A timing run converts each frame as the screen would show it, and keeps nothing.
        toScreen(pixels, width, height, pitchPixels, ramp, &timingScreen_);
    } else if ((!pictures.empty() || toVideo) && !failed()) {
        std::unique_ptr<CapturedFrame> frame;
        if (freeFrames_.pop(&frame)) {
            frame->width = width;
            frame->height = height;
            toScreen(pixels, width, height, pitchPixels, ramp, &frame->screen);
            frame->pictures = std::move(pictures);
            frame->toVideo = toVideo;
            capturedFrames_.push(std::move(frame));
        }
    }

    lastPresented_ = k;
    if (inSpan) ++spanFrames_;
    if (videoRunning_ && video_.failed()) failed_ = true;
    if (k >= lastFrame_ || failed()) {
        // The show finishes this frame, then shuts down as after Escape.
        stopped_ = true;
        demoRunning = false;
    }
    platform_->advanceFrame(options_.fps);  // the device plays this frame's sound (onSound)
    if (toVideo) feedVideoSound(k + 1);
    showProgress(k, false);
}

// Demo thread: a presented frame through its ramp into `screen` (sized on first use),
// read straight from the surface while the show has just written it.
void Render::toScreen(const std::uint16_t* pixels, int width, int height, int pitchPixels,
                      const platform::GammaRamp& ramp, std::vector<std::uint32_t>* screen) {
    screen->resize(static_cast<std::size_t>(width) * height);
    converter_->setRamp(ramp);
    converter_->convert(pixels, width, height, pitchPixels, screen->data(), width);
}

// The picture thread: each captured frame, already as the screen shows it, to PNG files
// and to the video.
void Render::pictureThreadMain() {
    std::vector<std::uint8_t> rgb;
    std::unique_ptr<CapturedFrame> frame;
    while (capturedFrames_.pop(&frame)) {
        const std::size_t count = static_cast<std::size_t>(frame->width) * frame->height;
        rgb.resize(count * 3);
        packRgb(frame->screen.data(), count, rgb.data());
        for (const PictureFile& picture : frame->pictures) {
            if (failed()) break;
            platform::OutputFile file;
            std::string error;
            if (!file.create(picture.path, &error) ||
                !toolcommon::writePngRgb(file.path(), frame->width, frame->height, rgb.data(), &error) ||
                !file.commit(&error)) {
                fail("cannot write " + picture.shown + ": " + error);
                break;
            }
            ++picturesWritten_;
        }
        if (frame->toVideo && !failed()) {
            if (frame->width != kScreenWidth || frame->height != kScreenHeight) {
                fail("the show presented a " + std::to_string(frame->width) + "x" + std::to_string(frame->height) +
                     " frame; the video is " + std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight));
            } else if (!video_.pushPicture(rgb.data())) {
                // ffmpeg has gone; its own words, collected when it is reaped, say why.
                failed_ = true;
            }
        }
        freeFrames_.push(std::move(frame));
    }
}

// The progress line (terminal only): frames, seconds of show, speed; at most every 200 ms.
void Render::showProgress(std::int64_t frame, bool force) {
    if (!progress_) return;
    const auto now = Clock::now();
    if (!force && now - lastProgress_ < kProgressPeriod) return;
    lastProgress_ = now;
    const double shown = frameClock(frame + 1, options_.fps);
    double end = options_.toGiven() ? options_.to : kShowSeconds;
    if (!requested_.empty() && lastFrame_ != INT64_MAX) end = frameClock(lastFrame_ + 1, options_.fps);
    const double wall = std::chrono::duration<double>(now - wallStart_).count();
    std::fprintf(stderr, "\r%s: %lld frames, %.2f s of %.2f s, %.1fx real time\033[K", kProgram,
                 static_cast<long long>(frame + 1), shown, end, wall > 0.0 ? shown / wall : 0.0);
    progressShown_ = true;
}

// Erases the progress line so that the next message starts on a clean line.
void Render::clearProgress() {
    if (progressShown_) std::fprintf(stderr, "\r\033[K");
    progressShown_ = false;
}

// Which frames the outputs want, from the options.
void Render::planFrames() {
    const int fps = options_.fps;
    pngAll_ = !options_.pngDir.empty() && options_.frames.empty();
    wantSound_ = !options_.wavPath.empty() || !options_.videoPath.empty();
    dryRun_ = options_.pngDir.empty() && !wantSound_;
    progress_ = !options_.quiet && isatty(STDERR_FILENO) != 0;
    firstFrame_ = firstFrameAtOrAfter(options_.from, fps);
    spanStartSample_ = samplesAtCounter(frameCounter(firstFrame_, fps));
    if (options_.toGiven()) lastFrame_ = firstFrameAtOrAfter(options_.to, fps) - 1;
    for (double t : options_.frames) {
        const std::string name = pictureName(t);
        requested_[firstFrameAtOrAfter(t, fps)].push_back(
            {pngDirAbsolute_ + "/" + name, (fs::path(options_.pngDir) / name).string()});
    }
    // Only pictures at given times: nothing needs the show after the last of them.
    if (!requested_.empty() && !wantSound_) lastFrame_ = std::min(lastFrame_, requested_.rbegin()->first);
}

// Runs the show to its end (or to where the capture hook stops it); returns its status.
int Render::runShow() {
    for (std::size_t i = 0; i < kFramesInFlight; ++i) freeFrames_.push(std::make_unique<CapturedFrame>());
    converter_ = std::make_unique<platform::ScreenConverter>();
    pictureThread_ = std::thread(&Render::pictureThreadMain, this);

    platform::HeadlessConfig config;
    config.virtualClock = true;
    config.virtualFrequency = kClockFrequency;
    platform_ = std::make_unique<platform::HeadlessPlatform>(config);
    platform_->setCaptureHook([this](const std::uint16_t* pixels, int width, int height, int pitchPixels,
                                     const platform::GammaRamp& ramp) {
        onPresent(pixels, width, height, pitchPixels, ramp);
    });
    platform_->setAudioHook([this](const std::uint8_t* bytes, std::size_t count) { onSound(bytes, count); });

    const int status = runDemo(*platform_, DemoOptions{});

    capturedFrames_.close();
    pictureThread_.join();
    if (lastPresented_ >= 0) showProgress(lastPresented_, true);
    clearProgress();
    lockstepTimeouts_ = platform_->lockstepTimeouts();
    platform::setCurrent(nullptr);
    platform_.reset();
    return status;
}

// Compares what the show did with what was asked: a failed show, a span or a time it
// never reached, sound missing from the span.
void Render::checkOutcome(int showStatus) {
    const double endClock = frameClock(lastPresented_ + 1, options_.fps);
    char line[200];
    if (showStatus != 0) {
        fail("the show failed to run (status " + std::to_string(showStatus) + ")");
    } else if (lastPresented_ < 0) {
        fail("the show presented no frame");
    }
    for (double t : options_.frames) {
        if (!failed() && firstFrameAtOrAfter(t, options_.fps) > lastPresented_) {
            std::snprintf(line, sizeof line, "the show ended at %.3f s, before %g s asked for by --frames", endClock, t);
            fail(line);
        }
    }
    if (!failed() && spanFrames_ == 0 && (pngAll_ || wantSound_)) {
        std::snprintf(line, sizeof line, "nothing to write: the show ended at %.3f s, before --from %g", endClock,
                      options_.from);
        fail(line);
    }
    if (spanFrames_ > 0) {
        spanBytes_ = static_cast<std::size_t>(samplesAtCounter(frameCounter(lastPresented_ + 1, options_.fps)) -
                                              spanStartSample_) *
                     kBytesPerSampleFrame;
    }
    if (!failed() && wantSound_) {
        if (lockstepTimeouts_ > 0) {
            fail("the music fell behind the virtual clock " + std::to_string(lockstepTimeouts_) +
                 " time(s): the sound would have gaps");
        } else if (sound_.size() < spanBytes_ || videoSoundPadded_ > 0) {
            constexpr double kBytesPerSecond = kSampleRate * kBytesPerSampleFrame;
            std::snprintf(line, sizeof line, "the show played %.3f s of sound over a span of %.3f s: the sound is incomplete",
                          static_cast<double>(sound_.size()) / kBytesPerSecond,
                          static_cast<double>(spanBytes_) / kBytesPerSecond);
            fail(line);
        }
    }
    if (sound_.size() > spanBytes_) sound_.resize(spanBytes_);
}

// Ends the video, writes the WAV, and gives the files their names, only if the whole
// render succeeded. Returns what was written, for the summary.
std::vector<std::string> Render::finishOutputs() {
    std::vector<std::string> written;
    std::string error;
    if (videoRunning_) {
        if (failed() && !video_.failed()) {
            video_.abort();
        } else if (!video_.finish(&error)) {
            fail("cannot write " + options_.videoPath + ": " + error);  // ffmpeg's own reason
        }
        videoRunning_ = false;
    }
    if (!options_.wavPath.empty() && !failed()) {
        if (!platform::writeWavTo(wavFile_.path(), !wavFile_.direct(), sound_.data(), sound_.size(),
                                  platform::WaveFormat{}, &error)) {
            fail("cannot write " + options_.wavPath + ": " + error);
        }
    }
    struct Named {
        platform::OutputFile* file;
        const std::string& shown;
    };
    for (const Named named : {Named{&wavFile_, options_.wavPath}, Named{&videoFile_, options_.videoPath}}) {
        if (named.shown.empty() || failed()) continue;
        if (named.file->commit(&error)) {
            written.push_back(named.shown);
        } else {
            fail("cannot write " + named.shown + ": " + error);
        }
    }
    wavFile_.discard();
    videoFile_.discard();
    const int pictures = picturesWritten_.load();
    if (pictures > 0) {
        written.push_back(std::to_string(pictures) + (pictures == 1 ? " picture" : " pictures") + " in " + options_.pngDir);
    }
    return written;
}

// Prints the failure, if any; returns the exit status.
int Render::report() {
    clearProgress();
    if (!failed()) return kExitOk;
    // A folder made for pictures that never came goes again.
    if (picturesWritten_.load() == 0) removeUnusedFolder(options_.pngDir, pngDirCreated_);
    std::lock_guard lock(failureMutex_);
    std::fprintf(stderr, "%s: %s\n", kProgram, firstFailure_.empty() ? "the render failed" : firstFailure_.c_str());
    return kExitFailed;
}

int Render::run() {
    wallStart_ = Clock::now();
    lastProgress_ = wallStart_;
    if (!prepareOutputs()) return report();
    planFrames();
    const int showStatus = runShow();
    checkOutcome(showStatus);
    const std::vector<std::string> written = finishOutputs();
    if (failed()) return report();

    if (!options_.quiet) {
        const int fps = options_.fps;
        const double endClock = frameClock(lastPresented_ + 1, fps);
        const double wall = std::chrono::duration<double>(Clock::now() - wallStart_).count();
        const std::string what = written.empty() ? "rendered to memory only" : "wrote " + joinList(written);
        std::fprintf(stderr, "%s: %lld frames at %d fps (show time %.3f to %.3f s) in %.2f s, %.1fx real time; %s\n",
                     kProgram, static_cast<long long>(spanFrames_ > 0 ? spanFrames_ : lastPresented_ + 1), fps,
                     spanFrames_ > 0 ? frameClock(firstFrame_, fps) : 0.0, endClock, wall,
                     wall > 0.0 ? endClock / wall : 0.0, what.c_str());
    }
    return kExitOk;
}

}  // namespace

int runRender(const Options& options) {
    Render render(options);
    return render.run();
}

}  // namespace render
