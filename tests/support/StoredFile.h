#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillmere::testing {

// One file for our archive writers: its stored name (code-page-932 bytes) and contents.
struct StoredFile {
    std::string name;
    std::vector<std::uint8_t> data;
};

}  // namespace quillmere::testing
