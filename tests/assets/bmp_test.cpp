// BMP loader and shade tables, on bitmaps built in code.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "assets/bmp.h"
#include "assets_test_support.h"

namespace {

using namespace assets_test;

// A colour table as stored (B, G, R, x), entry i = (R, G, B) = (i, 2i, 3i) mod 256,
// with junk in the reserved byte that the loader must clear.
std::vector<std::uint8_t> colourTable(int entries) {
    std::vector<std::uint8_t> table;
    for (int i = 0; i < entries; ++i) {
        // Stored order is B, G, R, and the casts wrap modulo 256, so for i = 100 the bytes are 44
        // (300 - 256), 200, 100 and 0xEE.
        table.push_back(static_cast<std::uint8_t>(3 * i));
        table.push_back(static_cast<std::uint8_t>(2 * i));
        table.push_back(static_cast<std::uint8_t>(i));
        table.push_back(0xEE);
    }
    return table;
}

// `count` rows of `bpl` bytes; every byte of stored row k is k + 1.
std::vector<std::uint8_t> numberedRows(int count, int bpl) {
    std::vector<std::uint8_t> rows;
    // For example, numberedRows(3, 4) gives 1 1 1 1 2 2 2 2 3 3 3 3.
    for (int k = 0; k < count; ++k) rows.insert(rows.end(), static_cast<std::size_t>(bpl), static_cast<std::uint8_t>(k + 1));
    return rows;
}

class Bmp : public TempDirTest {
protected:
    void TearDown() override {
        // TearDown also runs after a failed assertion, so the image is freed even when a test
        // stops early.
        freeBmp(&image);
        TempDirTest::TearDown();
    }
    // Embeds `layout` as "IDB_TEST" and loads it.
    int load(const BitmapLayout& layout) {
        module.add("IDB_TEST", makeBitmap(layout));
        // handle() is taken after the add, so its table includes IDB_TEST.
        return loadBmp("IDB_TEST", &image, module.handle());
    }
    TestModule module;
    BmpImage image;
};

TEST_F(Bmp, FontWidthPadsRowsTo312AndTwoColoursPrecedeTheRows) {
    BitmapLayout layout;
    layout.width = 310;
    layout.height = 3;
    layout.coloursUsed = 2;
    // With coloursUsed at 2, only these 8 table bytes come before the rows.
    layout.colourTable = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0};  // white, black
    layout.rows = numberedRows(3, 312);
    ASSERT_EQ(load(layout), 1);
    EXPECT_EQ(image.width, 310);
    EXPECT_EQ(image.bits, 8);
    // 310 one-byte pixels round up to the next multiple of 4, which is 312.
    EXPECT_EQ(image.bpl, 312);
    const std::uint8_t white[4] = {255, 255, 255, 0};
    const std::uint8_t black[4] = {0, 0, 0, 0};
    ASSERT_NE(image.palette, nullptr);
    EXPECT_EQ(std::memcmp(image.palette, white, 4), 0);
    EXPECT_EQ(std::memcmp(image.palette + 4, black, 4), 0);
    // Entries past the declared two stay black.
    for (int i = 8; i < kBmpPaletteBytes; ++i) EXPECT_EQ(image.palette[i], 0) << i;
    // The first stored row (byte value 1) begins right after the 8 table bytes and is
    // the bottom row of the picture.
    EXPECT_EQ(image.pixels[2 * 312], 1);
    // The third stored row is the top of a bottom-up picture, so it comes first in memory.
    EXPECT_EQ(image.pixels[0], 3);
}

