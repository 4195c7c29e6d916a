// Test support for the show: a headless display with the graphics library set up, the
// start-up run once per test suite, a fresh run of the show for every test, and what the
// last present showed.
//
// Frame tests call the scenes' frame functions directly at chosen clock values on the
// test's own ShowRun, so a single frame at any time of the show can be examined without
// running the 158 seconds before it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/demo.h"
#include "app/entry.h"
#include "app/show.h"
#include "app/startup.h"
#include "gfx/gfx_lib.h"
#include "gfx/screen.h"
#include "music/music.h"
#include "platform/headless/headless_platform.h"

// RGB565 channels.
inline int red5(std::uint16_t c) { return c >> 11; }
inline int green6(std::uint16_t c) { return (c >> 5) & 63; }
inline int blue5(std::uint16_t c) { return c & 31; }
// A grey of the ramp, or a blend of such greys: red = blue, green twice red (or one more).
inline bool isGrey(std::uint16_t c) { return red5(c) == blue5(c) && (green6(c) >> 1) == red5(c); }

// What the display showed last: the frame and the gamma ramp in force.
struct Presented {
    std::vector<std::uint16_t> pixels;
    platform::GammaRamp ramp{};
    int count = 0;
};

class ShowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::HeadlessConfig config;
        config.virtualClock = true;
        config.waveOutFails = true;  // no tune: frames only
        headless = new platform::HeadlessPlatform(config);
        platform::setCurrent(headless);
        presented = new Presented;
        headless->setCaptureHook([](const std::uint16_t* pixels, int width, int height, int pitch,
                                    const platform::GammaRamp& ramp) {
            presented->pixels.resize(static_cast<std::size_t>(width) * height);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) presented->pixels[y * width + x] = pixels[y * pitch + x];
            }
            presented->ramp = ramp;
            ++presented->count;
        });
        library = new GfxLib(windowProc);
        // The display driver keeps a pointer to the descriptor: it lives with the suite.
        descriptor = new InterfaceDescriptor(demoDescriptor({}));
        ASSERT_EQ(library->init(descriptor), GfxInitResult::Ok);
        gfx = library;
        music = new Music;
        assets = demoStartup(*music).release();
        gfx->gamma(GammaKind::Ramp, GammaOp::Store, 0);  // store the display's own ramp once
    }

    static void TearDownTestSuite() {
        demoCleanup(*music);
        delete music;
        music = nullptr;
        delete assets;
        assets = nullptr;
        gfx = nullptr;
        library->shutdown();
        delete library;
        library = nullptr;
        delete descriptor;
        descriptor = nullptr;
        platform::setCurrent(nullptr);
        delete headless;
        headless = nullptr;
        delete presented;
        presented = nullptr;
    }

    // Every test starts from a fresh run of the show (its start values, a black frame, a
    // clear blur, its clock started) and the full ramp.
    ShowTest()
        : run(std::make_unique<show::ShowRun>()),
          frameBuffer(run->frame.data()),
          scene(run->scene),
          opening(run->opening),
          gridScene(run->grid),
          finale(run->finale) {}

    void SetUp() override {
        platform::setCurrent(headless);
        gfx = library;
        gfx->gamma(GammaKind::Ramp, GammaOp::Restore, 0);
        demoRunning = true;
        run->timer.init();
    }

    void TearDown() override { demoRunning = false; }

    // One frame of the run's current scene at clock t.
    void frameAt(double t) { show::runShowFrame(*assets, *run, *music, t); }

    // The 65536-scaled brightness the ramp in force gives to full white.
    static int rampTop() { return presented->ramp.red[255]; }

    static inline platform::HeadlessPlatform* headless = nullptr;
    static inline GfxLib* library = nullptr;
    static inline InterfaceDescriptor* descriptor = nullptr;
    static inline Presented* presented = nullptr;
    static inline Music* music = nullptr;  // silent: the platform has no wave device
    static inline const show::ShowAssets* assets = nullptr;

    std::unique_ptr<show::ShowRun> run;
    // The parts of the run the tests look at most.
    std::uint16_t* const frameBuffer;
    int& scene;
    show::OpeningState& opening;
    show::GridSceneState& gridScene;
    show::FinaleState& finale;
};
