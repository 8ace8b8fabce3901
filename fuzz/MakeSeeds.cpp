// Writes the fuzzers' seed corpora from our own writers:
//   make_fuzz_seeds FOLDER  ->  FOLDER/archives/*.dat, FOLDER/lzss/*.bin and FOLDER/filters/*.bin

#include "codec/Lzss.h"
#include "codec/RunLength.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Writers.h"

#include <iostream>

using namespace quillmere;
using namespace quillmere::testing;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_fuzz_seeds FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder / "archives");
    std::filesystem::create_directories(folder / "lzss");
    std::filesystem::create_directories(folder / "filters");

    // Small archives keep the fuzzers fast; a few shapes of each format.
    const std::vector<std::vector<StoredFile>> sets = {
        {{"a.txt", ToBytes("hello, hello, hello")}},
        {{"empty.txt", {}}, {"one.bin", {1}}, {"dir/two.bin", {2, 3}}, {"zeros.bin", Bytes(300, 0)}},
        {{"text/stage.txt", TextBytes(300, 2)}, {"noise.bin", NoiseBytes(64, 3)}},
    };
    for (const ArchiveWriter& writer : AllWriters())
        for (std::size_t i = 0; i < sets.size(); ++i)
            WriteFile(folder / "archives" / (std::to_string(i) + "-" + writer.sample), writer.write(sets[i]));

    const Bytes inputs[] = {{}, ToBytes("abababababab"), TextBytes(500, 4), NoiseBytes(100, 5), Bytes(300, 0)};
    int n = 0;
    for (const Bytes& input : inputs) WriteFile(folder / "lzss" / (std::to_string(n++) + ".bin"), LzssEncode(input));

    // Filter seeds: a key byte, a 32-bit limit, then run-length coded bytes.
    n = 0;
    for (const Bytes& input : inputs) {
        Bytes seed = {0x12, 0xFF, 0xFF, 0, 0};
        const Bytes coded = RunLengthEncode(input);
        seed.insert(seed.end(), coded.begin(), coded.end());
        WriteFile(folder / "filters" / (std::to_string(n++) + ".bin"), seed);
    }
    return 0;
}
