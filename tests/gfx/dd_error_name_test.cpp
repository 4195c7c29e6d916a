// DirectDraw result names.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "gfx/dd_error_name.h"

// Code zero maps to DD_OK; the others come both from the 0x8876 range and from general 0x8000xxxx
// and 0x8007xxxx codes, so the lookup must not assume one range.
TEST(DdErrorName, KnownCodes) {
    struct Case {
        std::uint32_t code;
        const char* name;
    };
    const Case cases[] = {
        {0x00000000, "DD_OK"},
        {0x88760078, "DDERR_INVALIDMODE"},
        {0x887601C2, "DDERR_SURFACELOST"},
        {0x80004005, "DDERR_GENERIC"},
        {0x800401F0, "DDERR_NOTINITIALIZED"},
        {0x80070057, "DDERR_INVALIDPARAMS"},
        {0x8007000E, "DDERR_OUTOFMEMORY"},
        {0x80004001, "DDERR_UNSUPPORTED"},
        {0x88760005, "DDERR_ALREADYINITIALIZED"},
        {0x887602BB, "DDERR_DEVICEDOESNTOWNSURFACE"},
        {0x88760233, "DDERR_NODIRECTDRAWHW"},
    };
    // The streamed std::hex makes a failure report the code in hex, as the table writes it.
    for (const Case& c : cases) EXPECT_STREQ(ddErrorName(c.code), c.name) << std::hex << c.code;
}

// ddErrorName gives nullptr for a code absent from the table, and ddErrorLabel turns that into
// "unknown". 0x88760001 lies in the 0x8876 range yet is unlisted, and 1 is a nonzero code that is
// not a failure.
TEST(DdErrorName, UnknownCodesHaveNoNameButAPrintableLabel) {
    for (std::uint32_t code : {0x88760001u, 0x80004002u, 0xFFFFFFFFu, 1u}) {
        EXPECT_EQ(ddErrorName(code), nullptr) << std::hex << code;
        EXPECT_STREQ(ddErrorLabel(code), "unknown");
    }
    EXPECT_STREQ(ddErrorLabel(0x887601C2), "DDERR_SURFACELOST");
}

TEST(DdErrorName, TableHoldsOneHundredTwentyDistinctEntries) {
    std::set<std::uint32_t> codes;
    std::set<std::string> names;
    for (std::size_t i = 0; i < kDdErrorNameCount; ++i) {
        codes.insert(kDdErrorNames[i].code);
        names.insert(kDdErrorNames[i].name);
        // An entry passes if its top 16 bits are 0x8876 or its top 12 bits are 0x800; zero is the
        // one other code allowed.
        const bool facility = (kDdErrorNames[i].code & 0xFFFF0000u) == 0x88760000u;
        const bool general = (kDdErrorNames[i].code & 0xFFF00000u) == 0x80000000u;
        EXPECT_TRUE(facility || general || kDdErrorNames[i].code == 0) << kDdErrorNames[i].name;
    }
    EXPECT_EQ(kDdErrorNameCount, 120u);
    // Sets drop duplicates, so matching sizes prove that no code and no name appears twice.
    EXPECT_EQ(codes.size(), kDdErrorNameCount);
    EXPECT_EQ(names.size(), kDdErrorNameCount);
}
