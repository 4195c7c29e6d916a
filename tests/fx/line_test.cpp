// Line drawing: n points from the start, end excluded, guarded by the linear index only.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "fx/line.h"
#include "gfx/screen.h"

namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 384;
constexpr std::uint16_t kInk = 0x1234;

// The pixels a line writes, as (x, y) pairs; the frame has a guard row after its end.
std::set<std::pair<int, int>> drawn(int x0, int y0, int x1, int y1) {
    publishScreenSize(kWidth, kHeight);
    std::vector<std::uint16_t> frame(kWidth * (kHeight + 1), 0);
    drawLine(frame.data(), x0, y0, x1, y1, kInk);
    std::set<std::pair<int, int>> points;
    for (int k = 0; k < kWidth * (kHeight + 1); ++k) {
        if (frame[k] == kInk) points.insert({k % kWidth, k / kWidth});
    }
    return points;
}

using Points = std::set<std::pair<int, int>>;

TEST(Line, WritesTheStartButNotTheEnd) {
    struct Case {
        int x0, y0, x1, y1;
        Points expected;
    };
    const Case cases[] = {
        {10, 10, 10, 10, {}},                                      // no length: nothing
        {10, 10, 13, 10, {{10, 10}, {11, 10}, {12, 10}}},          // horizontal
        {13, 10, 10, 10, {{13, 10}, {12, 10}, {11, 10}}},          // leftwards
        {5, 5, 5, 8, {{5, 5}, {5, 6}, {5, 7}}},                    // vertical
        {0, 0, 3, 3, {{1, 1}, {2, 2}}},                            // index 0 is never written
        {20, 20, 24, 22, {{20, 20}, {21, 21}, {22, 21}, {23, 22}}},  // y 20.5, 21, 21.5, 22
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x0 << ", " << c.y0 << ") -> (" << c.x1 << ", " << c.y1 << ")");
        EXPECT_EQ(drawn(c.x0, c.y0, c.x1, c.y1), c.expected);
    }
}

TEST(Line, PointsOffTheSidesWrapOntoTheNeighbouringRow) {
    // Right of the last column: x = 512, 513 land at the start of the next row.
    EXPECT_EQ(drawn(510, 5, 514, 5), (Points{{510, 5}, {511, 5}, {0, 6}, {1, 6}}));
    // Left of column 0: x = -1.5 truncates to -1 (the end of the row above); -0.5 and
    // 0.5 both truncate to 0, so column 0 is written twice.
    EXPECT_EQ(drawn(-2, 1, 2, 1), (Points{{511, 0}, {0, 1}, {1, 1}}));
}

TEST(Line, NothingOutsideTheFrameIsWritten) {
    // Below the last row and above the first: the guard row and the memory before the
    // frame stay untouched (the sanitizers watch the latter).
    EXPECT_EQ(drawn(100, 382, 100, 390), (Points{{100, 382}, {100, 383}}));
    EXPECT_EQ(drawn(7, -3, 7, 2), (Points{{7, 0}, {7, 1}}));
    EXPECT_TRUE(drawn(-40, -40, -10, -10).empty());
}

}  // namespace
