#pragma once

#include "formats/ArchiveWriter.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace quillmere::testing {

// Every archive writer we have, in detection order, for the tools and tests
// that go over all formats (samples, fuzz seeds, memory bounds).
struct FormatWriter {
    const char* format;  // the detection table's short name
    const char* sample;  // file name under samples/
    std::function<std::vector<std::uint8_t>(const std::vector<StoredFile>&)> write;
    bool manyEntries;  // takes thousands of entries with free names
    // The name the reader lists for the index-th file given to write.
    std::string (*storedName)(const StoredFile& file, std::size_t index);
};
const std::vector<FormatWriter>& AllWriters();

}  // namespace quillmere::testing
