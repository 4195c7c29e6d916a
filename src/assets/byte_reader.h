// A bounded little-endian reader over bytes in memory: the one way the program parses
// bytes it did not write itself (XM modules, BMP pictures, the point cloud).
//
// Every read stops at the end of the data. A read that the data cannot satisfy in full
// delivers what there is, leaves the rest of the destination as it was (the integer
// reads give 0 for the missing bytes) and is remembered, so a parser can check once
// after a group of fields instead of after every field. Seeks beyond the end stop at
// the end. Any thread; a reader is not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(data != nullptr ? size : 0) {}

    std::size_t size() const { return size_; }
    std::size_t position() const { return position_; }
    std::size_t remaining() const { return size_ - position_; }
    // The bytes from the current position on (remaining() of them).
    const std::uint8_t* here() const { return data_ + position_; }

    // Copies up to `count` bytes into `destination` and returns how many it copied.
    std::size_t read(void* destination, std::size_t count) {
        const std::size_t n = count < remaining() ? count : remaining();
        if (n > 0) std::memcpy(destination, data_ + position_, n);
        position_ += n;
        if (n < count) short_ = true;
        return n;
    }
    // True when all `count` bytes were there.
    bool bytes(void* destination, std::size_t count) { return read(destination, count) == count; }

    std::uint8_t u8() {
        std::uint8_t b[1] = {0};
        read(b, 1);
        return b[0];
    }
    std::uint16_t u16() {
        std::uint8_t b[2] = {0, 0};
        read(b, 2);
        return static_cast<std::uint16_t>(b[0] | b[1] << 8);
    }
    std::uint32_t u32() {
        std::uint8_t b[4] = {0, 0, 0, 0};
        read(b, 4);
        return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
    }
    std::int32_t s32() { return static_cast<std::int32_t>(u32()); }
    // An IEEE single-precision number stored little-endian.
    float f32() {
        const std::uint32_t bits = u32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // Moves forward `count` bytes, at most to the end (which counts as a short read).
    void skip(std::size_t count) {
        if (count > remaining()) {
            short_ = true;
            count = remaining();
        }
        position_ += count;
    }
    // Moves to an absolute offset; offsets beyond the data stop at its end.
    void seek(std::uint64_t offset) { position_ = offset < size_ ? static_cast<std::size_t>(offset) : size_; }

    // True when a read since the last call came short; clears the mark.
    bool takeShort() {
        const bool was = short_;
        short_ = false;
        return was;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    bool short_ = false;
};
