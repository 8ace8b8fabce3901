// One reader on its own: Open, then every entry extracted through an entry
// object, twice, with a callback that answers true; an entry that reports
// success must have written exactly its declared size. Built once per reader;
// QUILLMERE_FUZZ_READER names the format class and QUILLMERE_FUZZ_HEADER its header.

#include "archive/PBGArchive.h"
#include "codec/DiscardStream.h"
#include "codec/MemoryStream.h"

#include QUILLMERE_FUZZ_HEADER

#include <memory>

using namespace quillmere;

namespace {
bool Accept(const char*, void*) { return true; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemoryInputStream in(data, size);
    PBGArchiveTemplate<QUILLMERE_FUZZ_READER> archive;
    if (!archive.Open(in, size)) return 0;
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
