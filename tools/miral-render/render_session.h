// One render of the show: the show itself (runDemo) on the headless platform with a
// virtual clock, and the pictures, sound and video made of it.
//
// The clock moves only from the capture hook: each presented frame is captured, then
// the clock advances exactly one frame (1/fps), which moves the wave device and
// records the sound it played over that frame. The show therefore sees the same times
// on every run, and every run gives the same pictures and sound, however fast the
// machine. Stopping: when the last frame wanted has been presented (--to, or the last
// of --frames when nothing else needs the rest), or an output fails, the hook clears
// demoRunning; the show finishes that frame and shuts down as after Escape.
//
// Threads:
//   - the caller: runs the show's window thread (runDemo), then finishes the outputs;
//   - the show's demo thread: runs the capture hook (converts the presented frame
//     through its gamma ramp to what the screen shows, into a free slot, queues it,
//     advances the clock; a timing run converts and keeps nothing) and the sound hook;
//   - the picture thread: packs each queued frame to RGB bytes, writes the PNG files,
//     hands the picture to the video encoder;
//   - the video encoder's writer threads, and ffmpeg.
// The show keeps its state in process-wide objects: one render per process.
#pragma once

#include "render_options.h"

namespace render {

// Renders what `options` ask for; prints failures (one line each) and, unless quiet,
// progress and a summary on standard error. Returns the exit status.
int runRender(const Options& options);

}  // namespace render
