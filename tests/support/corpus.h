// The shared corpus of real modules (MIRAL_CORPUS_DIR/xm), kept beside the checkout and
// never in it. A developer's machine may not have it: tests that need it skip then. A CI
// run must have it (CI systems set the CI variable, and .ci/run sets it too): there its
// absence fails the tests instead of passing them unseen.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace corpus {

// The folder of the corpus's XM modules.
inline std::filesystem::path folder() { return std::filesystem::path(MIRAL_CORPUS_DIR) / "xm"; }

// Whether this run is a CI run (CI set to anything but "" or "false").
inline bool required() {
    const char* value = std::getenv("CI");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "false") != 0;
}

}  // namespace corpus

// In a test body: when `where` (a corpus file or folder) does not exist, skips the test,
// or fails it in a CI run.
#define SKIP_WITHOUT_CORPUS(where)                                                                         \
    do {                                                                                                   \
        const std::filesystem::path corpusPath_ = (where);                                                 \
        if (!std::filesystem::exists(corpusPath_)) {                                                       \
            if (corpus::required()) FAIL() << "the corpus is missing (CI is set): " << corpusPath_.string(); \
            GTEST_SKIP() << "no corpus at " << corpusPath_.string();                                       \
        }                                                                                                  \
    } while (false)
