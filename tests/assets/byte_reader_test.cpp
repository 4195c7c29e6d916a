// The bounded reader: little-endian fields, short reads remembered, seeks kept inside.
#include <gtest/gtest.h>

#include "assets/byte_reader.h"

namespace {

TEST(ByteReader, ReadsLittleEndianFieldsInOrder) {
    const std::uint8_t data[] = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x80, 0x3F};
    ByteReader in(data, sizeof data);
    EXPECT_EQ(in.u8(), 0x01);
    EXPECT_EQ(in.u16(), 0x1234);
    EXPECT_EQ(in.u32(), 0x12345678u);
    EXPECT_EQ(in.f32(), 1.0f);
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_FALSE(in.takeShort());
}

TEST(ByteReader, AShortReadDeliversWhatThereIsAndIsRemembered) {
    const std::uint8_t data[] = {0xAA, 0xBB, 0xCC};
    ByteReader in(data, sizeof data);
    in.skip(1);
    EXPECT_EQ(in.u32(), 0xCCBBu);  // the missing bytes read as zero
    EXPECT_TRUE(in.takeShort());
    EXPECT_FALSE(in.takeShort());  // taking the mark clears it

    std::uint8_t out[4] = {1, 2, 3, 4};
    in.seek(2);
    EXPECT_EQ(in.read(out, sizeof out), 1u);
    EXPECT_EQ(out[0], 0xCC);
    EXPECT_EQ(out[1], 2);  // the rest of the destination is left alone
    EXPECT_TRUE(in.takeShort());
}

TEST(ByteReader, SeeksAndSkipsStopAtTheEnd) {
    const std::uint8_t data[] = {1, 2, 3, 4};
    ByteReader in(data, sizeof data);
    in.seek(~std::uint64_t{0});
    EXPECT_EQ(in.position(), 4u);
    EXPECT_FALSE(in.takeShort());  // a seek is not a read
    in.seek(1);
    in.skip(~std::size_t{0});
    EXPECT_EQ(in.position(), 4u);
    EXPECT_TRUE(in.takeShort());
}

TEST(ByteReader, NullDataHasNothingToRead) {
    ByteReader in(nullptr, 100);
    EXPECT_EQ(in.size(), 0u);
    EXPECT_EQ(in.u16(), 0);
    EXPECT_TRUE(in.takeShort());
}

}  // namespace
