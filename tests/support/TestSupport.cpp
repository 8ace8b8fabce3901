/*
 * Gives the tests their files, contents and checks. The content makers draw from a generator
 * seeded by the caller and fill exactly the size asked for. ExtractEntry runs one entry into
 * memory while ProgressLog records the callback's texts; ExtractAll and CompareWithManifest call
 * it while they walk an opened archive. The known-answer functions look a case up by name in three
 * manifests, which give the archive's path and the sizes and hashes to expect.
 */
#include "tests/support/TestSupport.h"

#include "codec/ByteCursor.h"
#include "codec/MemoryStream.h"
#include "tests/support/Sha256.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#include <unistd.h>
#endif

namespace quillmere::testing {

TempDir::TempDir()
{
#if defined(_WIN32)
    // No mkdtemp: try random names until one is new.
    std::random_device random;
    // create_directory gives false for a folder that already exists, so a name in use costs one
    // attempt; other failures throw.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const auto candidate = std::filesystem::temp_directory_path() / ("quillmere-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) path_ = candidate;
    }
    if (path_.empty()) throw std::runtime_error("cannot create a temporary folder");
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "quillmere-test-XXXXXX").string();
    // mkdtemp replaces the six X in place, so pattern must be writable and holds the real path
    // afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
#endif
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // A folder without write permission would keep its entries, so the owner's rights on it come
    // back before the removal. Both calls take an error code because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const Bytes& bytes) const
{
    const auto file = path_ / name;
    WriteFile(file, bytes);
    return file.string();
}

// Throws when the file cannot be opened; an empty file gives empty bytes.
Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

namespace {

// Words drawn at random until size bytes are written.
template <std::size_t N>
Bytes WordBytes(const char* const (&words)[N], std::size_t size, std::uint32_t seed)
{
    // The standard fixes the sequence of mt19937 but not the results of its distributions, so a
    // plain remainder keeps the bytes equal across platforms.
    std::mt19937 random(seed);
    Bytes out;
    while (out.size() < size) {
        const char* word = words[random() % N];
        // The last word is cut where size is reached.
        for (const char* p = word; *p && out.size() < size; ++p) out.push_back(static_cast<std::uint8_t>(*p));
    }
    return out;
}

}  // namespace

Bytes TextBytes(std::size_t size, std::uint32_t seed)
{
    static const char* const kWords[] = {"the ", "shrine ", "maiden ", "spell ", "card ", "stage ", "boss ", "\r\n", "danmaku ", "is "};
    return WordBytes(kWords, size, seed);
}

// The cut at size may fall between the two bytes of a character, so the end need not be valid code
// page 932.
Bytes Cp932TextBytes(std::size_t size, std::uint32_t seed)
{
    // 東方, 紅魔郷, あい, ｱｲｳ, a full-width space, 「霊夢」.
    static const char* const kWords[] = {"\x93\x8c\x95\xfb", "\x8d\x67\x96\x82\x8b\xbd", "\x82\xa0\x82\xa2", "\xb1\xb2\xb3",
                                         "\x81\x40", "Stage 1 ", "\x81\x75\x97\xec\x96\xb2\x81\x76", "\r\n"};
    return WordBytes(kWords, size, seed);
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A size below 44 cuts the header itself short and leaves no samples.
Bytes WaveBytes(std::size_t size, std::uint32_t seed, unsigned channels, unsigned bits)
{
    const std::size_t header = 44;
    const std::size_t data = size > header ? size - header : 0;
    Bytes out = ToBytes("RIFF");
    AppendU32(out, static_cast<std::uint32_t>(size - 8));
    const Bytes format = ToBytes("WAVEfmt ");
    out.insert(out.end(), format.begin(), format.end());
    // Two channels of 16 bits make a frame of 4 bytes, and so 88200 bytes a second.
    const std::uint32_t rate = 22050, frameBytes = channels * bits / 8;
    AppendU32(out, 16);
    AppendU16(out, 1);  // PCM
    AppendU16(out, static_cast<std::uint16_t>(channels));
    AppendU32(out, rate);
    AppendU32(out, rate * frameBytes);
    AppendU16(out, static_cast<std::uint16_t>(frameBytes));
    AppendU16(out, static_cast<std::uint16_t>(bits));
    const Bytes chunk = ToBytes("data");
    out.insert(out.end(), chunk.begin(), chunk.end());
    AppendU32(out, static_cast<std::uint32_t>(data));
    // A tone with a little noise on it, one channel an octave above the other.
    std::mt19937 random(seed);
    // i counts samples, not frames: with two channels, samples 6 and 7 both belong to frame 3, at
    // 440 and 880 Hz.
    for (std::size_t i = 0; out.size() < size; ++i) {
        const std::size_t frame = i / channels;
        const double phase = 2 * 3.14159265358979 * 440.0 * static_cast<double>(frame) / rate * static_cast<double>(1 + i % channels);
        // The sum stays within about 0.61 either way, so neither the 16-bit nor the 8-bit
        // conversion below can overflow.
        const double value = std::sin(phase) * 0.6 + (static_cast<double>(random() % 1000) / 1000.0 - 0.5) * 0.02;
        if (bits == 16) {
            const auto sample = static_cast<std::int16_t>(value * 32767);
            out.push_back(static_cast<std::uint8_t>(sample & 0xFF));
            // An odd size ends on the low byte of a sample.
            if (out.size() < size) out.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xFF));
        } else {
            // 8-bit samples are unsigned, with silence at 128.
            out.push_back(static_cast<std::uint8_t>(128 + value * 127));
        }
    }
    out.resize(size);
    return out;
}

