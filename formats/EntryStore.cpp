#include "formats/EntryStore.h"

#include <cstring>

namespace quillmere {

const char* NameStore::Add(const char* text, std::size_t size)
{
    if (size == 0) return "";
    const std::size_t needed = size + 1;
    if (needed > kBlockSize - used_) {
        // A name longer than a block gets a block of its own.
        blocks_.emplace_back(new char[std::max(kBlockSize, needed)]);
        used_ = 0;
    }
    char* name = blocks_.back().get() + used_;
    std::memcpy(name, text, size);
    name[size] = '\0';
    used_ = needed > kBlockSize ? kBlockSize : used_ + needed;
    return name;
}

std::string DescribeOverlap(const char* first, const char* second)
{
    return std::string("entries share stored bytes: \"") + first + "\" and \"" + second + "\"";
}

}  // namespace quillmere
