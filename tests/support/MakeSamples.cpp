// Writes one small archive per format into the folder given as the only
// argument, from our own writers; the results are committed under samples/.

#include "tests/support/Pbg3Writer.h"
#include "tests/support/Pbg4Writer.h"
#include "tests/support/PbgzWriter.h"
#include "tests/support/Tha1Writer.h"
#include "tests/support/VivitWriter.h"
#include "tests/support/TestSupport.h"

#include <iostream>

using namespace quillmere::testing;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_samples FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::vector<StoredFile> files = {
        {"readme.txt", ToBytes("Sample archive written by Quillmere's own writers.\r\n")},
        {"empty.txt", {}},
        {"one.bin", {0x01}},
        {"script/stage1.txt", TextBytes(6000, 11)},
        {"bgm/\x93\x8c\x95\xfb.wav", NoiseBytes(2000, 12)},  // a code page 932 name
    };
    WriteFile(folder / "pbg3.dat", WritePbg3(files));
    WriteFile(folder / "pbg4.dat", WritePbg4(files));
    WriteFile(folder / "pbgz.dat", WritePbgz(files));  // the Touhou Eiyashou key table
    WriteFile(folder / "tha1.dat", WriteTha1(files));
    std::vector<Bytes> contents;
    for (const auto& file : files) contents.push_back(file.data);
    WriteFile(folder / "numbered.dat", WriteVivit(contents));
    return 0;
}
