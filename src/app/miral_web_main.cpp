// miral in a browser page (WebAssembly). main() runs on a thread of its own, off the
// browser's main thread, and is the window thread: it waits until the page asks for a
// show, runs it on a fresh web platform, tells the page how it ended and waits for the
// next request ("play it again"). It never returns, so the page keeps its runtime.
#include <memory>

#include "app/entry.h"
#include "gfx/logger.h"
#include "platform/web/web_platform.h"

int main() {
    for (;;) {
        const platform::WebShowRequest request = platform::waitForWebShowRequest();
        std::unique_ptr<platform::Platform> web = platform::createWebPlatform(request);
        const int status = runDemo(*web, DemoOptions{});
        platform::setCurrent(nullptr);
        platform::reportWebShowEnded(status, status != 0 ? errorText : nullptr);
        web.reset();
    }
}
