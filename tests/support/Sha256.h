#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillmere::testing {

// Lower-case hexadecimal SHA-256 of the bytes.
std::string Sha256Hex(const std::uint8_t* data, std::size_t size);
inline std::string Sha256Hex(const std::vector<std::uint8_t>& bytes) { return Sha256Hex(bytes.data(), bytes.size()); }

}  // namespace quillmere::testing
