// Music facade (see music.h).
#include "music/music.h"

#include "assets/unpacker.h"
#include "gfx/logger.h"
#include "music/engine.h"
#include "music/wave_output.h"
#include "music/xm_loader.h"

namespace {
constexpr std::int32_t kOutputRate = 44100;
}

Music::Music() : engine_(std::make_unique<music::Engine>()) {}
Music::~Music() = default;
Music::Music(Music&&) noexcept = default;
Music& Music::operator=(Music&&) noexcept = default;

// Opens the device.
bool Music::openDevice() {
    deviceOpen_ = music::openWaveDevice(*engine_, kOutputRate);
    if (!deviceOpen_) logPrint(logFile, "music: could not open the wave device, the show runs silent");
    return deviceOpen_;
}

// Resource to file, file to module, file deleted.
bool Music::loadFromResource(const char* name, platform::InstanceHandle instance) {
    if (!unpackResource(instance, name)) {
        // Whatever stands under that name now is not the tune: it is neither loaded nor deleted.
        reportUnpackFailure("music", name, "the show runs silent");
        return false;
    }
    music::LoadReason reason;
    if (deviceOpen_) {
        // A second load replaces the first tune; the engine lets it go at the next start.
        music::stopPlayback(*engine_);
        module_ = music::loadXmFile(name, &reason);
    }
    deleteUnpacked(name);  // created new for this load, read or not
    if (deviceOpen_ && module_ == nullptr) {
        logPrint(logFile, "music: could not load %s: %s", name, reason.text);
        return false;
    }
    return true;
}

// Starts the tune from its beginning.
void Music::start() {
    if (deviceOpen_) music::startPlayback(*engine_, module_);
}

// Stops the tune.
void Music::stop() {
    if (deviceOpen_) music::stopPlayback(*engine_);
}

// Closes the device.
void Music::closeDevice() { music::closeWaveDevice(*engine_); }
