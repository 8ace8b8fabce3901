#pragma once

// 512-bit RSA on 64-byte big-endian blocks, and the PKCS#1 v1.5 type-1
// padding that wraps a payload in one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillmere {

constexpr std::size_t kRsaBlockSize = 64;
using RsaBlock = std::array<std::uint8_t, kRsaBlockSize>;

// A 64-byte big-endian number from 128 hex digits (case ignored); false for anything else.
bool ParseRsaNumber(const std::string& hex, RsaBlock& number);

// out = in^exponent mod modulus, each a 64-byte big-endian number. The
// public exponent 65537 when exponent is null.
void RsaApply(const RsaBlock& in, const RsaBlock& modulus, RsaBlock& out, const RsaBlock* exponent = nullptr);

// The payload of a type-1 padded block: 00 01, a run of at least 8 FF bytes,
// 00, then the payload. False when the block is not padded so.
bool UnpadRsaBlock(const RsaBlock& block, std::size_t& payloadAt);

// A block padded with the fixed layout: 00 01, 29 FF bytes, 00, then the
// payload (at most 32 bytes) followed by zeros.
RsaBlock PadRsaBlockFixed(const std::uint8_t* payload, std::size_t size);

}  // namespace quillmere
