#include "tests/support/Writers.h"

#include "tests/support/Pbg3Writer.h"
#include "tests/support/Pbg4Writer.h"
#include "tests/support/PbgzWriter.h"
#include "tests/support/Tha1Writer.h"
#include "tests/support/VivitWriter.h"

namespace quillmere::testing {
namespace {

// The numbered-entry format stores no names.
std::vector<std::uint8_t> WriteNumbered(const std::vector<StoredFile>& files)
{
    std::vector<std::vector<std::uint8_t>> contents;
    for (const StoredFile& file : files) contents.push_back(file.data);
    return WriteVivit(contents);
}

std::vector<std::uint8_t> WriteEiyashouPbgz(const std::vector<StoredFile>& files) { return WritePbgz(files); }

}  // namespace

const std::vector<ArchiveWriter>& AllWriters()
{
    static const std::vector<ArchiveWriter> writers = {
        {"PBG1A", "numbered.dat", WriteNumbered, true},
        {"PBG3", "pbg3.dat", WritePbg3, true},
        {"PBG4", "pbg4.dat", WritePbg4, true},
        {"PBGZ", "pbgz.dat", WriteEiyashouPbgz, true},
        {"THA1", "tha1.dat", WriteTha1, true},
    };
    return writers;
}

}  // namespace quillmere::testing
