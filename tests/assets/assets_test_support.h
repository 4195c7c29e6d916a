// Helpers shared by the asset tests: a fresh working directory per test, resource
// modules built in code, bitmaps built in code, and a captured log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "assets/resource_store.h"
#include "gfx/logger.h"

namespace assets_test {

namespace fs = std::filesystem;

// Runs each test in a fresh, empty working directory and restores the old one after,
// so nothing is ever written into the source or build tree.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Names of the files left in the working directory.
    std::vector<std::string> leftovers() const;

    fs::path previous;
    fs::path dir;
};

// A resource module of the test's own: name -> bytes.
class TestModule {
public:
    void add(const std::string& name, std::vector<std::uint8_t> bytes);
    platform::InstanceHandle handle();

private:
    std::vector<std::string> names_;
    std::vector<std::vector<std::uint8_t>> blobs_;
    std::vector<EmbeddedResource> table_;
    ResourceModule module_{nullptr};
};

// What a bitmap resource built in code looks like (no 14-byte file header).
struct BitmapLayout {
    std::int32_t width = 4;
    std::int32_t height = 2;
    std::uint16_t planes = 1;
    std::uint16_t bits = 8;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    std::vector<std::uint8_t> colourTable;  // as stored: B, G, R, x per entry
    std::vector<std::uint8_t> rows;         // as stored, padding included
};

std::vector<std::uint8_t> makeBitmap(const BitmapLayout& layout);

// Attaches a temporary log sink for the lifetime of the object.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::string text() const;

private:
    std::FILE* sink_;
    std::FILE* saved_;
};

std::string readFile(const fs::path& path);
void writeFile(const fs::path& path, const std::string& bytes);

// Everything under `folder`, by relative path: "file:" with size and checksum, "link:" and
// where it points, "folder", or "special" (a pipe, a device). Two equal snapshots mean
// nothing was touched.
std::map<std::string, std::string> snapshot(const fs::path& folder);

}  // namespace assets_test
