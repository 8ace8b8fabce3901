// The whole path a user's file takes: detection over every reader, then every
// entry extracted, as the shell does it.

#include "archive/Detection.h"
#include "codec/DiscardStream.h"
#include "codec/MemoryStream.h"

#include <memory>
#include <vector>

using namespace quillmere;

namespace {
bool Accept(const char*, void*) { return true; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemoryInputStream in(data, size);
    CurrentArchive current;
    const bool yes = size != 0 && (data[0] & 1);
    if (!OpenArchiveStream(current, {PbgzTable::Auto, [yes] { return yes; }}, in, size)) return 0;
    std::vector<std::unique_ptr<PBGArchiveEntry>> entries;
    PBGArchive& archive = *current.get();
    for (bool more = true; more; more = archive.EnumNext()) entries.emplace_back(archive.GetEntry());
    for (auto& entry : entries) {
        DiscardStream out;
        // An entry reported as written has exactly its declared size.
        if (entry->Extract(out, &Accept, nullptr) && out.written() != entry->GetOriginalSize()) __builtin_trap();
    }
    entries.clear();  // rows go before the archive
    current.Reset();
    return 0;
}
