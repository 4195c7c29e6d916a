// Reference files under tests/golden: text a test produced once, checked line by line
// on every later run, so that one changed pixel or sample fails at once.
//
// The references change only on purpose: with MIRAL_REGENERATE_GOLDEN=1 in the
// environment (what `./run.sh golden` sets) a test writes what it produced instead of
// checking it. A test never writes one on its own, not even a missing one: that is a
// failure which says how to create it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace golden {

// Names a reference line for a failure message ("tick 37, channel 2"); empty: none.
using LineDescriber = std::function<std::string(const std::string& line)>;

// Whether this run writes the references instead of checking them.
inline bool regenerating() {
    const char* value = std::getenv("MIRAL_REGENERATE_GOLDEN");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// The reference file `name` (relative to tests/golden) in the source tree. Tests run in
// a private working folder, so the path is absolute.
inline std::filesystem::path referencePath(const std::string& name) {
    return std::filesystem::path(MIRAL_SOURCE_DIR) / "tests" / "golden" / name;
}

// The lines of `text`, without their line ends.
inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Checks `actual` against the reference `name`, or writes it there when regenerating.
// A difference names the first line that differs (through `describe` when given) with
// the reference's line and the new one.
inline ::testing::AssertionResult matchesReference(const std::string& name, const std::string& actual,
                                                   const LineDescriber& describe = nullptr) {
    const std::filesystem::path path = referencePath(name);
    const std::string shown = "tests/golden/" + name;
    if (regenerating()) {
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << actual;
        out.close();
        if (!out) return ::testing::AssertionFailure() << "cannot write " << path.string();
        std::printf("[golden] wrote %s\n", shown.c_str());
        return ::testing::AssertionSuccess();
    }

    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return ::testing::AssertionFailure()
               << shown << " is missing; create it on purpose with ./run.sh golden (or MIRAL_REGENERATE_GOLDEN=1)";
    }
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (expected == actual) return ::testing::AssertionSuccess();

    const std::vector<std::string> want = splitLines(expected);
    const std::vector<std::string> got = splitLines(actual);
    std::size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
    auto failure = ::testing::AssertionFailure();
    failure << shown << " differs at line " << (i + 1);
    const std::string& named = i < want.size() ? want[i] : i < got.size() ? got[i] : std::string();
    if (describe && !named.empty()) {
        const std::string where = describe(named);
        if (!where.empty()) failure << " (" << where << ")";
    }
    failure << ":\n  reference: " << (i < want.size() ? want[i] : "(end of file)")
            << "\n  now:       " << (i < got.size() ? got[i] : "(end of output)");
    if (want.size() == got.size() && i == want.size()) failure << "\n  (the line ends differ)";
    return failure;
}

}  // namespace golden
