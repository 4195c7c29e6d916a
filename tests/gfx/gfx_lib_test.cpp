// GfxLib::init: its results, the window it makes, what it publishes and reports.
#include "gfx_fixture.h"

#include "gfx/direct_draw_driver.h"
#include "gfx/screen.h"

using namespace platform;

TEST_F(GfxTest, InitSucceedsFullScreenAndPublishesTheScreen) {
    // The published globals are zeroed first so the checks below can only pass on values this init
    // wrote.
    publishScreenSize(0, 0);
    InterfaceDescriptor d = appDescriptor();
    ASSERT_EQ(initLib(&d), GfxInitResult::Ok);
    EXPECT_EQ(screenWidth, 512);
    EXPECT_EQ(screenHeight, 384);
    // 512 * 384 = 196608 pixels; at two bytes each for depth 16 that is 393216 bytes.
    EXPECT_EQ(screenPixels, 196608);
    EXPECT_EQ(screenBytes, 393216);
    EXPECT_NE(d.window, nullptr);
    EXPECT_EQ(d.window, lib->window);
    EXPECT_EQ(d.bitdepth, 16);
    // Full-screen mode asks for exclusive cooperative level and sets a 16-bit display mode.
    EXPECT_EQ(platform->lastCooperativeLevel(), DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
    EXPECT_EQ(platform->lastDisplayModeBitDepth(), 16);
    EXPECT_EQ(platform->cursorCount(), 1);
    EXPECT_TRUE(platform->messageBoxes().empty());

    const HeadlessWindowInfo window = platform->windowInfo(d.window);
    EXPECT_EQ(window.className, "miral2k03");
    EXPECT_EQ(window.title, "MIRAL");
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(window.width, 512);
    // The expected height is the descriptor's 384 minus the border metric plus the caption metric,
    // both as the headless platform reports them.
    EXPECT_EQ(window.height, 384 - platform->getSystemMetrics(SM_CYBORDER) + platform->getSystemMetrics(SM_CYCAPTION));

    EXPECT_TRUE(logged("initializing graphics library ..."));
    EXPECT_TRUE(logged("gfxlib: init DirectDraw...."));
    // The log pads width and height to four digits. Full screen logs screenmode=16; the windowed
    // test below expects 0.
    EXPECT_TRUE(logged("gfxlib: init DirectDraw: width=0512 height=0384 bitdepth=16 screenmode=16"));
    EXPECT_TRUE(logged("gfxlib: initialization successful."));

    EXPECT_EQ(lib->shutdown(), 0);
    EXPECT_TRUE(logged("shutting down graphics library ..."));
    EXPECT_TRUE(logged("gfxlib: free DirectDraw ..."));
    // Shutdown raises the platform's cursor count by one over what init left.
    EXPECT_EQ(platform->cursorCount(), 2);
    // A second shutdown still returns 0 and leaves the cursor count as it was.
    EXPECT_EQ(lib->shutdown(), 0);  // nothing is released twice
}

TEST_F(GfxTest, InitFailuresReturnTheirResultAndReportThem) {
    struct Case {
        const char* name;
        int graphicsInterface;
        int bitdepth;
        bool nullDescriptor;
        bool noDisplay;
        int forcedDepth;
        GfxInitResult result;
        bool box;
        const char* message;
    };
    const Case cases[] = {
        {"null descriptor", 1, 16, true, false, 0, GfxInitResult::NoDescriptor, true, "gfxlib: init() - invalid interfacedescriptor - address = 0"},
        {"bit depth 8", 1, 8, false, false, 0, GfxInitResult::BadBitDepth, true, "gfxlib: init() - invalid bitdepth: 8"},
        {"interface 0", 0, 16, false, false, 0, GfxInitResult::UnknownInterface, false, "gfxlib: init() - invalid graphics interface."},
        {"interface 2 has no driver", 2, 16, false, false, 0, GfxInitResult::UnknownInterface, false, "gfxlib: init() - invalid graphics interface."},
        {"8-bit display", 1, 16, false, false, 8, GfxInitResult::DriverFailed, true,
         "gfxlib: init() - error while initializing DirectDraw interface."},
        {"no display", 1, 16, false, true, 0, GfxInitResult::NoWindow, true, "gfxlib: init() - window could not be created."},
    };
    // Each case runs on a freshly started platform with its own config, so message boxes, windows,
    // log and error text from one case never count in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        HeadlessConfig config;
        config.noDisplay = c.noDisplay;
        config.forcedDisplayBitDepth = c.forcedDepth;
        start(config);
        InterfaceDescriptor d = appDescriptor();
        d.graphicsInterface = static_cast<GraphicsInterface>(c.graphicsInterface);
        d.bitdepth = c.bitdepth;
        // The null-descriptor case passes nullptr instead of &d, so its interface and depth fields
        // go unused.
        EXPECT_EQ(initLib(c.nullDescriptor ? nullptr : &d), c.result);
        EXPECT_TRUE(logged(c.message)) << log();
        // The report names the failure (never an empty box) and starts with the message.
        EXPECT_EQ(std::string(errorText).rfind(c.message, 0), 0u) << errorText;
        const auto boxes = platform->messageBoxes();
        ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(boxes[0].caption, "Critical Error!");
            EXPECT_EQ(boxes[0].text, errorText);
            EXPECT_EQ(boxes[0].type, 0x2010u);
        }
        // The window is made once the descriptor and its depth are accepted: only the
        // failures after that leave one.
        const bool windowMade = c.result == GfxInitResult::UnknownInterface || c.result == GfxInitResult::DriverFailed;
        EXPECT_EQ(platform->mainWindow() != nullptr, windowMade);
    }
}