TEST_F(Bmp, RowPaddingFollowsWidthAndBitCount) {
    struct Case {
        std::int32_t width;
        std::uint16_t bits;
        std::int32_t bpl;
    };
    // bpl is width times bits / 8, rounded up to a multiple of 4: 1 x 8 gives 1, then 4; 3 x 24
    // gives 9, then 12; 5 x 32 gives 20; 1 x 16 gives 2, then 4.
    const Case cases[] = {{310, 8, 312}, {256, 8, 256}, {512, 8, 512}, {1, 8, 4}, {3, 24, 12}, {5, 32, 20}, {1, 16, 4}};
    for (const Case& c : cases) {
        BitmapLayout layout;
        layout.width = c.width;
        layout.height = 1;
        layout.bits = c.bits;
        layout.rows = numberedRows(1, c.bpl);
        // At 8 bits a declared count of 0 means a full 256-entry table, so those cases carry one;
        // the other bit depths carry no table.
        layout.colourTable = c.bits == 8 ? colourTable(256) : std::vector<std::uint8_t>{};
        const std::vector<std::uint8_t> file = makeBitmap(layout);
        // decodeBmp works on the bytes directly, with no module and no file.
        ASSERT_EQ(decodeBmp("case", file.data(), file.size(), &image), 1);
        EXPECT_EQ(image.bpl, c.bpl) << c.width << " x " << c.bits;
        // Freed inside the loop, because the next case decodes into the same image.
        freeBmp(&image);
    }
}

TEST_F(Bmp, ZeroDeclaredColoursReadAFullTableAt8Bits) {
    BitmapLayout layout;
    layout.coloursUsed = 0;
    // 256 entries of 4 bytes make 1024 table bytes before the rows.
    layout.colourTable = colourTable(256);
    layout.rows = numberedRows(2, 4);
    ASSERT_EQ(load(layout), 1);
    ASSERT_NE(image.palette, nullptr);
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t want[4] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(2 * i),
                                      static_cast<std::uint8_t>(3 * i), 0};
        // The loader turns stored B, G, R, 0xEE into R, G, B, 0, so entry i reads (i, 2i, 3i, 0).
        EXPECT_EQ(std::memcmp(image.palette + 4 * i, want, 4), 0) << "entry " << i;
    }
    EXPECT_EQ(image.pixels[0], 2);  // rows start after all 1024 bytes
    // The picture is 2 rows high and bottom-up, so the second memory row holds stored row 1.
    EXPECT_EQ(image.pixels[4], 1);
}

TEST_F(Bmp, TrueColourHasNoPaletteAndRowsFollowTheHeader) {
    BitmapLayout layout;
    layout.width = 2;
    layout.height = 2;
    layout.bits = 24;
    // Two pixels of 3 bytes make 6 bytes, padded to 8 per row.
    layout.rows = numberedRows(2, 8);
    ASSERT_EQ(load(layout), 1);
    EXPECT_EQ(image.palette, nullptr);
    EXPECT_EQ(image.bits, 24);
    EXPECT_EQ(image.bpl, 8);
    EXPECT_EQ(image.pixels[0], 2);
    EXPECT_EQ(image.pixels[8], 1);
}

TEST_F(Bmp, HeightSignSelectsRowOrder) {
    struct Case {
        std::int32_t height;
        std::uint8_t firstRowInMemory;
        std::uint8_t lastRowInMemory;
    };
    // Stored rows hold 1, 2, 3: bottom-up files store the bottom row first.
    const Case cases[] = {{3, 3, 1}, {-3, 1, 3}};
    for (const Case& c : cases) {
        BitmapLayout layout;
        layout.height = c.height;
        layout.colourTable = colourTable(256);
        layout.rows = numberedRows(3, 4);
        const std::vector<std::uint8_t> file = makeBitmap(layout);
        ASSERT_EQ(decodeBmp("case", file.data(), file.size(), &image), 1);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.pixels[0], c.firstRowInMemory) << c.height;
        EXPECT_EQ(image.pixels[2 * 4], c.lastRowInMemory) << c.height;
        freeBmp(&image);
    }
}

