/*
 * Checks that bits come out of a byte stream most significant first, and that bytes are fetched
 * only as they are needed. The tests lay a BitReader over an in-memory stream, or over a buffer
 * that throws, and compare its results with values worked out by hand. Reader and stream share the
 * stream's position and state flags, so an end or error shows in the stream while the reader just
 * returns zero bits.
 */
#include "codec/BitReader.h"

#include "codec/MemoryStream.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillmere {
namespace {

TEST(BitReader, ReadsMostSignificantBitFirstAcrossBytes)
{
    const std::vector<std::uint8_t> bytes = {0xA5, 0x3C, 0xFF, 0x01, 0x80};
    MemoryInputStream in(bytes);
    BitReader bits(in);
    EXPECT_EQ(bits.ReadBit(), 1u);
    EXPECT_EQ(bits.ReadBits(3), 0b010u);
    EXPECT_EQ(bits.ReadBits(8), 0x53u);  // 0101 from 0xA5, then 0011 from 0x3C
    // The last four bits of 0x3C (1100), followed by all of 0xFF and 0x01.
    EXPECT_EQ(bits.ReadBits(20), 0xCFF01u);
    EXPECT_EQ(bits.ReadBits(8), 0x80u);
}

TEST(BitReader, ReadsThirtyTwoBitsUnaligned)
{
    const std::vector<std::uint8_t> bytes = {0x0F, 0xED, 0xCB, 0xA9, 0x87};
    MemoryInputStream in(bytes);
    BitReader bits(in);
    bits.ReadBits(4);
    // Four bits of 0x0F, three whole bytes and the top half of 0x87: the 32 bits span five bytes.
    EXPECT_EQ(bits.ReadBits(32), 0xFEDCBA98u);
}

TEST(BitReader, FetchesABytesOnlyWhenItsFirstBitIsWanted)
{
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4};
    MemoryInputStream in(bytes);
    {
        BitReader bits(in);
        bits.ReadBits(8);
        EXPECT_EQ(in.tellg(), 1);
        bits.ReadBit();
        EXPECT_EQ(in.tellg(), 2);
    }
    // A new reader starts with the next whole byte; the rest of byte 2 is dropped.
    BitReader next(in);
    EXPECT_EQ(next.ReadBits(8), 3u);
}

TEST(BitReader, MissingBytesReadAsZeroAndLeaveTheStreamAtItsEnd)
{
    const std::vector<std::uint8_t> bytes = {0xFF};
    MemoryInputStream in(bytes);
    BitReader bits(in);
    EXPECT_EQ(bits.ReadBits(16), 0xFF00u);
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(in.bad());
    EXPECT_EQ(bits.ReadBits(32), 0u);
}

TEST(BitReader, AFailedStreamReadsAsZeros)
{
    const std::vector<std::uint8_t> bytes = {0xFF, 0xFF};
    MemoryInputStream in(bytes);
    // The bytes are 0xFF, so a zero result shows that they were not used.
    in.setstate(std::ios::failbit);
    BitReader bits(in);
    EXPECT_EQ(bits.ReadBits(8), 0u);
}

// A buffer whose every read throws, as a failing device would.
struct ThrowingBuffer : std::streambuf {
    int_type underflow() override { throw std::runtime_error("device error"); }
};

TEST(BitReader, AnErrorInTheStreamBufferBecomesTheBadState)
{
    ThrowingBuffer buffer;
    std::istream in(&buffer);
    BitReader bits(in);
    EXPECT_EQ(bits.ReadBits(8), 0u);
    EXPECT_TRUE(in.bad());
}

}  // namespace
}  // namespace quillmere
