// The headless window system's own measures and switches (the Win32 semantics it
// shares with every backend are in platform_contract_test.cpp).
#include <gtest/gtest.h>

#include "platform/headless/headless_platform.h"

using namespace platform;

namespace {

std::int64_t plainProc(WindowHandle, std::uint32_t, std::uint64_t, std::int64_t) { return 0; }

WindowHandle makeWindow(HeadlessPlatform& platform, int width, int height) {
    WindowClass windowClass;
    windowClass.windowProc = plainProc;
    windowClass.className = "c";
    EXPECT_TRUE(platform.registerClass(&windowClass));
    return platform.createWindow(0, "c", "title", 0, CW_USEDEFAULT, CW_USEDEFAULT, width, height, nullptr, nullptr,
                                 nullptr, nullptr);
}

}  // namespace

// The caption takes the top of the frame: the client area is below it, as the windowed
// present's arithmetic expects.
TEST(HeadlessWindow, FrameAtTheDefaultPlaceAndClientAreaBelowTheCaption) {
    HeadlessPlatform platform;
    WindowHandle window = makeWindow(platform, 512, 401);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(platform.mainWindow(), window);
    const HeadlessWindowInfo info = platform.windowInfo(window);
    EXPECT_EQ(info.title, "title");
    EXPECT_EQ(info.x, 100);
    EXPECT_EQ(info.width, 512);
    EXPECT_FALSE(info.visible);
    EXPECT_FALSE(platform.showWindow(window, SW_SHOW));
    EXPECT_TRUE(platform.showWindow(window, SW_SHOW));  // it was visible already
    Rect client;
    ASSERT_TRUE(platform.getClientRect(window, &client));
    EXPECT_EQ(client.right, 512);
    EXPECT_EQ(client.bottom, 401 - platform.getSystemMetrics(SM_CYCAPTION));
    Point origin;
    ASSERT_TRUE(platform.clientToScreen(window, &origin));
    EXPECT_EQ(origin.x, 100);
    EXPECT_EQ(origin.y, 100 + platform.getSystemMetrics(SM_CYCAPTION));
    platform.moveWindow(window, 300, 200, 640, 480);
    origin = Point{};
    ASSERT_TRUE(platform.clientToScreen(window, &origin));
    EXPECT_EQ(origin.x, 300);
    ASSERT_TRUE(platform.getClientRect(window, &client));
    EXPECT_EQ(client.right, 640);
}

TEST(HeadlessWindow, NoDisplayMeansNoWindowAndNoDirectDraw) {
    HeadlessConfig config;
    config.noDisplay = true;
    HeadlessPlatform platform(config);
    EXPECT_EQ(makeWindow(platform, 10, 10), nullptr);
    char text[128];
    platform.formatMessage(platform.getLastError(), text, sizeof text);
    EXPECT_STREQ(text, "No display is available.");
    DirectDraw* directDraw = nullptr;
    EXPECT_EQ(platform.directDrawCreate(nullptr, &directDraw), DDERR_NODIRECTDRAWHW);
}

// The key state alone changes: no key message wakes the window thread (the demo thread
// must do that when it ends on Escape).
TEST(HeadlessWindow, EscapeChangesTheKeyStateOnly) {
    HeadlessPlatform platform;
    WindowHandle window = makeWindow(platform, 10, 10);
    platform.setEscapeDown(true);
    platform.setEscapeDown(false);
    platform.pressEscape();
    EXPECT_EQ(platform.getAsyncKeyState(VK_ESCAPE), 1);
    platform.postMessage(window, WM_APP, 0, 0);
    Message message;
    ASSERT_EQ(platform.getMessage(&message, nullptr, 0, 0), 1);
    EXPECT_EQ(message.message, WM_APP);
}
