#include "tests/support/Writers.h"

#include "tests/support/Pbg3Writer.h"
#include "tests/support/Pbg4Writer.h"

namespace quillmere::testing {

const std::vector<ArchiveWriter>& AllWriters()
{
    static const std::vector<ArchiveWriter> writers = {
        {"PBG3", "pbg3.dat", WritePbg3, true},
        {"PBG4", "pbg4.dat", WritePbg4, true},
    };
    return writers;
}

}  // namespace quillmere::testing
