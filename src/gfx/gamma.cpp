// Gamma control of the DirectDraw driver: store, scale and restore the display's ramp.
// Demo thread only.
#include <cstdint>

#include "gfx/dd_error_name.h"
#include "gfx/direct_draw_driver.h"
#include "gfx/logger.h"

using namespace platform;

namespace {
constexpr double kPercentToFraction = 0.01;
}

void scaleGammaRamp(const GammaRamp& saved, std::int32_t percent, GammaRamp* scaled) {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    const auto factor = static_cast<std::uint32_t>(percent);
    // entry x percent as an unsigned 32-bit product, x 0.01 in double, truncated: for
    // 0..100 this is entry x percent / 100 rounded down (65535 at 90 % -> 58981).
    auto scale = [factor](std::uint16_t entry) {
        const std::uint32_t product = static_cast<std::uint32_t>(entry) * factor;
        return static_cast<std::uint16_t>(static_cast<std::uint32_t>(static_cast<double>(product) * kPercentToFraction));
    };
    for (int i = 0; i < 256; ++i) {
        scaled->red[i] = scale(saved.red[i]);
        scaled->green[i] = scale(saved.green[i]);
        scaled->blue[i] = scale(saved.blue[i]);
    }
}

void DirectDrawDriver::gamma(GammaKind kind, GammaOp op, std::int32_t percent) {
    if (kind != GammaKind::Ramp) return;
    if (gammaControl == nullptr) {
        if (primarySurface == nullptr) return;  // no display set up
        const HResult result = primarySurface->queryGammaControl(&gammaControl);
        logPrint(logFile, "init gamma control: %s", ddErrorLabel(result));
        if (result != DD_OK) gammaControl = nullptr;
    }
    if (gammaControl == nullptr) return;
    switch (op) {
    case GammaOp::Scale: {
        GammaRamp scaled;
        scaleGammaRamp(storedRamp, percent, &scaled);
        gammaControl->setGammaRamp(0, &scaled);
        break;
    }
    case GammaOp::Store: {
        const HResult result = gammaControl->getGammaRamp(0, &storedRamp);
        logPrint(logFile, "store gamma: %s", ddErrorLabel(result));
        break;
    }
    case GammaOp::Restore: gammaControl->setGammaRamp(0, &storedRamp); break;
    default: break;  // only obtains the control
    }
}
