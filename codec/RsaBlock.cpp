/*
 * Converts 64-byte blocks to big integers and back around a modular power. RsaApply neither adds
 * nor checks padding: PadRsaBlockFixed builds a padded block beforehand, and UnpadRsaBlock tells
 * whether a block is padded and where its payload starts.
 */
#include "codec/RsaBlock.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <algorithm>

namespace quillmere {
namespace {

using boost::multiprecision::cpp_int;

cpp_int FromBytes(const RsaBlock& bytes)
{
    cpp_int value;
    for (const std::uint8_t b : bytes) value = value << 8 | b;
    return value;
}

void ToBytes(cpp_int value, RsaBlock& bytes)
{
    // Filling from the last byte leaves leading zeros in front of a short value, so the width
    // stays 64.
    for (std::size_t i = kRsaBlockSize; i-- > 0;) {
        bytes[i] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

}  // namespace

bool ParseRsaNumber(const std::string& hex, RsaBlock& number)
{
    if (hex.size() != 2 * kRsaBlockSize) return false;
    const auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (std::size_t i = 0; i < kRsaBlockSize; ++i) {
        const int high = digit(hex[2 * i]), low = digit(hex[2 * i + 1]);
        // A bad digit stops here with the bytes before it already stored in number.
        if (high < 0 || low < 0) return false;
        number[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

void RsaApply(const RsaBlock& in, const RsaBlock& modulus, RsaBlock& out, const RsaBlock* exponent)
{
    const cpp_int n = FromBytes(modulus);
    // The remainder below would divide by zero.
    if (n == 0) {
        out.fill(0);
        return;
    }
    const cpp_int e = exponent ? FromBytes(*exponent) : cpp_int(65537);
    // The inputs are copied into integers before out is written, so out may be the same block as
    // in.
    ToBytes(boost::multiprecision::powm(FromBytes(in) % n, e, n), out);
}

bool UnpadRsaBlock(const RsaBlock& block, std::size_t& payloadAt)
{
    if (block[0] != 0x00 || block[1] != 0x01) return false;
    std::size_t at = 2;
    while (at < kRsaBlockSize && block[at] == 0xFF) ++at;
    // The end check comes before block[at] is read. A separator in byte 63 passes and gives
    // payloadAt = 64, an empty payload.
    if (at - 2 < 8 || at == kRsaBlockSize || block[at] != 0x00) return false;
    payloadAt = at + 1;
    return true;
}

RsaBlock PadRsaBlockFixed(const std::uint8_t* payload, std::size_t size)
{
    RsaBlock block{};
    block[1] = 0x01;
    // Fills bytes 2 to 30; byte 31 stays zero from the initialization and is the separator.
    std::fill(block.begin() + 2, block.begin() + 31, 0xFF);
    std::copy(payload, payload + std::min<std::size_t>(size, 32), block.begin() + 32);
    return block;
}

}  // namespace quillmere
