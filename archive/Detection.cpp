#include "archive/Detection.h"

#include "archive/Formats.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>


namespace quillmere {
namespace {

// The first bytes and the length of the file detection is given, as the
// readers would see them; false when they cannot be read.
bool ReadHead(const ArchiveSource& source, std::uint8_t (&bytes)[FileHead::kBidBytes], FileHead& head)
{
    head = {bytes, 0, 0};
    if (source.stream) {
        std::istream& in = *source.stream;
        in.clear();
        if (!in.seekg(0)) return false;
        in.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(std::min<std::uint64_t>(sizeof bytes, source.length)));
        head.size = static_cast<std::size_t>(in.gcount());
        head.length = source.length;
        in.clear();
        return true;
    }
    std::error_code error;
    const std::filesystem::path path = std::filesystem::u8path(source.path ? source.path : "");
    if (!std::filesystem::is_regular_file(std::filesystem::status(path, error))) return false;
    std::filebuf file;
    if (!file.open(path, std::ios::in | std::ios::binary)) return false;
    const std::streamoff end = file.pubseekoff(0, std::ios::end, std::ios::in);
    if (end < 0 || file.pubseekpos(0, std::ios::in) != std::streampos(0)) return false;
    head.length = static_cast<std::uint64_t>(end);
    head.size = static_cast<std::size_t>(file.sgetn(reinterpret_cast<char*>(bytes), sizeof bytes));
    return true;
}

}  // namespace
bool OpenArchiveFile(CurrentArchive& current, const KeyTableChoice& choice, const char* path, std::string* why)
{
    return OpenArchiveFile(current, choice, ArchiveSource{path, nullptr, 0}, Formats().data(), Formats().size(), why);
}

bool OpenArchiveStream(CurrentArchive& current, const KeyTableChoice& choice, std::istream& in, std::uint64_t length,
                       std::string* why)
{
    return OpenArchiveFile(current, choice, ArchiveSource{nullptr, &in, length}, Formats().data(), Formats().size(), why);
}

bool OpenArchiveFile(CurrentArchive& current, const KeyTableChoice& choice, const ArchiveSource& source,
                     const FormatRow* steps, std::size_t count, std::string* why)
{
    current.Reset();
    std::uint8_t bytes[FileHead::kBidBytes];
    FileHead head;
    const bool known = ReadHead(source, bytes, head);
    std::string reason;
    ArchiveSource withNames = source;
    withNames.names = &choice.names;
    for (const FormatRow* step = steps; step != steps + count; ++step) {
        if (known && step->bid && !step->bid(head)) continue;
        const Attempt attempt = step->tryOpen(current, withNames, reason);
        if (attempt == Attempt::Refused) break;
        if (attempt != Attempt::Opened) continue;
        if (step->onOpened) step->onOpened(*current.get(), choice);
        current.setFormatName(step->name);
        if (step->keys) current.setKeys(step->keys(*current.get()));
        return true;
    }
    if (why) *why = reason;
    return false;
}

}  // namespace quillmere
