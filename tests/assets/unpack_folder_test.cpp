// The show's own unpack folder: new for each start, under the temporary folder or else
// in the working directory, gone afterwards with whatever was left in it, and blind to
// the folders that killed shows left behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "assets/unpack_folder.h"
#include "assets_test_support.h"
#include "support/temporary_folder_setting.h"

namespace {

using namespace assets_test;

class UnpackFolder : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        fs::create_directory(dir / "temp");
        // What a show killed while loading leaves: its folder, one resource in it.
        fs::create_directory(dir / "temp" / "miral-stale1");
        writeFile(dir / "temp" / "miral-stale1" / "IDB_FONT1", "half a picture");
        fs::create_directory(dir / "work");
        writeFile(dir / "work" / "IDB_FONT1", "the user's own");
        fs::current_path(dir / "work");
    }
    void TearDown() override {
        leaveUnpackFolder();
        TempDirTest::TearDown();
    }
};

TEST_F(UnpackFolder, EachStartWorksInANewFolderThatGoesAfterwards) {
    const TemporaryFolderSetting temp((dir / "temp").string());
    const auto before = snapshot(dir);
    fs::path first;
    for (int start = 0; start < 2; ++start) {
        ASSERT_TRUE(enterUnpackFolder()) << start;
        const fs::path folder = fs::current_path();
        EXPECT_EQ(folder.parent_path(), dir / "temp") << start;
        EXPECT_EQ(folder.filename().string().rfind("miral-", 0), 0u) << folder;
        EXPECT_NE(folder, first);
        EXPECT_TRUE(fs::is_empty(folder)) << folder;
        first = folder;
        // A resource a failed load left in it goes with the folder.
        writeFile("IDB_FONT1", "ours");
        leaveUnpackFolder();
        EXPECT_EQ(fs::current_path(), dir / "work");
        EXPECT_FALSE(fs::exists(folder)) << folder;
        EXPECT_EQ(snapshot(dir), before) << start;
    }
}

TEST_F(UnpackFolder, UnusableTemporaryFolderFallsBackToTheWorkingDirectory) {
    writeFile(dir / "not-a-folder", "");
    const TemporaryFolderSetting temp((dir / "not-a-folder").string());
    const auto before = snapshot(dir);
    ASSERT_TRUE(enterUnpackFolder());
    EXPECT_EQ(fs::current_path().parent_path(), dir / "work");
    leaveUnpackFolder();
    EXPECT_EQ(fs::current_path(), dir / "work");
    EXPECT_EQ(snapshot(dir), before);
}

// The working directory removed while the show loaded: the folder still goes.
TEST_F(UnpackFolder, FolderGoesWhenTheWorkingDirectoryHasGone) {
    const TemporaryFolderSetting temp((dir / "temp").string());
    ASSERT_TRUE(enterUnpackFolder());
    const fs::path folder = fs::current_path();
    fs::remove_all(dir / "work");
    leaveUnpackFolder();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(fs::current_path(), dir / "temp");
}

TEST_F(UnpackFolder, NoFolderAnywhereEndsTheStartAndSaysWhy) {
    writeFile(dir / "not-a-folder", "");
    const TemporaryFolderSetting temp((dir / "not-a-folder").string());
    fs::remove_all(dir / "work");
    EXPECT_EXIT(
        {
            if (!enterUnpackFolder()) abandonStartup();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1),
        "^miral: cannot make a folder for the show's resources in the temporary folder \\([^)]+\\) or in the "
        "working directory \\(No such file or directory\\)\n$");
}

}  // namespace
