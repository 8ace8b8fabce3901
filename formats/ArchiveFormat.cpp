#include "formats/ArchiveFormat.h"

#include "codec/Lzss.h"

#include <filesystem>
#include <system_error>

namespace quillmere {

bool ArchiveInput::OpenFile(const char* path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::status(std::filesystem::u8path(path), error))) return false;
    in_ = &file_;
    file_.clear();
    if (!fileBuffer_.Open(path)) return false;
    const std::streamoff start = file_.tellg();
    file_.seekg(0, std::ios::end);
    const std::streamoff end = file_.tellg();
    file_.seekg(0, std::ios::beg);
    if (!file_ || start < 0 || end < start) return false;
    length_ = static_cast<std::uint64_t>(end - start);
    return true;
}

bool LzssFilledStoredBytes(std::istream& archive, std::uint32_t offset, std::uint32_t stored)
{
    const std::streamoff at = archive.tellg();
    if (at < offset) return false;
    const auto consumed = static_cast<std::uint64_t>(at - offset);
    if (consumed + 1 != stored) return consumed == stored;
    archive.seekg(static_cast<std::streamoff>(offset) + stored - 1);
    const int last = archive.get();
    return last != std::char_traits<char>::eof() && LzssFillsStoredBytes(consumed, stored, static_cast<std::uint8_t>(last));
}

bool ExtractLzssEntry(std::istream& archive, const char* name, const StoredEntry& entry, const DataArea& area,
                      std::ostream& out, ProgressCallback progress, void* user)
{
    if (!ReportStart(progress, user, name)) return false;
    // Writers store an empty file anywhere, often at offset 0 on the header.
    if (entry.originalSize == 0) return ReportFinished(progress, user);
    if (entry.storedSize == 0 || !area.Holds(entry.dataOffset, entry.storedSize))
        return ReportFailure(progress, user, text::kReadError);
    archive.clear();
    archive.seekg(entry.dataOffset);
    if (archive.fail()) return false;
    const LzssResult result = LzssDecode(archive, out, entry.originalSize);
    if (OutputRefused(out)) return false;
    // A stream cut by the end of the file reads zero bits that look like an
    // end marker: the end of data tells. A read error fails the archive too.
    const bool sound = result.ended && result.produced == entry.originalSize && !archive.fail() &&
                       LzssFilledStoredBytes(archive, entry.dataOffset, entry.storedSize);
    if (!sound) return ReportFailure(progress, user, text::kReadError);
    return ReportFinished(progress, user);
}

bool ReadScrambledLzss(std::istream& archive, std::int32_t size, const KeySet& keys, std::streambuf& index)
{
    if (size < 0) return false;
    // The run must be there to its last byte, though the decoder may stop
    // long before it: a header can say the index fills a large file.
    const std::streamoff start = archive.tellg();
    if (start < 0) return false;
    if (size > 0) {
        archive.seekg(start + size - 1);
        const bool there = archive.get() != std::char_traits<char>::eof();
        archive.clear();
        archive.seekg(start);
        if (!there || !archive) return false;
    }
    DescramblingSource scrambled(archive, static_cast<std::uint32_t>(size), keys);
    std::istream packed(&scrambled);
    std::ostream out(&index);
    if (scrambled.headRead()) LzssDecode(packed, out);
    return scrambled.headRead() && !archive.bad();
}

}  // namespace quillmere
