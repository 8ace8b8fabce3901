// Writes the fuzzers' seed corpora from our own writers:
//   make_fuzz_seeds FOLDER  ->  FOLDER/archives/*.dat, FOLDER/lzss/*.bin, FOLDER/xor/*.bin,
//                               FOLDER/names/*.txt, FOLDER/filters/*.bin and FOLDER/content/*.bin

#include "codec/ByteCursor.h"
#include "codec/Lzss.h"
#include "codec/RunLength.h"
#include "formats/pbgz/PbgzWriter.h"
#include "formats/tha1/Tha1Writer.h"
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
    std::filesystem::create_directories(folder / "xor");
    std::filesystem::create_directories(folder / "filters");

    // Small archives keep the fuzzers fast; a few shapes of each format.
    const std::vector<std::vector<StoredFile>> sets = {
        {{"a.txt", ToBytes("hello, hello, hello")}},
        {{"empty.txt", {}}, {"one.bin", {1}}, {"dir/two.bin", {2, 3}}, {"zeros.bin", Bytes(300, 0)}},
        {{"text/stage.txt", TextBytes(300, 2)}, {"noise.bin", NoiseBytes(64, 3)}},
    };
    for (const FormatWriter& writer : AllWriters())
        for (std::size_t i = 0; i < sets.size(); ++i)
            WriteFile(folder / "archives" / (std::to_string(i) + "-" + writer.sample), writer.write(sets[i]));
    for (std::size_t i = 0; i < sets.size(); ++i)  // entries for the other key table too
        WriteFile(folder / "archives" / (std::to_string(i) + "-pbgz-alternative.dat"), WritePbgz(sets[i], PbgzKeys::Alternative));

    const Bytes inputs[] = {{}, ToBytes("abababababab"), TextBytes(500, 4), NoiseBytes(100, 5), Bytes(300, 0)};
    int n = 0;
    for (const Bytes& input : inputs) WriteFile(folder / "lzss" / (std::to_string(n++) + ".bin"), LzssEncode(input));

    // Descrambler inputs: key, step, block length, limit, size difference, bytes.
    struct XorSeed {
        std::uint8_t key, step;
        std::uint16_t block;
        std::uint32_t limit;
        std::int8_t sizeDelta;
        Bytes bytes;
    };
    const XorSeed xorSeeds[] = {
        {0x1B, 0x37, 11, 0x400, 0, NoiseBytes(12, 6)},
        {0x3E, 0x9B, 0x7F, 0x400, 0, TextBytes(1051, 7)},
        {0xC1, 0x51, 99, 300, 0, NoiseBytes(1011, 8)},
        {0x12, 0x34, 63, 0xFFFFFFFF, -3, NoiseBytes(200, 9)},
        {0x99, 0x37, 0x3FF, 0x7FFFFFFF, 40, NoiseBytes(700, 10)},
    };
    for (const auto& seed : xorSeeds) {
        Bytes input = {seed.key, seed.step};
        AppendU16(input, seed.block);
        AppendU32(input, seed.limit);
        input.push_back(static_cast<std::uint8_t>(seed.sizeDelta));
        input.insert(input.end(), seed.bytes.begin(), seed.bytes.end());
        WriteFile(folder / "xor" / (std::to_string(n++) + ".bin"), input);
    }

    // A wildcard pattern, a zero byte, a stored name.
    std::filesystem::create_directories(folder / "names");
    using namespace std::string_literals;  // "..."s keeps the zero byte
    const std::string names[] = {"*.wav\0bgm/\x93\x8c.wav"s, "a?[b-d]\0..\\x.dat"s, "[!x]*\0\x95\x5c/a"s};
    for (const std::string& name : names) WriteFile(folder / "names" / (std::to_string(n++) + ".txt"), ToBytes(name));

    // Filter seeds: a key byte, a 32-bit limit, then run-length coded bytes.
    for (const Bytes& input : inputs) {
        Bytes seed = {0x12, 0xFF, 0xFF, 0, 0};
        const Bytes coded = RunLengthEncode(input);
        seed.insert(seed.end(), coded.begin(), coded.end());
        WriteFile(folder / "filters" / (std::to_string(n++) + ".bin"), seed);
    }

    // Content seeds: a range (the whole file), an original size and a name
    // byte, then a file the checks look at or an entry's stored bytes.
    std::filesystem::create_directories(folder / "content");
    const auto content = [&](std::uint16_t originalSize, const Bytes& file, std::uint8_t choice = 0) {
        Bytes seed = {0, 0, 0xFF, 0xFF};
        AppendU16(seed, originalSize);
        seed.push_back(choice);  // 0: a .wav file in an archive of the first table, a THA1 entry named "entrya"
        seed.insert(seed.end(), file.begin(), file.end());
        WriteFile(folder / "content" / (std::to_string(n++) + ".bin"), seed);
    };
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0};
    const Bytes text = TextBytes(1500, 11);
    jpeg.insert(jpeg.end(), text.begin(), text.end());
    for (const Bytes& file : {WaveBytes(3000), WaveBytes(2500, 2, 2, 8), NoiseBytes(2000, 12)}) content(0, file);
    content(0, WaveBytes(3000), 8);  // the other table
    content(0, jpeg, 16);            // a .jpg file
    Bytes masked = RunLengthEncode(RunsBytes(2000, 13));
    for (auto& byte : masked) byte ^= 0x12;  // the th02 data key
    content(2000, masked);
    const Bytes script = TextBytes(600, 14);
    content(static_cast<std::uint16_t>(script.size()), EncodeTha1Entry("entrya", script, KanakoArchive_Base::kTh12));
    return 0;
}
