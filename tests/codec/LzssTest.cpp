#include "codec/Lzss.h"

#include "codec/BitWriter.h"
#include "codec/MemoryStream.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quillmere {
namespace {

using testing::Bytes;

// Hand-made token streams for the decoder.
class Tokens {
public:
    Tokens& Literal(std::uint8_t b)
    {
        bits_.WriteBits(1, 1);
        bits_.WriteBits(b, 8);
        return *this;
    }
    Tokens& Copy(unsigned source, unsigned length)
    {
        bits_.WriteBits(0, 1);
        bits_.WriteBits(source, 13);
        bits_.WriteBits(length - 3, 4);
        return *this;
    }
    Bytes End()
    {
        bits_.WriteBits(0, 14);
        return bits_.Finish();
    }
    Bytes Unterminated() { return bits_.Finish(); }

private:
    BitWriter bits_;
};

Bytes Decode(const Bytes& stream)
{
    MemoryInputStream in(stream);
    VectorOutputStream out;
    LzssDecode(in, out);
    return out.bytes();
}

Bytes RoundTrip(const Bytes& data) { return Decode(LzssEncode(data)); }

TEST(LzssDecode, KnownTokenStreams)
{
    struct Case {
        const char* what;
        Bytes stream;
        Bytes expected;
    };
    const Case cases[] = {
        {"two zero bytes are the end marker", {0, 0}, {}},
        {"empty input", {}, {}},
        {"copy from never-written positions gives zeros", Tokens().Copy(100, 4).End(), {0, 0, 0, 0}},
        {"the first literal sits at position 1 and a copy rereads what it wrote",
         Tokens().Literal(0x61).Literal(0x62).Copy(1, 5).End(), {0x61, 0x62, 0x61, 0x62, 0x61, 0x62, 0x61}},
        {"shortest copy", Tokens().Literal(7).Copy(1, 3).End(), {7, 7, 7, 7}},
        {"longest copy", Tokens().Literal(9).Copy(1, 18).End(), Bytes(19, 9)},
        {"a stream cut short ends with what was decoded", Tokens().Literal(1).Literal(2).Unterminated(), {1, 2}},
    };
    for (const auto& c : cases) EXPECT_EQ(Decode(c.stream), c.expected) << c.what;
}

TEST(LzssDecode, WritePositionWrapsAndCopiesReadAcrossTheWrap)
{
    Tokens tokens;
    Bytes expected;
    for (unsigned i = 1; i <= 8191; ++i) {  // fills positions 1 to 8191
        tokens.Literal(static_cast<std::uint8_t>(i));
        expected.push_back(static_cast<std::uint8_t>(i));
    }
    tokens.Literal(0xAB);  // lands at position 0
    expected.push_back(0xAB);
    tokens.Copy(8190, 3);  // reads 8190, 8191, 0
    expected.push_back(static_cast<std::uint8_t>(8190));
    expected.push_back(static_cast<std::uint8_t>(8191));
    expected.push_back(0xAB);
    EXPECT_EQ(Decode(tokens.End()), expected);
}

TEST(LzssDecode, LeavesTheInputJustAfterTheLastByteUsed)
{
    // 1 + 8 + 14 = 23 bits: the end marker ends inside the third byte, whose
    // last bit is dropped; a second stream starts at the fourth byte.
    Bytes input = Tokens().Literal(0x41).End();
    ASSERT_EQ(input.size(), 3u);
    const Bytes second = Tokens().Literal(0x42).End();
    input.insert(input.end(), second.begin(), second.end());

    MemoryInputStream in(input);
    VectorOutputStream first, next;
    LzssDecode(in, first);
    EXPECT_EQ(in.tellg(), 3);
    EXPECT_TRUE(in.good());
    LzssDecode(in, next);
    EXPECT_EQ(first.bytes(), Bytes{0x41});
    EXPECT_EQ(next.bytes(), Bytes{0x42});
}

TEST(LzssDecode, EndOfDataIsLeftForTheCallerToSee)
{
    MemoryInputStream in(nullptr, 0);
    VectorOutputStream out;
    LzssDecode(in, out);
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(in.bad());
    EXPECT_TRUE(out.bytes().empty());
}

TEST(LzssDecode, DecodesFromAFileStream)
{
    testing::TempDir dir;
    const Bytes data = testing::TextBytes(300000);
    const auto path = dir.Write("stream.bin", LzssEncode(data));
    std::ifstream in(path, std::ios::binary);
    VectorOutputStream out;
    LzssDecode(in, out);
    EXPECT_EQ(out.bytes(), data);
}

TEST(LzssEncode, RoundTripsEveryKindOfInput)
{
    struct Case {
        const char* what;
        Bytes data;
    };
    Bytes pattern;
    for (int i = 0; i < 100000; ++i) pattern.push_back(static_cast<std::uint8_t>("abcdefg"[i % 7]));
    const Case cases[] = {
        {"empty", {}},
        {"one byte", {0x5A}},
        {"two bytes", {0, 0}},
        {"zeros across many wraps", Bytes(70000, 0)},
        {"a short pattern repeated, so copies start at every dictionary position", pattern},
        {"text", testing::TextBytes(50000, 7)},
        {"noise", testing::NoiseBytes(20000, 3)},
        {"noise then its own repeat", [] {
             Bytes b = testing::NoiseBytes(9000, 5);
             b.insert(b.end(), b.begin(), b.end());
             return b;
         }()},
    };
    for (const auto& c : cases) EXPECT_EQ(RoundTrip(c.data), c.data) << c.what;
}

TEST(LzssEncode, CompressesRepetitiveData)
{
    const Bytes text = testing::TextBytes(100000);
    EXPECT_LT(LzssEncode(text).size(), text.size() / 2);
    EXPECT_EQ(LzssEncode(Bytes{}), (Bytes{0, 0}));
}

}  // namespace
}  // namespace quillmere
