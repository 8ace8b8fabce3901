#pragma once

#include "formats/ArchiveFormat.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <type_traits>
#include <utility>

namespace quillmere {

// One stored file of an open archive, usable in any order, independently of
// the archive's cursor, for as long as the archive lives.
class PBGArchiveEntry {
public:
    virtual const char* GetEntryName() = 0;
    virtual std::uint32_t GetOriginalSize() = 0;
    virtual std::uint32_t GetCompressedSize() = 0;
    virtual bool Extract(std::ostream& out, ProgressCallback progress, void* user) = 0;
    virtual ~PBGArchiveEntry() = default;
};

// An archive of any format, walked with a cursor. The cursor operations
// (names, sizes, GetEntry, Extract) need the cursor on a record, that is
// after EnumFirst or EnumNext answered true.
class PBGArchive {
public:
    virtual bool Open(const char* path) = 0;
    virtual bool EnumFirst() = 0;
    virtual bool EnumNext() = 0;
    virtual const char* GetEntryName() = 0;
    virtual std::uint32_t GetOriginalSize() = 0;
    virtual std::uint32_t GetCompressedSize() = 0;
    virtual PBGArchiveEntry* GetEntry() = 0;  // the caller owns the result
    virtual bool Extract(std::ostream& out, ProgressCallback progress, void* user) = 0;
    virtual ~PBGArchive() = default;

    // Random access by position in the index, for a list that keeps no entry
    // objects of its own: how many entries there are, each one's name and
    // sizes, and a new entry object for one of them (the caller owns it).
    virtual std::size_t GetEntryCount() = 0;
    virtual const char* GetEntryNameAt(std::size_t index) = 0;
    virtual std::uint32_t GetOriginalSizeAt(std::size_t index) = 0;
    virtual std::uint32_t GetCompressedSizeAt(std::size_t index) = 0;
    virtual PBGArchiveEntry* GetEntryAt(std::size_t index) = 0;

    // Where an entry's stored bytes lie in the archive file, for the formats
    // that keep each entry as one run of bytes found by its data offset and
    // stored size (a repack copies an unchanged entry's run); false for the others.
    virtual bool GetStoredRangeAt(std::size_t index, std::uint64_t& offset, std::uint32_t& size)
    {
        (void)index, (void)offset, (void)size;
        return false;
    }
};

namespace detail {
template <class Base, class = void>
struct KeepsNames : std::false_type {};
template <class Base>
struct KeepsNames<Base, std::void_t<decltype(std::declval<const Base&>().NameOf(std::declval<const typename Base::EntryRecord&>()))>>
    : std::true_type {};
}  // namespace detail

// A record's name: the reader knows it (NameOf), or the record itself does (Name).
template <class Base>
const char* RecordName(const Base& reader, const typename Base::EntryRecord& record)
{
    if constexpr (detail::KeepsNames<Base>::value)
        return reader.NameOf(record);
    else
        return record.Name();
}

// Turns a format reader into a PBGArchive. The reader supplies EntryRecord
// (with OriginalSize and CompressedSize, and Name unless the reader offers
// NameOf(record)), EntryList (random
// access, positions kept once Open is done), and its own Open(path, entries)
// and Extract(record, out, progress, user).
template <class Base>
class PBGArchiveTemplate : public PBGArchive, public Base {
public:
    using EntryList = typename Base::EntryList;
    using Position = typename EntryList::iterator;

    class Entry : public PBGArchiveEntry {
    public:
        Entry(Position record, PBGArchiveTemplate* archive) : record_(record), archive_(archive) {}

        const char* GetEntryName() override { return RecordName<Base>(*archive_, *record_); }
        std::uint32_t GetOriginalSize() override { return record_->OriginalSize(); }
        std::uint32_t GetCompressedSize() override { return record_->CompressedSize(); }
        bool Extract(std::ostream& out, ProgressCallback progress, void* user) override
        {
            return archive_->Base::Extract(*record_, out, progress, user);
        }

    private:
        Position record_;
        PBGArchiveTemplate* archive_;  // not owned
    };

    bool Open(const char* path) override { return Base::Open(path, entries_); }
    // The same over a stream of the given length, which the caller keeps open
    // for as long as the archive lives.
    bool Open(std::istream& in, std::uint64_t length) { return Base::Open(in, length, entries_); }

    bool EnumFirst() override
    {
        cursor_ = entries_.begin();
        return cursor_ != entries_.end();
    }
    bool EnumNext() override
    {
        if (cursor_ == entries_.end()) return false;
        return ++cursor_ != entries_.end();
    }

    const char* GetEntryName() override { return RecordName<Base>(*this, *cursor_); }
    std::uint32_t GetOriginalSize() override { return cursor_->OriginalSize(); }
    std::uint32_t GetCompressedSize() override { return cursor_->CompressedSize(); }
    PBGArchiveEntry* GetEntry() override { return new Entry(cursor_, this); }
    bool Extract(std::ostream& out, ProgressCallback progress, void* user) override
    {
        return Base::Extract(*cursor_, out, progress, user);
    }

    std::size_t GetEntryCount() override { return entries_.size(); }
    const char* GetEntryNameAt(std::size_t index) override { return RecordName<Base>(*this, entries_[index]); }
    std::uint32_t GetOriginalSizeAt(std::size_t index) override { return entries_[index].OriginalSize(); }
    std::uint32_t GetCompressedSizeAt(std::size_t index) override { return entries_[index].CompressedSize(); }
    PBGArchiveEntry* GetEntryAt(std::size_t index) override
    {
        return new Entry(entries_.begin() + static_cast<std::ptrdiff_t>(index), this);
    }
    bool GetStoredRangeAt(std::size_t index, std::uint64_t& offset, std::uint32_t& size) override
    {
        if constexpr (std::is_base_of_v<StoredEntry, typename Base::EntryRecord>) {
            offset = entries_[index].dataOffset;
            size = entries_[index].storedSize;
            return true;
        } else {
            return PBGArchive::GetStoredRangeAt(index, offset, size);
        }
    }

private:
    EntryList entries_;
    Position cursor_ = entries_.end();
};

}  // namespace quillmere
