// The headless window system: the Win32 semantics the program relies on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/headless/headless_platform.h"

using namespace platform;

namespace {

std::vector<std::uint32_t> seenMessages;
HeadlessPlatform* procPlatform = nullptr;

std::int64_t recordingProc(WindowHandle window, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    seenMessages.push_back(message);
    return procPlatform->defWindowProc(window, message, wParam, lParam);
}

class HeadlessWindow : public ::testing::Test {
protected:
    void SetUp() override {
        seenMessages.clear();
        procPlatform = &platform;
        windowClass.windowProc = recordingProc;
        windowClass.className = "test-class";
    }

    WindowHandle makeWindow() {
        EXPECT_TRUE(platform.registerClass(&windowClass));
        return platform.createWindow(0, "test-class", "title", 0, CW_USEDEFAULT, CW_USEDEFAULT, 512, 401, nullptr,
                                     nullptr, nullptr, nullptr);
    }

    HeadlessPlatform platform;
    WindowClass windowClass;
};

}  // namespace

TEST_F(HeadlessWindow, ClassRegistersOnceAndTheSecondFailureIsNamed) {
    ASSERT_TRUE(platform.registerClass(&windowClass));
    EXPECT_FALSE(platform.registerClass(&windowClass));
    char text[128];
    platform.formatMessage(platform.getLastError(), text, sizeof text);
    EXPECT_STREQ(text, "Class already exists.");
}

TEST_F(HeadlessWindow, CloseThroughDefaultHandlingDestroysAndSendsDestroy) {
    WindowHandle window = makeWindow();
    ASSERT_NE(window, nullptr);
    platform.showWindow(window, SW_SHOW);
    ASSERT_TRUE(platform.postMessage(window, WM_CLOSE, 0, 0));
    Message message;
    ASSERT_GT(platform.getMessage(&message, nullptr, 0, 0), 0);
    platform.dispatchMessage(&message);
    EXPECT_EQ(seenMessages, (std::vector<std::uint32_t>{WM_CLOSE, WM_DESTROY}));
    EXPECT_TRUE(platform.windowInfo(window).destroyed);
    EXPECT_FALSE(platform.postMessage(window, WM_CLOSE, 0, 0));
    EXPECT_FALSE(platform.destroyWindow(window));
}

TEST_F(HeadlessWindow, QuitComesAfterThePostedMessagesWithItsCode) {
    WindowHandle window = makeWindow();
    platform.postMessage(window, WM_APP, 1, 0);
    platform.postQuitMessage(7);
    platform.postMessage(window, WM_APP, 2, 0);
    Message message;
    ASSERT_EQ(platform.getMessage(&message, nullptr, 0, 0), 1);
    EXPECT_EQ(message.wParam, 1u);
    ASSERT_EQ(platform.getMessage(&message, nullptr, 0, 0), 1);
    EXPECT_EQ(message.wParam, 2u);
    ASSERT_EQ(platform.getMessage(&message, nullptr, 0, 0), 0);
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 7u);
}

TEST_F(HeadlessWindow, MessagePostedFromAnotherThreadWakesTheWaitingThread) {
    WindowHandle window = makeWindow();
    std::thread poster([&] { platform.postMessage(window, WM_CLOSE, 0, 0); });
    Message message;
    EXPECT_EQ(platform.getMessage(&message, nullptr, 0, 0), 1);
    EXPECT_EQ(message.message, WM_CLOSE);
    poster.join();
}

TEST_F(HeadlessWindow, WindowGeometryAndClientArea) {
    WindowHandle window = makeWindow();
    const HeadlessWindowInfo info = platform.windowInfo(window);
    EXPECT_EQ(info.title, "title");
    EXPECT_EQ(info.x, 100);
    EXPECT_EQ(info.width, 512);
    Rect client;
    ASSERT_TRUE(platform.getClientRect(window, &client));
    EXPECT_EQ(client.right, 512);
    EXPECT_EQ(client.bottom, 401 - platform.getSystemMetrics(SM_CYCAPTION));
    Point origin;
    ASSERT_TRUE(platform.clientToScreen(window, &origin));
    EXPECT_EQ(origin.x, 100);
    EXPECT_EQ(origin.y, 100 + platform.getSystemMetrics(SM_CYCAPTION));
}

TEST(HeadlessPlatformConfig, NoDisplayMeansNoWindowAndNoDirectDraw) {
    HeadlessConfig config;
    config.noDisplay = true;
    HeadlessPlatform platform(config);
    WindowClass windowClass;
    windowClass.windowProc = recordingProc;
    windowClass.className = "c";
    ASSERT_TRUE(platform.registerClass(&windowClass));
    EXPECT_EQ(platform.createWindow(0, "c", "t", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    char text[128];
    platform.formatMessage(platform.getLastError(), text, sizeof text);
    EXPECT_STREQ(text, "No display is available.");
    DirectDraw* directDraw = nullptr;
    EXPECT_EQ(platform.directDrawCreate(nullptr, &directDraw), DDERR_NODIRECTDRAWHW);
}

TEST(HeadlessPlatformKeys, EscapeReportsDownAndPressedSinceTheLastPoll) {
    HeadlessPlatform platform;
    EXPECT_EQ(platform.getAsyncKeyState(VK_ESCAPE), 0);
    platform.pressEscape();  // a tap between two polls
    EXPECT_EQ(platform.getAsyncKeyState(VK_ESCAPE), 1);
    EXPECT_EQ(platform.getAsyncKeyState(VK_ESCAPE), 0);
    platform.setEscapeDown(true);
    EXPECT_EQ(static_cast<std::uint16_t>(platform.getAsyncKeyState(VK_ESCAPE)), 0x8001);
    EXPECT_EQ(static_cast<std::uint16_t>(platform.getAsyncKeyState(VK_ESCAPE)), 0x8000);
    platform.setEscapeDown(false);
    EXPECT_EQ(platform.getAsyncKeyState(VK_ESCAPE), 0);
    EXPECT_EQ(platform.getAsyncKeyState('A'), 0);
}
