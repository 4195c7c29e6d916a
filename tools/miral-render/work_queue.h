// A bounded blocking queue between two threads of miral-render (the show's demo thread
// and the writer threads). push waits while the queue is full, pop while it is empty;
// close() ends the stream: pop then drains what is left and returns false at the end,
// and push returns false without waiting (a consumer that failed closes its queue so
// that the producer never blocks on it). Any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace render {

template <typename T>
class WorkQueue {
public:
    explicit WorkQueue(std::size_t capacity) : capacity_(capacity) {}

    // Adds `item`, waiting for room; false (item dropped) once the queue is closed.
    bool push(T item) {
        std::unique_lock lock(mutex_);
        notFull_.wait(lock, [this] { return closed_ || items_.size() < capacity_; });
        if (closed_) return false;
        items_.push_back(std::move(item));
        notEmpty_.notify_one();
        return true;
    }

    // Takes the oldest item, waiting for one; false when closed and empty.
    bool pop(T* item) {
        std::unique_lock lock(mutex_);
        notEmpty_.wait(lock, [this] { return closed_ || !items_.empty(); });
        if (items_.empty()) return false;
        *item = std::move(items_.front());
        items_.pop_front();
        notFull_.notify_one();
        return true;
    }

    // Ends the stream: nothing more is accepted, what is queued can still be taken.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        notEmpty_.notify_all();
        notFull_.notify_all();
    }

private:
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable notEmpty_;
    std::condition_variable notFull_;
    std::deque<T> items_;
    bool closed_ = false;
};

}  // namespace render
