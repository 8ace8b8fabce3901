// One reader on its own: opened as detection offers it a file, then every
// entry extracted through an entry object, twice, with a callback that
// answers true; an entry that reports success must have written exactly its
// declared size. Built once per format; QUILLMERE_FUZZ_FOLDER names the
// format by its folder under formats/, as the table of formats has it.

#include "archive/Formats.h"
#include "codec/DiscardStream.h"
#include "codec/MemoryStream.h"

#include <memory>

using namespace quillmere;

namespace {
bool Accept(const char*, void*) { return true; }

const FormatRow& Format()
{
    static const FormatRow* format = FindFormatByFolder(QUILLMERE_FUZZ_FOLDER);
    if (!format) __builtin_trap();  // a folder without a row in the table
    return *format;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemoryInputStream in(data, size);
    CurrentArchive current;
    std::string reason;
    if (Format().tryOpen(current, ArchiveSource{nullptr, &in, size}, reason) != Attempt::Opened) return 0;
    PBGArchive& archive = *current.get();
    for (bool more = archive.EnumFirst(); more; more = archive.EnumNext()) {
        std::unique_ptr<PBGArchiveEntry> entry(archive.GetEntry());
        entry->GetOriginalSize();
        entry->GetCompressedSize();
        (void)std::string(entry->GetEntryName());
        for (int pass = 0; pass < 2; ++pass) {
            DiscardStream out;
            // An entry reported as written has exactly its declared size.
            if (entry->Extract(out, &Accept, nullptr) && out.written() != entry->GetOriginalSize()) __builtin_trap();
        }
    }
    return 0;
}
