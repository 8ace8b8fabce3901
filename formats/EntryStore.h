#pragma once

// How readers keep their entries: compact records whose names live in one
// store, the stretch of the file that holds entry data, and the checks on
// entries' stored ranges. An index may declare millions of entries; each
// costs a record of a few words and its name, nothing more.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillmere {

// A name in a NameStore: its block and its place in the block.
using NameHandle = std::uint32_t;
constexpr NameHandle kEmptyName = 0xFFFFFFFF;

// Entry names, each kept with its terminating zero in blocks that never move:
// a name's address stays valid as long as the store lives. Records keep a
// 32-bit handle rather than a pointer; the empty name costs nothing. A copy
// shares the blocks written so far (a name never changes once written) and
// puts names added to it in blocks of its own.
class NameStore {
public:
    NameStore() = default;
    NameStore(const NameStore& other) : blocks_(other.blocks_) {}
    NameStore& operator=(const NameStore&) = delete;

    NameHandle Add(const char* text, std::size_t size);
    NameHandle Add(const std::string& text) { return Add(text.data(), text.size()); }
    const char* Get(NameHandle name) const
    {
        return name == kEmptyName ? "" : blocks_[name >> kOffsetBits].get() + (name & kOffsetMask);
    }

private:
    static constexpr unsigned kOffsetBits = 16;
    static constexpr std::size_t kBlockSize = std::size_t{1} << kOffsetBits;
    static constexpr NameHandle kOffsetMask = kBlockSize - 1;
    std::vector<std::shared_ptr<char[]>> blocks_;
    std::size_t used_ = kBlockSize;  // in the last block; a full one makes the first Add start a block
};

// The record of the formats whose index gives a name, a data offset and an
// original size per entry (the stored size being the distance to the next
// entry's data): sixteen bytes, the name in the reader's store.
struct StoredEntry {
    std::uint32_t dataOffset = 0;
    std::uint32_t storedSize = 0;
    std::uint32_t originalSize = 0;
    NameHandle name = kEmptyName;

    std::uint32_t OriginalSize() const { return originalSize; }
    std::uint32_t CompressedSize() const { return storedSize; }
};

// The bytes of an archive that hold entry data: behind its header and index
// (or before an index at its end). An entry's stored bytes must lie inside.
struct DataArea {
    std::uint64_t begin = 0, end = 0;

    bool Holds(std::uint64_t offset, std::uint64_t size) const { return offset >= begin && offset <= end && size <= end - offset; }
};

// For indexes that carry no stored size: each entry runs up to the next
// entry's data offset, the last one up to `end`. Differences wrap in 32 bits,
// so offsets that do not ascend give huge sizes, which no data area holds.
template <class List>
void ComputeStoredSizes(List& entries, std::uint32_t end)
{
    for (auto it = entries.begin(); it != entries.end();) {
        auto& record = *it;
        const std::uint32_t limit = ++it != entries.end() ? it->dataOffset : end;
        record.storedSize = limit - record.dataOffset;
    }
}

// Two entries that claim the same stored bytes, among those with something to
// extract (an original size above 0) whose stored bytes lie inside area. Archives of this family never share data between
// entries; an index that does would multiply the output of one entry.
struct Overlap {
    bool found = false;
    std::size_t first = 0, second = 0;
};
template <class List>
Overlap FindOverlap(const List& entries, const DataArea& area)
{
    // Positions of the entries that count, in order of their data offsets.
    // An entry with something to extract takes at least the byte at its
    // offset, even when its stored size is 0 or runs out of the area (a size
    // computed from offsets that run backwards).
    const auto span = [&](const auto& e) {
        return area.Holds(e.dataOffset, e.CompressedSize()) ? std::max<std::uint64_t>(e.CompressedSize(), 1) : 1;
    };
    std::vector<std::uint32_t> order;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (e.OriginalSize() > 0 && area.Holds(e.dataOffset, 1)) order.push_back(static_cast<std::uint32_t>(i));
    }
    const auto byOffset = [&](std::uint32_t a, std::uint32_t b) { return entries[a].dataOffset < entries[b].dataOffset; };
    if (!std::is_sorted(order.begin(), order.end(), byOffset)) std::stable_sort(order.begin(), order.end(), byOffset);

    Overlap overlap;
    std::uint64_t reach = 0;  // the end of the furthest-reaching entry so far
    std::size_t reacher = 0;
    for (const std::uint32_t i : order) {
        const auto& e = entries[i];
        if (e.dataOffset < reach) {
            overlap.found = true;
            overlap.first = std::min<std::size_t>(reacher, i);
            overlap.second = std::max<std::size_t>(reacher, i);
            return overlap;
        }
        reach = std::uint64_t{e.dataOffset} + span(e);
        reacher = i;
    }
    return overlap;
}

// The reason an archive with overlapping entries is refused, naming them.
std::string DescribeOverlap(const char* first, const char* second);

}  // namespace quillmere
