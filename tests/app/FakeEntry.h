#pragma once

#include "app/RowTable.h"
#include "formats/ArchiveFormat.h"

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace quillmere::testing {

// What a fake entry is: a name, two sizes and the bytes it writes, with hooks
// for the tests that watch a run.
struct FakeItem {
    FakeItem(std::string storedName, std::uint32_t original, std::uint32_t compressed, std::string bytes = {})
        : name(std::move(storedName)), originalSize(original), compressedSize(compressed), data(std::move(bytes))
    {
    }

    std::string name;
    std::uint32_t originalSize = 0, compressedSize = 0;
    std::string data;
    bool throwOutOfMemory = false;
    bool damaged = false;             // fails as a reader does on bad stored bytes, after writing its data
    bool unreadable = false;          // fails with no text, as a reader does when the archive cannot be read
    std::function<void()> onExtract;  // runs between " extracting..." and the data
    std::function<void(std::ostream&)> write;  // writes the data instead, when set
};

class FakeEntry : public PBGArchiveEntry {
public:
    explicit FakeEntry(const FakeItem& item) : item_(item) {}

    const char* GetEntryName() override { return item_.name.c_str(); }
    std::uint32_t GetOriginalSize() override { return item_.originalSize; }
    std::uint32_t GetCompressedSize() override { return item_.compressedSize; }
    bool Extract(std::ostream& out, ProgressCallback progress, void* user) override
    {
        if (!ReportStart(progress, user, item_.name.c_str())) return false;
        if (item_.onExtract) item_.onExtract();
        if (item_.throwOutOfMemory) throw std::bad_alloc();
        if (item_.unreadable) return false;
        if (item_.write)
            item_.write(out);
        else
            out.write(item_.data.data(), static_cast<std::streamsize>(item_.data.size()));
        if (!out || item_.damaged) return ReportFailure(progress, user, text::kReadError);
        return ReportFinished(progress, user);
    }

private:
    const FakeItem& item_;
};

// An archive that needs no file, for the row table and the extraction loop.
// With reopens set it gives other readers (for runs on several threads),
// which read its items and count themselves in readersMade.
class FakeArchive : public PBGArchive {
public:
    explicit FakeArchive(std::vector<FakeItem> entries = {}) : items(std::move(entries)) {}

    std::vector<FakeItem> items;
    bool reopens = false;
    int readersMade = 0;

    bool Open(const char*) override { return true; }
    bool EnumFirst() override { return (cursor_ = 0) < list().size(); }
    bool EnumNext() override { return cursor_ < list().size() && ++cursor_ < list().size(); }
    const char* GetEntryName() override { return list()[cursor_].name.c_str(); }
    std::uint32_t GetOriginalSize() override { return list()[cursor_].originalSize; }
    std::uint32_t GetCompressedSize() override { return list()[cursor_].compressedSize; }
    PBGArchiveEntry* GetEntry() override { return new FakeEntry(list()[cursor_]); }
    bool Extract(std::ostream& out, ProgressCallback progress, void* user) override
    {
        return FakeEntry(list()[cursor_]).Extract(out, progress, user);
    }
    std::size_t GetEntryCount() override { return list().size(); }
    const char* GetEntryNameAt(std::size_t index) override { return list()[index].name.c_str(); }
    std::uint32_t GetOriginalSizeAt(std::size_t index) override { return list()[index].originalSize; }
    std::uint32_t GetCompressedSizeAt(std::size_t index) override { return list()[index].compressedSize; }
    PBGArchiveEntry* GetEntryAt(std::size_t index) override { return new FakeEntry(list()[index]); }
    std::unique_ptr<PBGArchive> OpenAnotherReader() override
    {
        FakeArchive& origin = origin_ ? *origin_ : *this;
        if (!origin.reopens) return nullptr;
        ++origin.readersMade;
        auto other = std::make_unique<FakeArchive>();
        other->origin_ = &origin;
        return other;
    }

private:
    std::vector<FakeItem>& list() { return origin_ ? origin_->items : items; }

    FakeArchive* origin_ = nullptr;  // the archive whose items another reader reads
    std::size_t cursor_ = 0;
};

// Rows over a fake archive, in index order, with the built-in type names.
inline RowTable RowsOf(FakeArchive& archive)
{
    RowTable rows;
    rows.Assign(archive, BuiltInTypeName);
    return rows;
}

}  // namespace quillmere::testing
