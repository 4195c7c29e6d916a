// A bounded read of a whole file (see read_file.h).
#include "music/read_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace music {

namespace {
// `what`: the reason of a failure, with the system's words for `code`.
ReadResult failed(std::string* error, const char* what, int code) {
    *error = std::string(what) + std::strerror(code);
    return ReadResult::kFailed;
}
}  // namespace

// Grows the buffer as the file comes in, up to one byte past the limit.
ReadResult readFileAtMost(const char* path, std::size_t maxBytes, std::vector<std::uint8_t>* bytes, std::string* error) {
    bytes->clear();
    error->clear();
    if (path == nullptr) {
        *error = "no file name";
        return ReadResult::kFailed;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return failed(error, "cannot read the file: ", errno);
    constexpr std::size_t kFirstRead = 64 * 1024;
    const std::size_t limit = maxBytes + 1;  // one byte more tells a file over the limit
    std::size_t size = 0;
    bool sized = false;
    ReadResult result = ReadResult::kRead;
    try {
        bytes->resize(std::min(kFirstRead, limit));
        for (;;) {
            size += std::fread(bytes->data() + size, 1, bytes->size() - size, file);
            if (std::ferror(file)) {
                result = failed(error, "cannot read the file: ", errno != 0 ? errno : EIO);
                break;
            }
            if (size > maxBytes) {
                result = ReadResult::kTooLarge;
                break;
            }
            if (std::feof(file)) break;
            std::size_t capacity = bytes->size();
            if (!sized) {
                // A size the file system knows is checked before the rest is read.
                // Devices and pipes report none (or 0) and are read until they pass the limit.
                sized = true;
                const long here = std::ftell(file);
                if (here >= 0 && std::fseek(file, 0, SEEK_END) == 0) {
                    const long end = std::ftell(file);
                    if (std::fseek(file, here, SEEK_SET) != 0) {
                        result = failed(error, "cannot read the file: ", errno);
                        break;
                    }
                    if (end > 0 && static_cast<std::uint64_t>(end) > maxBytes) {
                        result = ReadResult::kTooLarge;
                        break;
                    }
                    if (end > here) capacity = std::max(capacity, static_cast<std::size_t>(end) + 1);
                }
            }
            if (size == capacity) capacity = std::min(capacity * 2, limit);
            bytes->resize(capacity);
        }
    } catch (const std::bad_alloc&) {
        *error = "out of memory";
        result = ReadResult::kFailed;
    }
    std::fclose(file);
    if (result != ReadResult::kRead) {
        bytes->clear();
        bytes->shrink_to_fit();
        return result;
    }
    bytes->resize(size);
    bytes->shrink_to_fit();
    return result;
}

}  // namespace music
