#include "archive/Detection.h"

#include "archive/Formats.h"

#include <string>


namespace quillmere {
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
    std::string reason;
    for (const FormatRow* step = steps; step != steps + count; ++step) {
        const Attempt attempt = step->tryOpen(current, source, reason);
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
