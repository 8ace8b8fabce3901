#pragma once

#include "app/RowTable.h"
#include "formats/ArchiveFormat.h"

#include <functional>
#include <new>
#include <string>
#include <vector>

namespace quillmere::testing {

// An entry that needs no archive: a name, two sizes and the bytes it writes.
class FakeEntry : public PBGArchiveEntry {
public:
    FakeEntry(std::string name, std::uint32_t originalSize, std::uint32_t compressedSize, std::string data = {})
        : name_(std::move(name)), originalSize_(originalSize), compressedSize_(compressedSize), data_(std::move(data))
    {
    }

    bool throwOutOfMemory = false;
    std::function<void()> onExtract;  // runs between " extracting..." and the data

    const char* GetEntryName() override { return name_.c_str(); }
    std::uint32_t GetOriginalSize() override { return originalSize_; }
    std::uint32_t GetCompressedSize() override { return compressedSize_; }
    bool Extract(std::ostream& out, ProgressCallback progress, void* user) override
    {
        if (!ReportStart(progress, user, name_.c_str())) return false;
        if (onExtract) onExtract();
        if (throwOutOfMemory) throw std::bad_alloc();
        out.write(data_.data(), static_cast<std::streamsize>(data_.size()));
        return ReportFinished(progress, user);
    }

private:
    std::string name_;
    std::uint32_t originalSize_, compressedSize_;
    std::string data_;
};

inline EntryRow FakeRow(const std::string& name, std::uint32_t originalSize, std::uint32_t compressedSize,
                        const std::string& data = {})
{
    return MakeEntryRow(boost::shared_ptr<PBGArchiveEntry>(new FakeEntry(name, originalSize, compressedSize, data)),
                        BuiltInTypeName);
}

}  // namespace quillmere::testing
