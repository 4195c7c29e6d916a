// Music: the one object through which the show uses the music subsystem.
//
// It opens the wave device, loads the tune from its resource (unpacked to a file of the
// same name in the working directory, loaded, deleted), starts and stops playback, and
// closes the device. The show reads nothing back: picture and sound run on separate
// clocks. Without a wave device the show runs silent: loading then only writes and
// deletes the file, and start and stop do nothing. A device or a tune that fails is
// reported on the log channel ("music: ..."), silent unless a sink is attached.
// Each Music owns its engine (channels, voices, device, audio thread), so nothing it
// plays shares state with an offline render in the same process. Demo thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace music {
struct Engine;
struct XmModule;
}  // namespace music

class Music {
public:
    Music();
    // Stops playback and closes a device left open.
    ~Music();
    Music(Music&&) noexcept;
    Music& operator=(Music&&) noexcept;

    // Opens the wave device at 44100 Hz.
    bool openDevice();
    // Unpacks resource `name` of `instance` to a file, loads it when the device is open,
    // deletes the file. False when the resource cannot be unpacked (nothing is written
    // over a file already there) or, with the device open, cannot be loaded (the file is
    // deleted all the same). A tune loaded before is stopped and released.
    bool loadFromResource(const char* name, platform::InstanceHandle instance);
    // Plays the loaded tune from its start (nothing without a device).
    void start();
    // Stops playback (nothing without a device); the ring keeps looping until closeDevice.
    void stop();
    // Closes the wave device, whatever the state.
    void closeDevice();

    bool deviceOpen() const { return deviceOpen_; }
    // The loaded tune, or null.
    const music::XmModule* module() const { return module_.get(); }
    // The engine that plays the tune (its channels and voices, for traces and tests).
    music::Engine& engine() const { return *engine_; }

private:
    std::unique_ptr<music::Engine> engine_;
    bool deviceOpen_ = false;
    std::shared_ptr<const music::XmModule> module_;
};
