// The web platform: the show in a browser page, on WebAssembly with threads.
//
// The program runs off the browser's main thread: main() is a thread of its own (the
// window thread), the demo thread and the audio output thread are ordinary threads, so
// the program's thread design is the same as on the desktop. The page's JavaScript runs
// on the browser's main thread and meets the program only through the host calls
// declared at the end of this file (exported to JavaScript) and through shared memory.
//
// The window system, DirectDraw and the wave device are the emulations shared with the
// sdl and headless backends (EmulatedPlatform); the canvas is the one window.
//
// Display. The emulated DirectDraw hands every presented frame to present(), which
// converts it through the shared RGB565 conversion with the emulated gamma ramp into the
// canvas's RGBA, waits (at most kDisplayWaitLimit) until the page's animation frame has
// taken the frame before it, as a flip waits for the previous flip, and leaves it in the
// mailbox. The animation frame takes the newest frame and only puts it into a 512 x 384
// 2D canvas: the browser's main thread, which also composes the page, has no conversion
// to do. A hidden tab gets no animation frames: the show keeps its real-time clock and
// runs at the bounded wait's pace until the tab is shown again.
//
// Sound. An AudioWorklet on the page reads the one looping PCM ring straight from the
// shared wasm memory at 44100 Hz and counts the sample frames it has played; the wave
// device reports that count as the play position (see WebAudioBlock). Thread
// priorities are not changed: the sound does not depend on the program's threads' turn.
//
// Input. The page forwards Escape (down, up) and closing the tab; both become the
// window messages the program handles. A click or key that starts the show, and `f`
// for full screen, stay on the page.
//
// The still picture (?at=SECONDS): the clock is virtual, exactly as the offline
// renderer's: it stands at frame k * 44100000 / 60 ticks of a 44.1 MHz counter while
// frame k is drawn and moves one frame per presented frame, with no sound and no
// waiting. Frames before the first one at or after SECONDS are not shown; that one goes
// to the canvas and the window is closed, which ends the show.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace platform {

// What one show on the page asks for.
struct WebShowRequest {
    double stillAt = -1.0;       // >= 0: the still picture at this show time (virtual clock)
    std::uint32_t soundRate = 0; // the audio output's rate; 0: no sound
};

// The shared block the AudioWorklet reads and writes, as 32-bit words (Atomics on the
// page's side, lock-free atomics here). The program
// publishes a ring (address, size, loop flag) and bumps `generation`; the worklet
// starts that ring from its beginning, zeroes `framesPlayed`, then acknowledges the
// generation and counts every sample frame it plays.
struct WebAudioBlock {
    std::atomic<std::uint32_t> generation{0};    // program: bumped by write() and reset()
    std::atomic<std::uint32_t> ringAddress{0};   // program: the ring's address in wasm memory; 0 = silence
    std::atomic<std::uint32_t> ringBytes{0};     // program: whole stereo 16-bit frames
    std::atomic<std::uint32_t> looping{0};       // program: 1 = the ring plays for ever
    std::atomic<std::uint32_t> acknowledged{0};  // worklet: the generation `framesPlayed` belongs to
    std::atomic<std::uint32_t> framesPlayed{0};  // worklet: sample frames of this generation played
    std::atomic<std::uint32_t> finished{0};      // worklet: generation whose one-shot buffer has ended (not read)
    std::atomic<std::uint32_t> framesTotal{0};   // worklet: every ring frame played since the page loaded
};
static_assert(sizeof(WebAudioBlock) == 32, "the worklet reads the block as eight 32-bit words");

// Makes the platform for one show. Construct it on the window thread (main's thread).
std::unique_ptr<Platform> createWebPlatform(const WebShowRequest& request);

// Window thread: waits until the page asks for a show.
WebShowRequest waitForWebShowRequest();

// Window thread: the show has ended with `status` (0 ran, non-zero: could not start);
// `error` is what the page shows (null or empty: nothing).
void reportWebShowEnded(int status, const char* error);

}  // namespace platform

// Host calls, from the page's JavaScript on the browser's main thread.
extern "C" {
// Asks for a show; false while one is running. `stillAt` < 0: the real-time show.
int miral_web_start(double stillAt, int soundRate);
// 0 waiting for a start, 1 a show runs, 2 the show ended, 3 it could not start.
int miral_web_state();
// The last error's text ("" when none).
const char* miral_web_error();
// Escape went down (1) or up (0).
void miral_web_escape(int down);
// The tab is closing: the show ends.
void miral_web_close();
// The address of the WebAudioBlock in wasm memory.
std::uint32_t miral_web_audio_block();
// The newest frame as 512 x 384 RGBA bytes (its address, valid until the next call), or
// 0 when none is new.
std::uint32_t miral_web_take_frame();
}
