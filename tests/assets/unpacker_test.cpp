// The unpacker writes a resource to a file of its own name; the cleaner deletes it.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

#include "assets/unpacker.h"
#include "assets_test_support.h"

namespace {

using namespace assets_test;

// These tests make and read resource files by bare names, and the hostile-folder test clears `dir`
// between cases, so those names land in `dir`.
class Unpack : public TempDirTest {};

// Copies each character as one byte, with no terminating zero; an empty text gives an empty
// vector, which is how the empty resources below are made.
std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(ResourceType, IdbAnywhereInTheNameMakesABitmap) {
    struct Case {
        const char* name;
        ResourceType type;
    };
    // Together the cases fix the rule: "IDB_" in capitals anywhere in the name makes a bitmap.
    // "IDB" without the underscore, or "idb_" in lower case, stays raw data.
    const Case cases[] = {
        {"IDB_FONT1", ResourceType::Bitmap},
        {"X_IDB_Y", ResourceType::Bitmap},
        {"LOGO_IDB_", ResourceType::Bitmap},
        {"IDR_MUSIC", ResourceType::RawData},
        {"idb_lower", ResourceType::RawData},
        {"IDB", ResourceType::RawData},
    };
    for (const Case& c : cases) EXPECT_EQ(resourceTypeOf(c.name), c.type) << c.name;
}

TEST_F(Unpack, WritesTheBytesUnderTheResourceName) {
    TestModule module;
    module.add("X_IDB_Y", bytes("bitmap bytes"));
    module.add("IDR_DATA", bytes("raw bytes"));
    ASSERT_TRUE(unpackResource(module.handle(), "X_IDB_Y"));
    ASSERT_TRUE(unpackResource(module.handle(), "IDR_DATA"));
    EXPECT_EQ(readFile("X_IDB_Y"), "bitmap bytes");
    EXPECT_EQ(readFile("IDR_DATA"), "raw bytes");
    // After two successful unpacks the failure reason reads as an empty string.
    EXPECT_STREQ(unpackFailureReason(), "");
}

TEST_F(Unpack, MissingOrEmptyResourceIsReportedAndWritesNothing) {
    struct Case {
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {"IDR_EMPTY", "ressource-unpacker: could not get the size of resource IDR_EMPTY\n"},
        {"IDB_EMPTY", "ressource-unpacker: could not get the size of resource IDB_EMPTY\n"},
        {"IDR_ABSENT", "ressource-unpacker: could not find resource IDR_ABSENT\n"},
        // Stored under a raw name, asked for with a bitmap name: a different key.
        {"IDB_DATA", "ressource-unpacker: could not find resource IDB_DATA\n"},
    };
    TestModule module;
    module.add("IDR_EMPTY", {});
    module.add("IDB_EMPTY", {});
    module.add("IDR_DATA", bytes("x"));
    // A fresh capture for each case makes the expected message the whole log of that one call.
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_FALSE(unpackResource(module.handle(), c.name)) << c.name;
        EXPECT_EQ(log.text(), c.message);
        EXPECT_STRNE(unpackFailureReason(), "");
    }
    // None of the four failed calls left a file behind.
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Unpack, FileThatCannotBeCreatedKeepsTheSystemReason) {
    // A directory of the resource's name stands where the file would go; this stops
    // root as well, unlike a read-only mode.
    fs::create_directory("IDR_DATA");
    TestModule module;
    module.add("IDR_DATA", bytes("x"));
    LogCapture log;
    EXPECT_FALSE(unpackResource(module.handle(), "IDR_DATA"));
    EXPECT_EQ(log.text(), "ressource-unpacker: could not create IDR_DATA\n");
    // Opening a directory for writing fails with EISDIR, and the unpacker reports the system's own
    // text for it.
    EXPECT_STREQ(unpackFailureReason(), std::strerror(EISDIR));
}