TEST_F(Bmp, SuccessfulLoadLeavesNoFileBehind) {
    BitmapLayout layout;
    layout.colourTable = colourTable(256);
    layout.rows = numberedRows(2, 4);
    ASSERT_EQ(load(layout), 1);
    // loadBmp writes the resource to a file of the same name in the working folder (the unpack
    // failure tests below show this), so an empty folder here means that file was deleted.
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Bmp, UnusableHeadersAreRejected) {
    // This is -2^31, whose negation does not fit in an int32_t.
    constexpr std::int32_t kMostNegative = static_cast<std::int32_t>(0x80000000u);
    struct Case {
        const char* what;
        std::uint16_t planes;
        std::uint16_t bits;
        std::uint32_t compression;
        std::uint32_t coloursUsed;
        std::int32_t width;
        std::int32_t height;
    };
    // Each case spoils one or two fields of an otherwise valid 4 x 2 picture at 8 bits; the depths
    // tested for refusal are 4, 1, 64 and 65535.
    const Case cases[] = {
        {"two planes", 2, 8, 0, 0, 4, 2},
        {"run-length compressed", 1, 8, 1, 0, 4, 2},
        {"4 bits", 1, 4, 0, 16, 4, 2},
        {"1 bit", 1, 1, 0, 2, 4, 2},
        // The colour table holds 256 entries; 257 would be read past its end.
        {"257 colours", 1, 8, 0, 257, 4, 2},
        {"colour count all ones", 1, 8, 0, 0xFFFFFFFFu, 4, 2},
        {"negative width", 1, 8, 0, 0, -4, 2},
        {"width far too large", 1, 32, 0, 0, 0x7FFFFFFF, 2},
        {"height far too large", 1, 8, 0, 0, 4, 0x7FFFFFFF},
        {"most negative height", 1, 8, 0, 0, 4, kMostNegative},
        // Bytes per row times rows must not wrap: 2^33 x 2^31 is 2^64, which is 0 in
        // 64 bits, and a 1-byte buffer would then take the rows.
        {"2^30 wide at 64 bits, 2^31 rows top-down", 1, 64, 0, 0, 1 << 30, kMostNegative},
        {"2^30 wide at 64 bits, 2^31 - 1 rows", 1, 64, 0, 0, 1 << 30, 0x7FFFFFFF},
        {"widest row at the most bits", 1, 0xFFFF, 0, 0, 0x7FFFFFFF, 1},
        // Empty pictures: nothing to draw, and zero-byte rows would let any row count
        // through (2^31 of them, reported as a success).
        {"zero width", 1, 8, 0, 0, 0, 2},
        {"zero width, most negative height", 1, 8, 0, 0, 0, kMostNegative},
        {"zero width, largest height", 1, 8, 0, 0, 0, 0x7FFFFFFF},
        {"zero height", 1, 8, 0, 0, 4, 0},
        {"zero height, widest row", 1, 32, 0, 0, 0x7FFFFFFF, 0},
    };
    for (const Case& c : cases) {
        BitmapLayout layout;
        layout.planes = c.planes;
        layout.bits = c.bits;
        layout.compression = c.compression;
        layout.coloursUsed = c.coloursUsed;
        layout.width = c.width;
        layout.height = c.height;
        // Every case gets a full table and valid rows, so only the header fields can cause the
        // refusal.
        layout.colourTable = colourTable(256);
        layout.rows = numberedRows(2, 4);
        // A fresh module per case keeps IDB_BAD the only entry in its table.
        TestModule own;
        own.add("IDB_BAD", makeBitmap(layout));
        // -2 is the refusal result; even then the image must come back zeroed with no buffers
        // kept.
        EXPECT_EQ(loadBmp("IDB_BAD", &image, own.handle()), -2) << c.what;
        EXPECT_EQ(image.width, 0) << c.what;
        EXPECT_EQ(image.bpl, 0) << c.what;
        EXPECT_EQ(image.pixels, nullptr) << c.what;
        EXPECT_EQ(image.palette, nullptr) << c.what;
        // The unpacked file goes too: left behind, it would stop the next start.
        EXPECT_FALSE(fs::exists("IDB_BAD")) << c.what;
    }
}

