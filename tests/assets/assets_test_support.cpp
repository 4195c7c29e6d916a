// Helpers shared by the asset tests.
#include "assets_test_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace assets_test {

void TempDirTest::SetUp() {
    // Saved before moving into the new folder, so TearDown can step back out of it before the
    // folder is removed.
    previous = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "miral-assets-XXXXXX").string();
    // mkdtemp fills in the trailing XXXXXX in place, which is why the pattern lives in a writable
    // std::string and its data() is passed; a null result means no folder was made, and the test
    // stops here.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    fs::current_path(pattern);
    // The canonical path, as the program will report it (the temporary folder may sit
    // behind a symbolic link).
    dir = fs::current_path();
}

void TempDirTest::TearDown() {
    fs::current_path(previous);
    std::error_code ignored;
    // Some tests leave the folder with owner read and exec only, so owner write is added back
    // before remove_all empties it; the error_code overloads keep TearDown from throwing when a
    // test already removed the folder.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir, ignored);
}

std::vector<std::string> TempDirTest::leftovers() const {
    std::vector<std::string> names;
    std::error_code error;
    // If the folder cannot be opened, for example because a test removed it, error is set and the
    // loop never runs, so the result is an empty list rather than an exception.
    for (const auto& entry : fs::directory_iterator(dir, error)) names.push_back(entry.path().filename().string());
    return names;
}

void TestModule::add(const std::string& name, std::vector<std::uint8_t> bytes) {
    names_.push_back(name);
    blobs_.push_back(std::move(bytes));
}

platform::InstanceHandle TestModule::handle() {
    // The table is rebuilt on every call and points into names_ and blobs_; a later add can move
    // those strings, so handle() has to be called again after the last add.
    table_.clear();
    for (std::size_t i = 0; i < names_.size(); ++i) {
        // An empty vector still needs a real address: a zero-size resource is found,
        // it just has no bytes.
        static const unsigned char kNothing[1] = {0};
        const unsigned char* begin = blobs_[i].empty() ? kNothing : blobs_[i].data();
        table_.push_back({names_[i].c_str(), begin, begin + blobs_[i].size()});
    }
    // An entry with a null name ends the table, the same end mark the loops over
    // kEmbeddedResources stop at.
    table_.push_back({nullptr, nullptr, nullptr});
    module_.resources = table_.data();
    // The handle is the address of module_, so it is usable only while this TestModule lives at
    // this address.
    return reinterpret_cast<platform::InstanceHandle>(&module_);
}

namespace {
// Writes only the low 16 bits of v, least significant byte first.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // Low half first, so 40 is written as 28 00 00 00.
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
}  // namespace

std::vector<std::uint8_t> makeBitmap(const BitmapLayout& layout) {
    std::vector<std::uint8_t> out;
    // The first field is the size of this header; the eleven fields written here add up to
    // 4+4+4+2+2+4+4+4+4+4+4 = 40 bytes.
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(layout.width));
    put32(out, static_cast<std::uint32_t>(layout.height));
    put16(out, layout.planes);
    put16(out, layout.bits);
    put32(out, layout.compression);
    put32(out, static_cast<std::uint32_t>(layout.rows.size()));
    put32(out, 2835);
    put32(out, 2835);
    put32(out, layout.coloursUsed);
    put32(out, 0);
    // The colour table and rows are appended as given and never checked against width, height or
    // coloursUsed, so tests can build short or inconsistent pictures.
    out.insert(out.end(), layout.colourTable.begin(), layout.colourTable.end());
    out.insert(out.end(), layout.rows.begin(), layout.rows.end());
    return out;
}

// If tmpfile fails, sink_ is null, logFile is set to null, and text() returns an empty string.
LogCapture::LogCapture() : sink_(std::tmpfile()), saved_(logFile) { logFile = sink_; }

LogCapture::~LogCapture() {
    // logFile is restored before the sink is closed, so it never refers to a closed stream.
    logFile = saved_;
    if (sink_ != nullptr) std::fclose(sink_);
}

std::string LogCapture::text() const {
    if (sink_ == nullptr) return {};
    std::fflush(sink_);
    std::string all;
    std::rewind(sink_);
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, sink_)) > 0) all.append(buffer, n);
    // Moves back to the end after reading, so log lines written later follow the captured text
    // instead of overwriting it.
    std::fseek(sink_, 0, SEEK_END);
    return all;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        const std::string name = fs::relative(entry.path(), folder, error).string();
        // is_symlink is checked first and looks at the link itself, so a link to a folder, a
        // device or a file is recorded as a link and is never followed or opened.
        if (entry.is_symlink(error)) {
            entries[name] = "link:" + fs::read_symlink(entry.path(), error).string();
        } else if (entry.is_directory(error)) {
            entries[name] = "folder";
        } else if (!entry.is_regular_file(error)) {
            entries[name] = "special";  // a pipe or a device: never opened
        } else {
            // Size and a checksum keep a failure message short.
            const std::string bytes = readFile(entry.path());
            std::uint32_t sum = 2166136261u;  // FNV-1a
            // 32-bit FNV-1a: each byte is XORed into the sum and then multiplied by the prime, and
            // unsigned arithmetic wraps modulo 2^32.
            for (unsigned char b : bytes) sum = (sum ^ b) * 16777619u;
            entries[name] = "file:" + std::to_string(bytes.size()) + " bytes, sum " + std::to_string(sum);
        }
    }
    return entries;
}

}  // namespace assets_test