// Caps the size of the files this process writes, as a disk about to fill up would:
// a write past the cap fails (EFBIG) instead of raising SIGXFSZ.
class FileSizeCap {
public:
    // Only the soft limit is lowered, which needs no privilege. The saved pair is put back
    // unchanged on destruction.
    explicit FileSizeCap(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit capped = saved_;
        capped.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &capped);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    // Because the cap lives in an optional scoped to a single unpack call, the test's own later
    // file operations run uncapped.
    ~FileSizeCap() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// Whatever stands under the resource's name in the working folder stays exactly as it
// was, nothing is written through a link, and a write that fails leaves nothing behind.
TEST_F(Unpack, HostileWorkingFoldersAreLeftAsTheyWere) {
    struct Case {
        const char* what;
        void (*plant)();  // makes the working folder hostile
        bool capFileSize;
        int error;
        const char* logged;
    };
    // Every planted entry fails with EEXIST, including a link to nothing and a link to /dev/null.
    // This is the error an exclusive create gives for any existing name.
    const Case cases[] = {
        {"a user file of that name",
         [] { writeFile("IDR_DATA", "the user's own, longer than the resource"); }, false, EEXIST,
         "ressource-unpacker: could not create IDR_DATA\n"},
        {"a link to a user file elsewhere",
         [] {
             fs::create_directory("elsewhere");
             writeFile("elsewhere/precious", "the user's own");
             fs::create_symlink("elsewhere/precious", "IDR_DATA");
         },
         false, EEXIST, "ressource-unpacker: could not create IDR_DATA\n"},
        {"a link to where a file could be made",
         [] {
             fs::create_directory("elsewhere");
             fs::create_symlink("elsewhere/planted", "IDR_DATA");
         },
         false, EEXIST, "ressource-unpacker: could not create IDR_DATA\n"},
        {"a link to a device", [] { fs::create_symlink("/dev/null", "IDR_DATA"); }, false, EEXIST,
         "ressource-unpacker: could not create IDR_DATA\n"},
        {"a disk that fills up during the write", [] {}, true, EFBIG,
         "ressource-unpacker: could not write to IDR_DATA\n"},
    };
    TestModule module;
    // 64 KiB of the byte 7 is sixteen times the 4096-byte cap. The disk-full case therefore must
    // hit the cap partway through, and its snapshot proves the partial file was removed.
    module.add("IDR_DATA", std::vector<std::uint8_t>(64 * 1024, 7));
    for (const Case& c : cases) {
        c.plant();
        // The snapshot is taken after planting, so the comparison checks that the unpacker changed
        // nothing planted and added nothing of its own.
        const auto before = snapshot(dir);
        LogCapture log;
        {
            std::optional<FileSizeCap> cap;
            if (c.capFileSize) cap.emplace(4096);
            EXPECT_FALSE(unpackResource(module.handle(), "IDR_DATA")) << c.what;
        }
        EXPECT_EQ(snapshot(dir), before) << c.what;
        EXPECT_EQ(log.text(), c.logged) << c.what;
        EXPECT_STREQ(unpackFailureReason(), std::strerror(c.error)) << c.what;
        // Emptying `dir` frees the names "IDR_DATA" and "elsewhere" for the next case's plant.
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    }
}

TEST_F(Unpack, ProgramBitmapStartsWithTheInfoHeader) {
    // The star bitmap comes from the program's own resources, not from a test module.
    ASSERT_TRUE(unpackResource(programInstance(), "IDB_STAR"));
    const std::string file = readFile("IDB_STAR");
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(file.substr(0, 4), std::string("\x28\0\0\0", 4));  // 40, not "BM"
    // Deleting it must leave nothing in the folder.
    deleteUnpacked("IDB_STAR");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Unpack, ReadBackStopsAtTheLimit) {
    TestModule module;
    module.add("IDR_DATA", bytes("0123456789"));
    ASSERT_TRUE(unpackResource(module.handle(), "IDR_DATA"));
    struct Case {
        std::size_t limit;
        const char* expected;
    };
    // The limits are zero, below the size, exactly the size and above it. The read returns the
    // smaller of the limit and the file's ten bytes, so 1000 still gives all ten.
    const Case cases[] = {{0, ""}, {4, "0123"}, {10, "0123456789"}, {1000, "0123456789"}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> read(3, 0xEE);  // replaced, not appended to
        ASSERT_TRUE(readUnpacked("IDR_DATA", c.limit, &read)) << c.limit;
        EXPECT_EQ(std::string(read.begin(), read.end()), c.expected) << c.limit;
    }
    deleteUnpacked("IDR_DATA");
    std::vector<std::uint8_t> read(3, 0xEE);
    // Once the file is deleted the read fails, and the vector is still emptied rather than keeping
    // its three 0xEE bytes.
    EXPECT_FALSE(readUnpacked("IDR_DATA", 100, &read));
    EXPECT_TRUE(read.empty());
}

TEST_F(Unpack, CleanerDeletesAndLogsWhatItCannotDelete) {
    TestModule module;
    module.add("IDR_DATA", bytes("x"));
    ASSERT_TRUE(unpackResource(module.handle(), "IDR_DATA"));
    LogCapture log;
    deleteUnpacked("IDR_DATA");
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(log.text(), "");
    // The second delete has nothing to remove. It fails, and the failure is logged with the
    // resource name.
    deleteUnpacked("IDR_DATA");
    EXPECT_EQ(log.text(), "ressource-cleaner: could not delete IDR_DATA\n");
}

}  // namespace
