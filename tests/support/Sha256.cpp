/*
 * Hashes a byte range in one Update and writes the digest as text, two digits per byte.
 */
#include "tests/support/Sha256.h"

#include "codec/Sha256.h"

#include <cstdio>

namespace quillmere::testing {

std::string Sha256Hex(const std::uint8_t* data, std::size_t size)
{
    Sha256 hash;
    hash.Update(data, size);
    std::string hex;
    // Two digits and the zero that snprintf adds.
    char digits[3];
    for (std::uint8_t byte : hash.Finish()) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}

}  // namespace quillmere::testing
