// close-window: posts WM_CLOSE to the show's window (class "miral2k03"), the message its
// close button sends. Exit status 0 when the window was found, 1 otherwise. A test
// helper for runs under Wine, where a window without a window manager has no button.
#include <windows.h>

#include <cstdio>

int main() {
    HWND window = FindWindowA("miral2k03", nullptr);
    if (window == nullptr) {
        std::fputs("close-window: no window of class miral2k03\n", stderr);
        return 1;
    }
    return PostMessageA(window, WM_CLOSE, 0, 0) != 0 ? 0 : 1;
}
