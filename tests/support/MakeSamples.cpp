// Writes one small archive per format into the folder given as the only
// argument, from our own writers; the results are committed under samples/.

#include "tests/support/TestSupport.h"
#include "tests/support/Writers.h"

#include <iostream>

using namespace quillmere;
using namespace quillmere::testing;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_samples FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::vector<StoredFile> files = {
        {"readme.txt", ToBytes("Sample archive written by Quillmere's own writers.\r\n")},
        {"empty.txt", {}},
        {"one.bin", {0x01}},
        {"script/stage1.txt", TextBytes(6000, 11)},
        {"bgm/\x93\x8c\x95\xfb.wav", WaveBytes(12000, 12)},  // a code page 932 name
        {"image/title.bmp", RunsBytes(5000, 13)},
        {"noise.bin", NoiseBytes(700, 14)},
    };
    for (const FormatWriter& writer : AllWriters()) WriteFile(folder / writer.sample, writer.write(files));
    return 0;
}