// Runs are 1 to 300 bytes long with values 0 to 3, the last one cut to fit. Neighbouring runs may
// draw the same value and join into a longer one.
Bytes RunsBytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes out;
    while (out.size() < size) out.insert(out.end(), std::min<std::size_t>(random() % 300 + 1, size - out.size()), static_cast<std::uint8_t>(random() % 4));
    return out;
}

Bytes PixelBytes(std::size_t size, std::uint32_t seed)
{
    // A 256-pixel-wide BGRA picture: horizontal bands of a flat colour or a
    // gradient, with a little grain, and opaque alpha.
    std::mt19937 engine(seed);
    const auto random = [&engine] { return static_cast<unsigned>(engine()); };
    Bytes out;
    // Pixels are added whole, so out can pass size by up to 3 bytes before the final resize; the
    // spare room avoids a reallocation.
    out.reserve(size + 4);
    while (out.size() < size) {
        const unsigned rows = random() % 24 + 1;
        const bool gradient = random() % 2 == 0;
        // Values in braces are evaluated left to right, which keeps the order of the draws fixed.
        const unsigned base[3] = {random() % 256, random() % 256, random() % 256};
        const unsigned grain = random() % 4;
        for (unsigned row = 0; row < rows && out.size() < size; ++row)
            for (unsigned x = 0; x < 256 && out.size() < size; ++x) {
                for (const unsigned channel : base) {
                    // The sum may pass 255 and wraps in the cast below: 255 + 127 + 3 = 385 is
                    // stored as 129.
                    const unsigned shade = channel + (gradient ? x / 2 : 0) + (grain ? random() % (grain + 1) : 0);
                    out.push_back(static_cast<std::uint8_t>(shade));
                }
                out.push_back(0xFF);
            }
    }
    out.resize(size);
    return out;
}

Bytes NoiseBytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes out(size);
    // Keeps the low 8 bits of each draw.
    for (auto& b : out) b = static_cast<std::uint8_t>(random());
    return out;
}

// Bytes that are not valid code page 932 come back unchanged, so a caller can still show or
// compare them.
std::string Cp932ToUtf8(const std::string& bytes)
{
#if defined(_WIN32)
    // MultiByteToWideChar treats a length of 0 as an error.
    if (bytes.empty()) return bytes;
    const int size = static_cast<int>(bytes.size());
    // The first call only measures, and its strict flag rejects invalid bytes; the second can then
    // convert without the flag.
    const int wide = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (wide <= 0) return bytes;
    std::wstring text(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(932, 0, bytes.data(), size, text.data(), wide);
    const int narrow = WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(narrow), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, out.data(), narrow, nullptr, nullptr);
    return out;
#else
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no CP932");
    // Half-width katakana grow from one byte to three in UTF-8, so four bytes of room for each
    // input byte are enough.
    std::string in = bytes, out(bytes.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // Closed before the result is checked, so that both ways out release the descriptor.
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1)) return bytes;
    // outLeft is the room not used; the rest is the text.
    out.resize(out.size() - outLeft);
    return out;
#endif
}

bool ProgressLog::Callback(const char* text, void* user)
{
    auto* log = static_cast<ProgressLog*>(user);
    log->texts.emplace_back(text);
    // The text is logged before the answer, so its index is the new size less one. With refuseAt 2
    // the third text is kept and answered false; -1 matches no index.
    return static_cast<int>(log->texts.size()) - 1 != log->refuseAt;
}

std::string ProgressLog::Joined() const
{
    std::string all;
    for (const auto& t : texts) all += t;
    return all;
}

