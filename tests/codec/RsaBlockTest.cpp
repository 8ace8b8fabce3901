/*
 * Takes 64-byte RSA blocks through the private exponent and back through the public one with two
 * key pairs, then checks on hand-built blocks which padding is accepted. Numbers come as 128 hex
 * digits and are held with the most significant byte first, so a small value sits in byte 63.
 * Unpadding reports the offset where the payload starts, and the tests compare that offset as well
 * as the verdict.
 */
#include "codec/RsaBlock.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

// th135's published key pair, and the test key of the version-1 fixture.
const char kTh135N[] =
    "C79A9E9BFBC20CB0C3E7AE274967628A78BBD12CB24DF487C70935F701F82EE5493B836B8426AA429AE1CCEE08A2151C42E748B19CCE7AD9401A4DD436375C89";
const char kTh135D[] =
    "347884F1644122ACE512E6491596C3E4BAD044B0873ECEE552812D5A7D7E0C756A967CE75FDF7A2186405B1043FD47DA7BA7A4AC8920A693911C635A838E0801";
const char kTestN[] =
    "D619D89E6AC24C55F55CD19BDD1621A3750C691C92139F48AC315FC2E30FCD95D008679B110A7FF7179B6083D29E26665D4AD06D30EE23C368790D1DA0EE69C1";
const char kTestD[] =
    "C333BD747211C4577AE5AD9655F49FA6D049086CAC2287CF526F91C7B60DEA7949C6E6F69F3557D4A828EBFF912F496B93ED20A2FF35AF35416240E098E20001";

TEST(RsaBlock, PrivateThenPublicGivesTheBlockBack)
{
    for (const auto& [n, d] : {std::pair{kTh135N, kTh135D}, std::pair{kTestN, kTestD}}) {
        RsaBlock modulus, exponent;
        ASSERT_TRUE(ParseRsaNumber(n, modulus));
        ASSERT_TRUE(ParseRsaNumber(d, exponent));
        const std::uint8_t payload[] = {0x2A, 0, 0, 0, 0xFF, 0xEE};
        const RsaBlock padded = PadRsaBlockFixed(payload, sizeof payload);
        RsaBlock signed_, back;
        // The private exponent is passed here and left out on the way back, where RsaApply uses
        // the public one by default.
        RsaApply(padded, modulus, signed_, &exponent);
        EXPECT_NE(signed_, padded);
        RsaApply(signed_, modulus, back);
        EXPECT_EQ(back, padded);
        std::size_t at = 0;
        ASSERT_TRUE(UnpadRsaBlock(back, at));
        EXPECT_EQ(at, 32u);
        EXPECT_EQ(back[32], 0x2A);
    }
    // Small numbers: 2^65537 mod 2^512 - 1... a known answer instead: 2^e mod 3 = 2.
    RsaBlock three{}, two{}, out;
    three[63] = 3;
    two[63] = 2;
    // 2 is -1 modulo 3, so every odd power of it is 2 again.
    RsaApply(two, three, out);
    EXPECT_EQ(out[63], 2);
}

TEST(RsaBlock, Padding)
{
    // A run of 29 fills bytes 2 to 30, which puts the separator at 31 and the payload at 32. A run
    // of 62 reaches the end of the block and leaves no room for a separator.
    const auto block = [](std::size_t ffRun, std::uint8_t first = 0, std::uint8_t type = 1, std::uint8_t separator = 0) {
        RsaBlock b{};
        b[0] = first;
        b[1] = type;
        for (std::size_t i = 0; i < ffRun; ++i) b[2 + i] = 0xFF;
        if (2 + ffRun < kRsaBlockSize) b[2 + ffRun] = separator;
        return b;
    };
    std::size_t at = 0;
    EXPECT_TRUE(UnpadRsaBlock(block(29), at));
    EXPECT_EQ(at, 32u);
    EXPECT_TRUE(UnpadRsaBlock(block(53), at)) << "variable layout, 9 payload bytes";
    EXPECT_EQ(at, 56u);
    EXPECT_TRUE(UnpadRsaBlock(block(8), at)) << "the shortest run accepted";
    EXPECT_FALSE(UnpadRsaBlock(block(7), at));
    EXPECT_FALSE(UnpadRsaBlock(block(29, 1), at));
    EXPECT_FALSE(UnpadRsaBlock(block(29, 0, 2), at));
    EXPECT_FALSE(UnpadRsaBlock(block(29, 0, 1, 7), at));
    EXPECT_FALSE(UnpadRsaBlock(block(62), at)) << "no separator";
    RsaBlock n;
    EXPECT_FALSE(ParseRsaNumber("C79A", n));
    // 128 digits is the right length, so here the refusal must come from the digits themselves.
    EXPECT_FALSE(ParseRsaNumber(std::string(128, 'G'), n));
}

}  // namespace
}  // namespace quillmere