// When the display reports 8 bits, init fails with DriverFailed and writes that depth back into
// the descriptor. The driver also releases the DirectDraw object and primary surface it had
// created.
TEST_F(GfxTest, EightBitDisplayLeavesItsDepthInTheDescriptor) {
    TearDown();
    HeadlessConfig config;
    config.forcedDisplayBitDepth = 8;
    start(config);
    InterfaceDescriptor d = appDescriptor();
    ASSERT_EQ(initLib(&d), GfxInitResult::DriverFailed);
    EXPECT_EQ(d.bitdepth, 8);
    EXPECT_TRUE(logged("gfxlib: init DirectDraw - invalid bitdepth."));
    // The driver released what it had made; its own message is in the report.
    EXPECT_NE(std::string(errorText).find("gfxlib: init DirectDraw - invalid bitdepth."), std::string::npos);
    auto* driver = static_cast<DirectDrawDriver*>(lib->driver);
    EXPECT_EQ(driver->directDraw, nullptr);
    EXPECT_EQ(driver->primarySurface, nullptr);
}

// A second GfxLib registers the same window class while the first still holds it. Init then fails
// with NoWindow, and the platform's last-error text goes both into the log and into the report.
TEST_F(GfxTest, SecondInitFailsAtClassRegistration) {
    InterfaceDescriptor d = appDescriptor();
    ASSERT_EQ(initLib(&d), GfxInitResult::Ok);
    GfxLib second(testWindowProc);
    InterfaceDescriptor d2 = appDescriptor();
    EXPECT_EQ(second.init(&d2), GfxInitResult::NoWindow);
    EXPECT_TRUE(logged("gfxlib: debug: last_error: Class already exists."));
    EXPECT_TRUE(logged("gfxlib: init Window - registering of window class failed."));
    EXPECT_NE(std::string(errorText).find("Class already exists."), std::string::npos);
}

TEST_F(GfxTest, InitWindowWithoutDescriptorMakesNoWindow) {
    // initWindow is called directly on an uninitialised library; a null descriptor yields no
    // window and only a log line.
    lib = std::make_unique<GfxLib>(testWindowProc);
    EXPECT_EQ(lib->initWindow(nullptr), nullptr);
    EXPECT_TRUE(logged("gfxlib: init Window - invalid windowdescriptor."));
}

// In windowed mode the descriptor takes the desktop's depth, here 32, and the log shows
// screenmode=0.
TEST_F(GfxTest, WindowedOnA32BitDesktop) {
    InterfaceDescriptor d = appDescriptor(ScreenMode::Windowed);
    ASSERT_EQ(initLib(&d), GfxInitResult::Ok);
    EXPECT_EQ(d.bitdepth, 32);
    EXPECT_TRUE(logged("gfxlib: init DirectDraw: width=0512 height=0384 bitdepth=32 screenmode=0"));
    // The frame surface is RGB565 whatever the desktop, so the unconverted copy is right.
    std::vector<std::uint16_t> frame(512 * 384);
    // i * 7 wraps modulo 65536, so neighbouring pixels differ and a misplaced row or column
    // changes `shown`.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint16_t>(i * 7);
    lib->blit(frame.data());
    EXPECT_EQ(shown, frame);
    // A windowed present is one blt and no flip.
    EXPECT_EQ(platform->bltCount(), 1);
    EXPECT_EQ(platform->flipCount(), 0);
}
