#pragma once

#include "archive/Detection.h"
#include "archive/PBGArchive.h"
#include "codec/MemoryStream.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::testing {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes bytes to a file in the folder and returns its full path.
    std::string Write(const std::string& name, const Bytes& bytes) const;

private:
    std::filesystem::path path_;
};

Bytes ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);
Bytes ToBytes(const std::string& text);
// The parts one after another.
Bytes Concat(std::initializer_list<Bytes> parts);

// Deterministic test contents: text-like (compressible), a PCM WAVE file of
// a tone (size bytes in all, header included), runs of a few byte values
// (run-length compressible), 32-bit pixels of flat and graded bands, or noise.
Bytes TextBytes(std::size_t size, std::uint32_t seed = 1);
// Text in the games' code page 932: double-byte characters, half-width
// katakana and ASCII, lines ended by CR LF, as their .txt and .msg files hold.
Bytes Cp932TextBytes(std::size_t size, std::uint32_t seed = 1);
Bytes WaveBytes(std::size_t size, std::uint32_t seed = 1, unsigned channels = 1, unsigned bits = 16);
Bytes RunsBytes(std::size_t size, std::uint32_t seed = 1);
Bytes PixelBytes(std::size_t size, std::uint32_t seed = 1);  // 32-bit BGRA pixels
Bytes NoiseBytes(std::size_t size, std::uint32_t seed = 1);

// Stored names are code page 932; the known-answer manifest is UTF-8.
std::string Cp932ToUtf8(const std::string& bytes);

// Every text a progress callback received, in order.
struct ProgressLog {
    std::vector<std::string> texts;
    int refuseAt = -1;  // index of the call to answer false, -1 for never

    static bool Callback(const char* text, void* user);
    std::string Joined() const;
};

// Extracts one entry into memory with a recording callback.
struct Extraction {
    bool result = false;
    Bytes bytes;
    ProgressLog log;
};
Extraction ExtractEntry(PBGArchiveEntry& entry, int refuseAt = -1);

// An archive opened from bytes in memory, which it keeps.
template <class Base>
class MemoryArchive : public PBGArchiveTemplate<Base> {
public:
    explicit MemoryArchive(Bytes bytes) : bytes_(std::move(bytes)), stream_(bytes_) {}
    bool OpenHeldBytes() { return PBGArchiveTemplate<Base>::Open(stream_, bytes_.size()); }

private:
    Bytes bytes_;
    MemoryInputStream stream_;
};

// Opens bytes with one reader; null when Open turns them down or the reader
// refuses the archive (as detection would: such an archive is never shown).
// Tests that look at the reason open a MemoryArchive themselves.
template <class Base>
std::unique_ptr<MemoryArchive<Base>> OpenBytes(Bytes bytes)
{
    auto archive = std::make_unique<MemoryArchive<Base>>(std::move(bytes));
    if (!archive->OpenHeldBytes() || !archive->Refusal().empty()) return nullptr;
    return archive;
}

// Bytes in memory and a stream over them, for detection or for one of its
// steps; what they open is held in current, declared last so that it is gone
// before the stream it reads.
struct MemoryFile {
    explicit MemoryFile(Bytes contents) : bytes(std::move(contents)), in(bytes) {}
    ArchiveSource Source() { return {nullptr, &in, bytes.size()}; }
    bool Detect(const KeyTableChoice& choice = {}, std::string* why = nullptr)
    {
        return OpenArchiveStream(current, choice, in, bytes.size(), why);
    }

    Bytes bytes;
    MemoryInputStream in;
    CurrentArchive current;
};

// Every entry of an opened archive, in index order: name, the result and log of its extraction, the bytes.
struct ExtractedEntry {
    std::string name;
    std::uint32_t originalSize = 0, compressedSize = 0;
    Extraction extraction;
};
std::vector<ExtractedEntry> ExtractAll(PBGArchive& archive);

// The known-answer archives and their manifests: the first set, one archive
// per format, and the wider family's (later key tables, content decisions).
std::string FixturePath(const std::string& file);
std::string FamilyFixturePath(const std::string& file);
// The second family's set (trial tables and later formats), whose manifest
// names each case's file.
std::string SecondFamilyFixturePath(const std::string& file);
// The archive of a known-answer case, in whichever set holds it.
std::string KnownAnswerArchive(const std::string& caseName);

// Opens nothing itself: walks an opened archive, extracts every entry and
// compares names, sizes and SHA-256 with the manifest's case (in either set). Gives a
// description of every difference, empty when all matched.
std::string CompareWithManifest(PBGArchive& archive, const std::string& caseName);

}  // namespace quillmere::testing
