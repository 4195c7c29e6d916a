// Pieces of the win32 backend shared between its files.
#pragma once

#include "platform/win32/win32_api.h"

namespace platform::win32 {

// DirectDrawCreateEx for IDirectDraw7, wrapped for the interface.
HResult createDirectDraw(const GUID* guid, DirectDraw** directDraw);

// waveOutOpen(deviceId, format, no callback), wrapped for the interface.
MmResult openWaveOut(std::uint32_t deviceId, const WaveFormat& format, WaveOut** device);

// Writes the desktop's start-up gamma ramp back, if one was kept (any thread; cheap
// and harmless when nothing was changed).
void restoreDesktopGamma();

}  // namespace platform::win32
