// Writes a PBG4 archive of many text-like and binary files for timing whole
// extractions: make_bench_archive FILE [MEGABYTES].

#include "formats/pbg4/Pbg4Writer.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <iostream>
#include <string>

using namespace quillmere;
using namespace quillmere::testing;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: make_bench_archive FILE [MEGABYTES]\n";
        return 2;
    }
    const std::size_t megabytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 64;
    std::vector<StoredFile> files;
    for (std::size_t i = 0; i < megabytes; ++i) {
        const auto seed = static_cast<std::uint32_t>(i + 1);
        files.push_back({"text/" + std::to_string(i) + ".txt", TextBytes(768 << 10, seed)});
        files.push_back({"bin/" + std::to_string(i) + ".bin", NoiseBytes(256 << 10, seed)});
    }
    WriteFile(argv[1], WritePbg4(files));
    return 0;
}
