// A headless platform made current, with the log captured in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gfx/gfx_lib.h"
#include "gfx/logger.h"
#include "platform/headless/headless_platform.h"
#include "support/captured_log.h"

// This is the window procedure each GfxLib is built with. It forwards every message to the current
// platform's default handler, so a platform must be current before any window receives messages.
inline std::int64_t testWindowProc(platform::WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                                   std::int64_t lParam) {
    return platform::current().defWindowProc(window, message, wParam, lParam);
}

// The application's descriptor: 512 x 384 x 16, full screen exclusive or windowed.
inline InterfaceDescriptor appDescriptor(ScreenMode screenmode = ScreenMode::FullScreen) {
    InterfaceDescriptor d;
    d.graphicsInterface = GraphicsInterface::DirectDraw;
    d.width = 512;
    d.height = 384;
    d.bitdepth = 16;
    d.backbuffers = 2;
    d.screenmode = screenmode;
    return d;
}

class GfxTest : public ::testing::Test {
protected:
    // This makes a new headless platform current, hooks its presents and starts a fresh log
    // capture. A test that needs another config calls TearDown first and then start(config).
    void start(platform::HeadlessConfig config = {}) {
        platform = std::make_unique<platform::HeadlessPlatform>(config);
        platform::setCurrent(platform.get());
        // The hook copies each presented frame row by row, dropping the pitch - width pixels at
        // the end of every row. Pitch counts pixels because the arithmetic is on uint16 pointers:
        // with pitch 520 and width 512, 8 pixels are skipped per row.
        platform->setCaptureHook([this](const std::uint16_t* pixels, int width, int height, int pitch,
                                        const platform::GammaRamp& ramp) {
            shown.clear();
            for (int y = 0; y < height; ++y) shown.insert(shown.end(), pixels + y * pitch, pixels + y * pitch + width);
            shownRamp = ramp;
        });
        capturedLog = std::make_unique<CapturedLog>();
        // errorText is cleared so a test's checks of the report see only what its own init wrote.
        errorText[0] = '\0';
    }
    void SetUp() override { start(); }
    void TearDown() override {
        // lib is released first, while its platform is still current. The platform object itself
        // stays until the next start replaces it.
        lib.reset();
        capturedLog.reset();
        platform::setCurrent(nullptr);
    }
    // Everything logged so far.
    std::string log() const { return capturedLog->text(); }
    // The appended newline makes the match end exactly where a logged line ends.
    bool logged(const std::string& line) const { return log().find(line + "\n") != std::string::npos; }
    // A fresh GfxLib initialised with `d`; returns init's result.
    GfxInitResult initLib(InterfaceDescriptor* d) {
        // This replaces any earlier GfxLib, so each call starts from an uninitialised library.
        lib = std::make_unique<GfxLib>(testWindowProc);
        return lib->init(d);
    }

    std::unique_ptr<platform::HeadlessPlatform> platform;
    std::unique_ptr<GfxLib> lib;
    std::unique_ptr<CapturedLog> capturedLog;
    std::vector<std::uint16_t> shown;  // the last presented frame, packed
    platform::GammaRamp shownRamp{};
};
