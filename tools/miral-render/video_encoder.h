// Video export through the ffmpeg program.
//
// ffmpeg runs as a child process and reads two pipes: the pictures as raw RGB24 frames
// on its standard input (pipe:0) and the sound as raw 16-bit stereo PCM at 44100 Hz on
// file descriptor 3 (pipe:3). Both start at time 0 of the span, so they stay in sync by
// construction. Each pipe has a writer thread fed through a queue, so that the show
// never waits on one stream while ffmpeg waits on the other: ffmpeg probes its inputs
// one after the other at the start (wanting a few thousand samples of sound before it
// takes a second picture) and then reads them in timestamp order. The picture queue is
// short (a few frames in flight), the sound queue is not bounded (a whole show is 28 MB).
// ffmpeg's messages are collected; the last of them explains a failure.
//
// Threads: start, finish and abort on one thread (the main thread); pushPicture and
// pushSound on the thread that produces them (one each); the writers on their own.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "work_queue.h"

namespace render {

struct VideoSettings {
    std::string program;  // the ffmpeg executable
    std::string output;   // the file ffmpeg writes; its extension chooses the container
    std::string shownName;  // what messages call it (the final name, not the temporary)
    int width = 0;        // the pictures pushed, before scaling
    int height = 0;
    int fps = 0;
    int scale = 1;        // nearest-neighbour enlargement
};

// The executable `name` found along PATH, or "" when there is none.
std::string findProgram(const std::string& name);

class VideoEncoder {
public:
    VideoEncoder() = default;
    ~VideoEncoder();  // aborts an encoder still running
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Starts ffmpeg and the writer threads. False with the reason in `error`.
    bool start(const VideoSettings& settings, std::string* error);

    // Queues one picture (packed RGB24, width x height), enlarged on the way; waits
    // while the queue is full. False once the encoder has failed (the picture is dropped).
    bool pushPicture(const std::uint8_t* rgb);

    // Queues sound bytes (16-bit stereo PCM). False once the encoder has failed.
    bool pushSound(const std::uint8_t* bytes, std::size_t count);

    // True once a pipe broke (ffmpeg ended early); finish then says why.
    bool failed() const { return failed_.load(); }

    // Ends both streams and waits for ffmpeg. False with the reason in `error`.
    bool finish(std::string* error);

    // Stops ffmpeg at once (its file is to be thrown away) and waits for it and the threads.
    void abort();

private:
    // Writes the queued buffers to `fd`, then closes it.
    void writerMain(WorkQueue<std::vector<std::uint8_t>>* queue, int fd, bool recycle);
    // Collects ffmpeg's standard error.
    void readerMain(int fd);
    // Joins the threads and reaps ffmpeg; returns its wait status.
    int reap();
    void markFailed();

    VideoSettings settings_;
    pid_t child_ = -1;
    bool running_ = false;
    std::atomic<bool> failed_{false};
    std::unique_ptr<WorkQueue<std::vector<std::uint8_t>>> pictures_;
    std::unique_ptr<WorkQueue<std::vector<std::uint8_t>>> freePictures_;
    std::unique_ptr<WorkQueue<std::vector<std::uint8_t>>> sound_;
    std::thread pictureWriter_;
    std::thread soundWriter_;
    std::thread messageReader_;
    std::mutex messagesMutex_;
    std::string messages_;  // the tail of ffmpeg's standard error
};

}  // namespace render
