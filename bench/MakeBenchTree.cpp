// Writes a folder of game-like files for timing whole `create` and
// `extract` runs: make_bench_tree FOLDER [MEGABYTES] [--short]. A quarter
// each of text, 16-bit sound, 32-bit pixels and noise, in files of 60 to
// 800 KiB in four folders; with --short, files of at most 60 KiB with 8.3
// names in one folder, as the record-index formats hold them.

#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

using namespace quillmere::testing;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: make_bench_tree FOLDER [MEGABYTES] [--short]\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::size_t megabytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 32;
    const bool shortNames = argc > 3 && std::strcmp(argv[3], "--short") == 0;
    struct Kind {
        const char* folder;
        const char* prefix;  // of a short name
        const char* extension;
        Bytes (*make)(std::size_t, std::uint32_t);
    };
    const Kind kinds[] = {
        {"text", "T", "txt", [](std::size_t n, std::uint32_t s) { return TextBytes(n, s); }},
        {"sound", "S", "wav", [](std::size_t n, std::uint32_t s) { return WaveBytes(n, s); }},
        {"pixels", "P", "bmp", [](std::size_t n, std::uint32_t s) { return PixelBytes(n, s); }},
        {"noise", "N", "bin", [](std::size_t n, std::uint32_t s) { return NoiseBytes(n, s); }},
    };
    const std::size_t quarter = (megabytes << 20) / 4;
    for (const Kind& kind : kinds) {
        const std::filesystem::path into = shortNames ? folder : folder / kind.folder;
        std::filesystem::create_directories(into);
        std::uint32_t seed = 1;
        for (std::size_t written = 0; written < quarter; ++seed) {
            // Sizes spread over the range, the same for every run.
            const std::size_t low = shortNames ? 16 << 10 : 60 << 10, high = shortNames ? 60 << 10 : 800 << 10;
            const std::size_t size = std::min(quarter - written, low + (seed * 2654435761u) % (high - low));
            const std::string number = std::to_string(seed);
            const std::string name = shortNames ? kind.prefix + std::string(7 - number.size(), '0') + number + "." + kind.extension
                                                : number + "." + kind.extension;
            WriteFile(into / name, kind.make(size, seed));
            written += size;
        }
    }
    return 0;
}
