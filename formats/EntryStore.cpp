/*
 * Packs names end to end into shared blocks and hands out 32-bit handles, block number above,
 * offset below.
 */
#include "formats/EntryStore.h"

#include <cstring>
#include <stdexcept>

namespace quillmere {

NameHandle NameStore::Add(const char* text, std::size_t size)
{
    if (size == 0) return kEmptyName;
    const std::size_t needed = size + 1;
    if (needed > kBlockSize - used_) {
        // A name longer than a block gets a block of its own.
        if (blocks_.size() >= (std::size_t{1} << (32 - kOffsetBits)) - 1) throw std::length_error("too many names");
        blocks_.emplace_back(new char[std::max(kBlockSize, needed)]);
        used_ = 0;
    }
    // The third block at offset 10 gives 2 << 16 | 10 = 131082. The limit above keeps block number
    // 0xFFFF unused, so no handle can equal kEmptyName.
    const auto handle = static_cast<NameHandle>(((blocks_.size() - 1) << kOffsetBits) | used_);
    char* name = blocks_.back().get() + used_;
    std::memcpy(name, text, size);
    name[size] = '\0';
    // An oversized block counts as full, so the next name starts another.
    used_ = needed > kBlockSize ? kBlockSize : used_ + needed;
    return handle;
}

std::string DescribeOverlap(const char* first, const char* second)
{
    return std::string("entries share stored bytes: \"") + first + "\" and \"" + second + "\"";
}

}  // namespace quillmere
