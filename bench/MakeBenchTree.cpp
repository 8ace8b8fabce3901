// Writes a folder of mixed files for timing whole `create` runs:
// make_bench_tree FOLDER [MEGABYTES]. A quarter each of text, 16-bit sound,
// 32-bit pixels and noise, in files of 1 MiB.

#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <iostream>
#include <string>

using namespace quillmere::testing;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: make_bench_tree FOLDER [MEGABYTES]\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::size_t megabytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 32;
    constexpr std::size_t kFile = 1 << 20;
    for (const char* kind : {"text", "sound", "pixels", "noise"}) std::filesystem::create_directories(folder / kind);
    for (std::size_t i = 0; i < megabytes / 4; ++i) {
        const auto seed = static_cast<std::uint32_t>(i + 1);
        const std::string n = std::to_string(i);
        WriteFile(folder / "text" / (n + ".txt"), TextBytes(kFile, seed));
        WriteFile(folder / "sound" / (n + ".wav"), WaveBytes(kFile, seed));
        WriteFile(folder / "pixels" / (n + ".bmp"), PixelBytes(kFile, seed));
        WriteFile(folder / "noise" / (n + ".bin"), NoiseBytes(kFile, seed));
    }
    return 0;
}
