// Fuzz target: the BMP decoder on arbitrary bytes, and the shade table built from what
// it returns. The whole picture the decoder reports must be memory it handed out, so a
// buffer smaller than the reported sizes shows up at once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "assets/bmp.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIRAL_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MIRAL_FUZZ_ASAN 1
#endif

#ifdef MIRAL_FUZZ_ASAN
extern "C" void* __asan_region_is_poisoned(void* begin, std::size_t size);
#endif

namespace {

// Stops when any byte of [bytes, bytes + count) is not readable. With AddressSanitizer
// the check looks at its shadow memory, which costs far less than touching every byte of
// a large picture (the fuzzer's coverage hooks would count each step); without it every
// byte is read.
void requireReadable(const std::uint8_t* bytes, std::size_t count) {
#ifdef MIRAL_FUZZ_ASAN
    // Reading the first bad byte makes the sanitizer report it with the whole story.
    if (void* bad = __asan_region_is_poisoned(const_cast<std::uint8_t*>(bytes), count)) {
        static_cast<void>(*static_cast<volatile std::uint8_t*>(bad));
        std::abort();
    }
#else
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
    if (sum == 0xFFFFFFFFu) std::abort();  // keeps the reads
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BmpImage image;
    if (decodeBmp("fuzz", data, size, &image) == 1) {
        const std::size_t rows = static_cast<std::size_t>(std::llabs(image.height));
        requireReadable(image.pixels, rows * static_cast<std::size_t>(image.bpl));
        static std::vector<std::uint16_t> table(kShadeTableSize);  // one for all inputs
        buildShadeTable(image, table.data());
    }
    freeBmp(&image);
    return 0;
}
