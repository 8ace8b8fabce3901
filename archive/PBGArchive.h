#pragma once

#include "formats/ArchiveFormat.h"
#include "formats/HashedNames.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <ostream>
#include <string>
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

    // Whether the entry's bytes depend on a key choice nothing settled: the
    // archive keeps its format's first keys for want of evidence, and another
    // candidate would give this entry other bytes (or cannot be shown not
    // to). False for formats with one set of keys.
    virtual bool KeyChoiceMattersAt(std::size_t index)
    {
        (void)index;
        return false;
    }

    // Another reader of the same archive file with its own file handle, the
    // same index and the same key choice, for extracting on another thread:
    // the two share nothing that extraction changes. It reads this archive's
    // index, so this archive must outlive it. Null when the archive was not
    // opened from a path, the file can no longer be opened as it was, or the
    // format cannot make one.
    virtual std::unique_ptr<PBGArchive> OpenAnotherReader() { return nullptr; }

    // For a format that stores only hashes of its names: how many names came
    // from where. False for the others.
    virtual bool GetNameReport(NameReport& report)
    {
        (void)report;
        return false;
    }

    // For a format several games share in forms of their own: why the
    // archive is not the game's of that id ("is TFPK version 0, which only
    // th135 uses"). Empty when it may be, and for the other formats.
    virtual std::string NotOfGame(const std::string& game)
    {
        (void)game;
        return {};
    }
};

namespace detail {
template <class Base, class = void>
struct KeepsNames : std::false_type {};
template <class Base>
struct KeepsNames<Base, std::void_t<decltype(std::declval<const Base&>().NameOf(std::declval<const typename Base::EntryRecord&>()))>>
    : std::true_type {};

template <class Base, class = void>
struct ReportsNames : std::false_type {};
template <class Base>
struct ReportsNames<Base, std::void_t<decltype(std::declval<const Base&>().Names())>> : std::true_type {};

template <class Base, class = void>
struct JudgesGame : std::false_type {};
template <class Base>
struct JudgesGame<Base, std::void_t<decltype(std::declval<const Base&>().NotOfGame(std::declval<const std::string&>()))>> : std::true_type {};

template <class Base, class = void>
struct WeighsKeyChoice : std::false_type {};
template <class Base>
struct WeighsKeyChoice<Base, std::void_t<decltype(std::declval<Base&>().KeyChoiceMatters(std::declval<const typename Base::EntryRecord&>()))>>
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
// NameOf(record)), EntryList (random access, positions kept once Open is
// done), ReadIndex(entries), which reads its input_ once Open has set it up,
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

    PBGArchiveTemplate() = default;

    bool Open(const char* path) override
    {
        path_ = path ? path : "";
        list_ = &entries_;
        Base::NoteFileName(path);
        return this->input_.OpenFile(path) && Base::ReadIndex(entries_);
    }
    // The same over a stream of the given length, which the caller keeps open
    // for as long as the archive lives.
    bool Open(std::istream& in, std::uint64_t length)
    {
        path_.clear();
        list_ = &entries_;
        this->input_.Use(in, length);
        return Base::ReadIndex(entries_);
    }

    bool EnumFirst() override
    {
        cursor_ = list_->begin();
        return cursor_ != list_->end();
    }
    bool EnumNext() override
    {
        if (cursor_ == list_->end()) return false;
        return ++cursor_ != list_->end();
    }

    const char* GetEntryName() override { return RecordName<Base>(*this, *cursor_); }
    std::uint32_t GetOriginalSize() override { return cursor_->OriginalSize(); }
    std::uint32_t GetCompressedSize() override { return cursor_->CompressedSize(); }
    PBGArchiveEntry* GetEntry() override { return new Entry(cursor_, this); }
    bool Extract(std::ostream& out, ProgressCallback progress, void* user) override
    {
        return Base::Extract(*cursor_, out, progress, user);
    }

    // The reader's records, in the order of the entries' indexes.
    const EntryList& Records() const { return *list_; }

    std::size_t GetEntryCount() override { return list_->size(); }
    const char* GetEntryNameAt(std::size_t index) override { return RecordName<Base>(*this, (*list_)[index]); }
    std::uint32_t GetOriginalSizeAt(std::size_t index) override { return (*list_)[index].OriginalSize(); }
    std::uint32_t GetCompressedSizeAt(std::size_t index) override { return (*list_)[index].CompressedSize(); }
    PBGArchiveEntry* GetEntryAt(std::size_t index) override
    {
        return new Entry(list_->begin() + static_cast<std::ptrdiff_t>(index), this);
    }
    bool GetStoredRangeAt(std::size_t index, std::uint64_t& offset, std::uint32_t& size) override
    {
        if constexpr (std::is_base_of_v<StoredEntry, typename Base::EntryRecord>) {
            offset = (*list_)[index].dataOffset;
            size = (*list_)[index].storedSize;
            return true;
        } else {
            return PBGArchive::GetStoredRangeAt(index, offset, size);
        }
    }

    bool KeyChoiceMattersAt(std::size_t index) override
    {
        if constexpr (detail::WeighsKeyChoice<Base>::value)
            return Base::KeyChoiceMatters((*list_)[index]);
        else
            return PBGArchive::KeyChoiceMattersAt(index);
    }

    bool GetNameReport(NameReport& report) override
    {
        if constexpr (detail::ReportsNames<Base>::value) {
            report = Base::Names();
            return true;
        } else {
            return PBGArchive::GetNameReport(report);
        }
    }

    std::string NotOfGame(const std::string& game) override
    {
        if constexpr (detail::JudgesGame<Base>::value)
            return Base::NotOfGame(game);
        else
            return PBGArchive::NotOfGame(game);
    }

    std::unique_ptr<PBGArchive> OpenAnotherReader() override
    {
        // The readers keep their state in ArchiveReader and in values chosen
        // at Open (pointers to static key tables, names in shared blocks that
        // no longer change), so a copy with a file handle of its own shares
        // nothing that extraction changes.
        if constexpr (std::is_base_of_v<ArchiveReader, Base> && std::is_copy_constructible_v<Base>) {
            if (path_.empty()) return nullptr;
            std::unique_ptr<PBGArchiveTemplate> other(new (std::nothrow) PBGArchiveTemplate(*this, SameIndex{}));
            // A file replaced since Open would not fit the index.
            if (!other || !other->input_.OpenFile(path_.c_str()) || other->input_.length() != this->input_.length()) return nullptr;
            return other;
        } else {
            return nullptr;
        }
    }

private:
    struct SameIndex {};
    // Origin's reader state and index; its own file is opened by the caller.
    PBGArchiveTemplate(const PBGArchiveTemplate& origin, SameIndex)
        : PBGArchive(), Base(origin), list_(origin.list_), cursor_(list_->end()), path_(origin.path_)
    {
    }

    EntryList entries_;
    // The index read: entries_, or the one of the archive this reader was made from.
    EntryList* list_ = &entries_;
    Position cursor_ = list_->end();
    std::string path_;  // the file Open read; empty when it read a stream
};

}  // namespace quillmere