TEST_F(Bmp, TruncatedFileLeavesTheRestZeroed) {
    BitmapLayout layout;
    layout.width = 4;
    layout.height = 3;
    layout.colourTable = colourTable(256);
    layout.rows = numberedRows(3, 4);
    const std::vector<std::uint8_t> whole = makeBitmap(layout);
    // The rows begin after the 40-byte header and 256 four-byte entries, at offset 1064; the whole
    // file is 1076 bytes.
    const std::size_t rowsAt = 40 + 1024;

    struct Case {
        const char* what;
        std::size_t keep;
        int result;
        int paletteEntriesRead;  // -1: no palette
        int bytesOfRows;
    };
    // For 40 + 42 bytes, entries 0 to 9 are whole and entry 10 gets only its B and G bytes, so its
    // R byte reads as 0; for rowsAt + 6, stored row 1 is whole and 2 bytes of row 2 arrive.
    const Case cases[] = {
        {"inside the header", 20, -2, -1, 0},
        {"inside the colour table", 40 + 4 * 10 + 2, 1, 10, 0},
        {"inside the second row", rowsAt + 4 + 2, 1, 256, 6},
        {"right after the header", 40, 1, 0, 0},
    };
    for (const Case& c : cases) {
        TestModule own;
        own.add("IDB_CUT", std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<long>(c.keep)));
        // A cut inside the header is refused; a cut anywhere later still loads, with zeros in
        // place of the missing bytes.
        ASSERT_EQ(loadBmp("IDB_CUT", &image, own.handle()), c.result) << c.what;
        // Whether the load succeeds or is refused, the unpacked file must be gone.
        EXPECT_FALSE(fs::exists("IDB_CUT")) << c.what;
        if (c.result != 1) continue;
        ASSERT_NE(image.palette, nullptr);
        // Entry 1 is (1, 2, 3) when read; anything the file did not deliver is zero.
        for (int i = 1; i < 256; ++i) {
            const bool read = i < c.paletteEntriesRead;
            EXPECT_EQ(image.palette[4 * i], read ? static_cast<std::uint8_t>(i) : 0) << c.what << " entry " << i;
        }
        // Stored rows (values 1, 2, 3) fill memory rows 2, 1, 0.
        std::vector<std::uint8_t> want(12, 0);
        // Byte b belongs to stored row b / 4 (value b / 4 + 1), column b % 4, and the picture is
        // bottom-up, so it goes to memory row 2 - b / 4; for b = 5 that puts 2 at want[5].
        for (int b = 0; b < c.bytesOfRows; ++b) want[static_cast<std::size_t>((2 - b / 4) * 4 + b % 4)] = static_cast<std::uint8_t>(b / 4 + 1);
        EXPECT_EQ(std::vector<std::uint8_t>(image.pixels, image.pixels + 12), want) << c.what;
        freeBmp(&image);
    }
}

TEST(ShadeTable, LevelsScaleThePaletteIntoRgb565) {
    struct Case {
        std::uint8_t r, g, b;
        int level;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {255, 255, 255, 31, 0xF7BE},  // 247 per channel: full brightness is never reached
        {255, 255, 255, 0, 0x0000},
        {255, 0, 0, 31, 0xF000},
        {0, 255, 0, 31, 0x07A0},
        {0, 0, 255, 31, 0x001E},
        {255, 255, 255, 16, 0x7BEF},  // 127: top bits 01111 / 011111 / 01111
        {7, 3, 7, 31, 0x0000},        // too dark to reach the lowest RGB565 step
    };
    for (const Case& c : cases) {
        std::uint8_t palette[kBmpPaletteBytes] = {};
        // The palette is read as R, G, B, x, and only entry 9 is set.
        palette[4 * 9 + 0] = c.r;
        palette[4 * 9 + 1] = c.g;
        palette[4 * 9 + 2] = c.b;
        BmpImage image;
        image.palette = palette;
        // 0xDEAD marks every entry, so any entry the builder skipped would show up.
        std::vector<std::uint16_t> table(kShadeTableSize, 0xDEAD);
        buildShadeTable(image, table.data());
        EXPECT_EQ(table[c.level * 256 + 9], c.expected) << int(c.r) << "," << int(c.g) << "," << int(c.b) << " level " << c.level;
    }
}

