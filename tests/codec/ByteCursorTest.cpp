/*
 * Checks a cursor that takes little-endian integers, raw bytes and zero-terminated strings from a
 * byte vector. A successful read moves the position on, so the calls must follow the layout of the
 * bytes. A failed one is expected to return false and leave both the position and the caller's
 * variable as they were.
 */
#include "codec/ByteCursor.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(ByteCursor, ReadsLittleEndianFieldsInOrder)
{
    const std::vector<std::uint8_t> bytes = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 'a', 'b', 0, 0xEE};
    ByteCursor cursor(bytes);
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::string text;
    ASSERT_TRUE(cursor.ReadU8(u8) && cursor.ReadU16(u16) && cursor.ReadU32(u32) && cursor.ReadCString(text));
    EXPECT_EQ(u8, 0x01);
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(u32, 0x12345678u);
    EXPECT_EQ(text, "ab");
    // The integers take 1 + 2 + 4 bytes and the text 3, as its terminating zero is consumed too:
    // 10 of 11.
    EXPECT_EQ(cursor.remaining(), 1u);
}

TEST(ByteCursor, ReadsPastTheEndFailAndConsumeNothing)
{
    const std::vector<std::uint8_t> three = {1, 2, 3};
    const std::vector<std::uint8_t> unterminated = {'a', 'b'};
    const std::vector<std::uint8_t> empty;
    // Non-zero start values show whether a failed read wrote to its output.
    std::uint32_t u32 = 7;
    std::string text = "kept";

    ByteCursor short32(three);
    EXPECT_FALSE(short32.ReadU32(u32));
    EXPECT_EQ(u32, 7u);
    EXPECT_EQ(short32.position(), 0u);

    ByteCursor shortBytes(three);
    std::uint8_t copied[4] = {9, 9, 9, 9};
    volatile std::size_t four = 4;  // not known to the compiler, as a field read from a file is not
    EXPECT_FALSE(shortBytes.ReadBytes(copied, four));
    EXPECT_EQ(copied[0], 9);
    EXPECT_EQ(shortBytes.position(), 0u);

    ByteCursor noZero(unterminated);
    EXPECT_FALSE(noZero.ReadCString(text));
    EXPECT_EQ(noZero.position(), 0u);

    // An empty vector has no storage behind it: nothing may be read from it.
    ByteCursor nothing(empty);
    EXPECT_FALSE(nothing.ReadCString(text));
    EXPECT_FALSE(nothing.ReadU32(u32));
    EXPECT_FALSE(nothing.Skip(1));
    EXPECT_TRUE(nothing.Skip(0));
    EXPECT_EQ(text, "kept");
}

}  // namespace
}  // namespace quillmere