// The log and the bytes written so far are returned even when Extract fails, so a test can look at
// both.
Extraction ExtractEntry(PBGArchiveEntry& entry, int refuseAt)
{
    Extraction x;
    x.log.refuseAt = refuseAt;
    VectorOutputStream out;
    x.result = entry.Extract(out, &ProgressLog::Callback, &x.log);
    x.bytes = out.bytes();
    return x;
}

std::vector<ExtractedEntry> ExtractAll(PBGArchive& archive)
{
    std::vector<ExtractedEntry> all;
    for (bool more = archive.EnumFirst(); more; more = archive.EnumNext()) {
        // The caller owns what GetEntry returns; the pointer deletes it at the end of the turn,
        // before EnumNext moves on.
        std::unique_ptr<PBGArchiveEntry> entry(archive.GetEntry());
        all.push_back({entry->GetEntryName(), entry->GetOriginalSize(), entry->GetCompressedSize(), ExtractEntry(*entry)});
    }
    return all;
}

std::string FixturePath(const std::string& file) { return std::string(QUILLMERE_TEST_DATA) + "/fixtures/" + file; }
std::string FamilyFixturePath(const std::string& file)
{
    return std::string(QUILLMERE_TEST_DATA) + "/fixtures-family/" + file;
}
std::string SecondFamilyFixturePath(const std::string& file)
{
    return std::string(QUILLMERE_TEST_DATA) + "/fixtures-family2/" + file;
}

namespace {

// The case's entry in whichever manifest holds it, and that set's path function.
nlohmann::json ManifestCase(const std::string& caseName, std::string (**path)(const std::string&) = nullptr)
{
    // The first set that holds the name wins. The manifests are read in this order, and one that
    // is absent or malformed makes parse throw, even if a later set holds the case.
    for (auto* set : {FixturePath, FamilyFixturePath, SecondFamilyFixturePath}) {
        std::ifstream in(set("manifest.json"));
        const auto manifest = nlohmann::json::parse(in);
        if (!manifest.contains(caseName)) continue;
        if (path) *path = set;
        return manifest.at(caseName);
    }
    throw std::invalid_argument("no known-answer case " + caseName);
}

}  // namespace

std::string KnownAnswerArchive(const std::string& caseName)
{
    std::string (*path)(const std::string&) = nullptr;
    const auto entry = ManifestCase(caseName, &path);
    // A case that names no file uses its own name: case "a" is read from "a.dat" in its set's
    // folder.
    return path(entry.value("file", caseName + ".dat"));
}

std::string CompareWithManifest(PBGArchive& archive, const std::string& caseName)
{
    // Must be a copy: at returns a reference into the temporary that ManifestCase gave, which is
    // gone after this statement. An unknown case throws here.
    const auto expected = ManifestCase(caseName).at("entries");

    std::string problems;
    std::map<std::string, bool> seen;
    for (bool more = archive.EnumFirst(); more; more = archive.EnumNext()) {
        std::string name = Cp932ToUtf8(archive.GetEntryName());
        // Replaced after the conversion, because 0x5C can also be the second byte of a code page
        // 932 character; in UTF-8 it can only be a backslash.
        for (char& c : name)
            if (c == '\\') c = '/';
        std::unique_ptr<PBGArchiveEntry> entry(archive.GetEntry());
        const Extraction x = ExtractEntry(*entry);
        // An entry the manifest lacks is reported once and compared no further.
        if (!expected.contains(name)) {
            problems += "unexpected entry " + name + "\n";
            continue;
        }
        seen[name] = true;
        const auto& want = expected.at(name);
        // A failed extraction does not end the comparison: size and hash are still checked, so one
        // entry can add several lines.
        if (!x.result) problems += name + ": Extract failed: " + x.log.Joined() + "\n";
        if (x.bytes.size() != want.at("size").get<std::size_t>())
            problems += name + ": " + std::to_string(x.bytes.size()) + " bytes, want " + want.at("size").dump() + "\n";
        if (Sha256Hex(x.bytes) != want.at("sha256").get<std::string>()) problems += name + ": SHA-256 differs\n";
        // Asks the archive, not the entry: its answer is for the entry the walk stands on, so this
        // has to come before EnumNext.
        if (archive.GetOriginalSize() != x.bytes.size()) problems += name + ": GetOriginalSize differs from the bytes extracted\n";
    }
    // The walk finds only entries that are in the archive; this pass finds the expected ones it
    // never met.
    for (const auto& [name, value] : expected.items())
        if (!seen.count(name)) problems += "missing entry " + name + "\n";
    return problems;
}

}  // namespace quillmere::testing