TEST(ShadeTable, LevelZeroIsAllBlackAndNullPaletteGivesBlack) {
    std::uint8_t palette[kBmpPaletteBytes];
    // Nonzero colours make sure the zeros in level 0 come from the level, not from the palette.
    for (int i = 0; i < kBmpPaletteBytes; ++i) palette[i] = static_cast<std::uint8_t>(255 - i);
    BmpImage image;
    image.palette = palette;
    std::vector<std::uint16_t> table(kShadeTableSize, 0xDEAD);
    buildShadeTable(image, table.data());
    // Level 0 is the first 256 entries of the table.
    for (int p = 0; p < 256; ++p) EXPECT_EQ(table[p], 0) << p;

    image.palette = nullptr;
    // The table still holds the first call's values, so the all-zero check below shows that a null
    // palette overwrites every entry.
    buildShadeTable(image, table.data());
    for (std::uint16_t entry : table) ASSERT_EQ(entry, 0);
}

// --- a bitmap that cannot be unpacked ends the process with status 1 and says why ---

class BmpUnpackFailure : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        BitmapLayout layout;
        layout.colourTable = colourTable(256);
        layout.rows = numberedRows(2, 4);
        // The resource is added once here, so each failure test only changes the folder.
        module.add("IDB_FONT1", makeBitmap(layout));
    }
    void loadFont() {
        BmpImage image;
        // The result is ignored: each of these tests checks only how the process ends and what it
        // prints.
        loadBmp("IDB_FONT1", &image, module.handle());
    }
    TestModule module;
};

TEST_F(BmpUnpackFailure, DirectoryInTheWayOfTheFile) {
    fs::create_directory("IDB_FONT1");
    // ^ and $ anchor the match, so stderr must be exactly this one line, with the folder and the
    // system's error text.
    const std::string expected = "^miral: cannot write IDB_FONT1 to " + dir.string() + ": Is a directory\n$";
    EXPECT_EXIT(loadFont(), ::testing::ExitedWithCode(1), expected);
}

TEST_F(BmpUnpackFailure, WorkingDirectoryRemoved) {
    // The folder is removed while the process is still inside it; the message then says "the
    // working directory" instead of a path.
    fs::remove(dir);
    EXPECT_EXIT(loadFont(), ::testing::ExitedWithCode(1),
                "^miral: cannot write IDB_FONT1 to the working directory: No such file or directory\n$");
}

TEST_F(BmpUnpackFailure, ReadOnlyWorkingDirectory) {
    // root ignores permission bits, so the write would succeed and nothing would exit.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
    // The owner can still list and enter the folder but not create files in it; TearDown adds
    // write permission back before removing it.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    const std::string expected = "^miral: cannot write IDB_FONT1 to " + dir.string() + ": Permission denied\n$";
    EXPECT_EXIT(loadFont(), ::testing::ExitedWithCode(1), expected);
}

TEST_F(BmpUnpackFailure, MissingResourceAndLogLine) {
    // The log goes beside the temporary folder, not inside it, so it survives the death-test child
    // and has to be removed by hand.
    const fs::path logPath = dir.string() + ".log";
    EXPECT_EXIT(
        {
            logFile = std::fopen(logPath.c_str(), "w");
            BmpImage image;
            loadBmp("IDB_NOWHERE", &image, module.handle());
        },
        ::testing::ExitedWithCode(1), "^miral: cannot write IDB_NOWHERE to .*: no such resource in the program\n$");
    const std::string log = readFile(logPath);
    fs::remove(logPath);
    // The exit path writes the unpacker's line, then the loader's line, then the logger's closing
    // line.
    EXPECT_EQ(log,
              "ressource-unpacker: could not find resource IDB_NOWHERE\n"
              "loader/bmp: cannot write IDB_NOWHERE to " + dir.string() + ": no such resource in the program\n"
              "shutting down logger unit ...\n");
}

}  // namespace
