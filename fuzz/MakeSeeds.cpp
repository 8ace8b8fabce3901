// Writes the fuzzers' seed corpora from our own writers:
//   make_fuzz_seeds FOLDER  ->  FOLDER/archives/*.dat, FOLDER/lzss/*.bin and FOLDER/names/*.txt

#include "codec/Lzss.h"
#include "tests/support/Pbg3Writer.h"
#include "tests/support/Pbg4Writer.h"
#include "tests/support/TestSupport.h"

#include <functional>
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

    // Small archives keep the fuzzers fast; a few shapes of each format.
    const std::vector<std::vector<StoredFile>> sets = {
        {{"a.txt", ToBytes("hello, hello, hello")}},
        {{"empty.txt", {}}, {"one.bin", {1}}, {"dir/two.bin", {2, 3}}},
        {{"text/stage.txt", TextBytes(300, 2)}, {"noise.bin", NoiseBytes(64, 3)}},
    };
    const std::vector<std::pair<const char*, std::function<Bytes(const std::vector<StoredFile>&)>>> writers = {
        {"pbg3", WritePbg3},
        {"pbg4", WritePbg4},
    };
    for (const auto& [name, write] : writers)
        for (std::size_t i = 0; i < sets.size(); ++i)
            WriteFile(folder / "archives" / (std::string(name) + "-" + std::to_string(i) + ".dat"), write(sets[i]));

    const Bytes inputs[] = {{}, ToBytes("abababababab"), TextBytes(500, 4), NoiseBytes(100, 5), Bytes(300, 0)};
    int n = 0;
    for (const Bytes& input : inputs) WriteFile(folder / "lzss" / (std::to_string(n++) + ".bin"), LzssEncode(input));

    // A wildcard pattern, a zero byte, a stored name.
    std::filesystem::create_directories(folder / "names");
    using namespace std::string_literals;  // "..."s keeps the zero byte
    const std::string names[] = {"*.wav\0bgm/\x93\x8c.wav"s, "a?[b-d]\0..\\x.dat"s, "[!x]*\0\x95\x5c/a"s};
    n = 0;
    for (const std::string& name : names) WriteFile(folder / "names" / (std::to_string(n++) + ".txt"), ToBytes(name));
    return 0;
}
