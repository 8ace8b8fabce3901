// Writes one small archive per format into the folder given as the only
// argument, from our own writers; the results are committed under samples/.

#include "tests/support/FixedRecordWriter.h"
#include "tests/support/MtArchiveWriter.h"
#include "tests/support/Pbg3Writer.h"
#include "tests/support/Pbg4Writer.h"
#include "tests/support/RecordIndexWriter.h"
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
    WriteFile(folder / "mt19937.dat", WriteMtArchive(files, MtIndexVariant::MtAndSteppedXor));
    WriteFile(folder / "fixed108.dat", WriteFixedRecord(files));

    // The record-index formats hold 8.3 names without folders and sizes up to 65535.
    const std::vector<StoredFile> shortNames = {
        {"README.TXT", ToBytes("Sample archive written by Quillmere's own writers.\r\n")},
        {"EMPTY.TXT", {}},
        {"STAGE1.TXT", TextBytes(6000, 11)},
        {"NOISE.BIN", NoiseBytes(2000, 12)},
        {"BLANK.BMP", std::vector<std::uint8_t>(3000, 0)},  // run-length coded
    };
    WriteFile(folder / "record32.dat", WriteHeaderlessRecordIndex(shortNames));
    WriteFile(folder / "record32x.dat", WriteEncryptedRecordIndex(shortNames));
    return 0;
}
