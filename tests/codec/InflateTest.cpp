#include "codec/Inflate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FromHex(const std::string& hex)
{
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}
std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Streams made by Python's zlib.compress: a fixed-code block with matches,
// a stored block, a dynamic-code block, and an empty input.
const char kFixed[] = "78dacb48cdc9c957c8402701680308b1";  // "hello hello hello hello"
const char kStored[] = "7801010c00f3ff73746f72656420626c6f636b1f8004bd";  // "stored block", level 0
const char kDynamic[] =
    "78da258f8111002008023792913cd0fd6708ac2ead17e5928a4b2f81d3b98c384e07af20f6c73257de0982081c18f638fc8e55796f649157b41dfdf7a0b599b9"
    "f140e0dcec9c652d3c5708eb2b43d5f51d3ba5a0768a8d57bae42fd40391ae47ac";  // 200 letters and separators
const char kEmpty[] = "78da030000000001";

TEST(Inflate, KnownStreams)
{
    Bytes out;
    Bytes in = FromHex(kFixed);
    ASSERT_EQ(InflateZlib(in.data(), in.size(), 1000, out), InflateResult::Ok);
    EXPECT_EQ(Text(out), "hello hello hello hello");
    in = FromHex(kStored);
    ASSERT_EQ(InflateZlib(in.data(), in.size(), 1000, out), InflateResult::Ok);
    EXPECT_EQ(Text(out), "stored block");
    in = FromHex(kDynamic);
    ASSERT_EQ((in[2] >> 1) & 3, 2) << "a dynamic block";
    ASSERT_EQ(InflateZlib(in.data(), in.size(), 1000, out), InflateResult::Ok);  // the trailer checks the bytes
    EXPECT_EQ(out.size(), 200u);
    EXPECT_EQ(Text(out).substr(0, 10), "bb.adaaaab");
    in = FromHex(kEmpty);
    ASSERT_EQ(InflateZlib(in.data(), in.size(), 0, out), InflateResult::Ok);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(Adler32(reinterpret_cast<const std::uint8_t*>("Wikipedia"), 9), 0x11E60398u);
}

TEST(Inflate, BadInput)
{
    struct Case {
        const char* what;
        Bytes in;
        std::size_t limit;
        InflateResult want;
    };
    Bytes fixed = FromHex(kFixed);
    Bytes badSum = fixed;
    badSum[badSum.size() - 1] ^= 1;
    Bytes badHeader = fixed;
    badHeader[1] ^= 1;
    Bytes dictionary = {0x78, 0xBB};  // FDICT set, check bits valid
    Bytes stored = FromHex(kStored);
    Bytes badComplement = stored;
    badComplement[5] ^= 1;
    Bytes reserved = {0x78, 0xDA, 0x07};  // last block, type 3
    Bytes dynamic = FromHex(kDynamic);
    const std::vector<Case> cases = {
        {"checksum", badSum, 1000, InflateResult::BadChecksum},
        {"header check bits", badHeader, 1000, InflateResult::BadHeader},
        {"preset dictionary", dictionary, 1000, InflateResult::BadHeader},
        {"one byte", Bytes{0x78}, 1000, InflateResult::Truncated},
        {"cut in the data", Bytes(fixed.begin(), fixed.begin() + 8), 1000, InflateResult::Truncated},
        {"cut in the trailer", Bytes(fixed.begin(), fixed.end() - 2), 1000, InflateResult::Truncated},
        {"cut dynamic block", Bytes(dynamic.begin(), dynamic.begin() + 30), 1000, InflateResult::Truncated},
        {"stored length complement", badComplement, 1000, InflateResult::BadBlock},
        {"reserved block type", reserved, 1000, InflateResult::BadBlock},
        {"more than the limit", fixed, 22, InflateResult::TooLong},
        {"stored, more than the limit", stored, 11, InflateResult::TooLong},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(InflateZlib(c.in.data(), c.in.size(), c.limit, out), c.want) << c.what;
    }
    // A match before the start of the output: fixed block, distance code 0 (1 back) as the first symbol.
    // Bits: BFINAL 1, BTYPE 01, then length code 257 (0000001, 7 bits), distance code 0 (00000).
    Bytes before = {0x78, 0xDA, 0x03, 0x02, 0x00};
    Bytes out;
    EXPECT_EQ(InflateZlib(before.data(), before.size(), 1000, out), InflateResult::BadDistance);
}

}  // namespace
}  // namespace quillmere
