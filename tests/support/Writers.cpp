/*
 * Lists the archive writers in one table, so that a test can run the same files through every
 * format in it. Each row pairs a writer with a function that predicts the name the reader will
 * list, because several formats shorten, number or hash names. The helpers before the table adapt
 * writers to the common signature and work out those names. A writer and its name function must
 * agree: both RECORD32 rows get theirs from ToShortName.
 */
#include "tests/support/Writers.h"

#include "formats/cga/CgaWriter.h"
#include "formats/cga/YuumaArchive_Base.h"
#include "formats/tfpk/KokoroArchive_Base.h"
#include "formats/tfpk/TfpkWriter.h"
#include "formats/fixed108/Fixed108Writer.h"
#include "formats/mt19937/Mt19937Writer.h"
#include "formats/pbg3/Pbg3Writer.h"
#include "formats/pbg4/Pbg4Writer.h"
#include "formats/pbgz/PbgzWriter.h"
#include "formats/record32/Record32Writer.h"
#include "formats/record32x/Record32xWriter.h"
#include "formats/tha1/Tha1Writer.h"
#include "formats/pbg1a/Pbg1aWriter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace quillmere::testing {
namespace {

// PBG1A stores no names.
std::vector<std::uint8_t> WritePbg1aFiles(const std::vector<StoredFile>& files)
{
    std::vector<std::vector<std::uint8_t>> contents;
    for (const StoredFile& file : files) contents.push_back(file.data);
    return WritePbg1a(contents);
}

// Leaves the key table to WritePbgz's default; a function's default arguments are lost once it is
// held in a std::function.
std::vector<std::uint8_t> WriteEiyashouPbgz(const std::vector<StoredFile>& files) { return WritePbgz(files); }

// The record-index formats hold 8.3 names without folders: keep the last
// component, upper-cased, with characters the names cannot hold as '_'.
std::string ShortPart(const std::string& part, std::size_t most)
{
    std::string out;
    for (const char byte : part) {
        const auto c = static_cast<unsigned char>(byte);
        if (out.size() == most) break;
        // The range test comes first for a reason: strchr also finds the terminating zero, so a
        // zero byte would otherwise match.
        const bool valid = c >= 0x20 && c <= 0x7E && !std::strchr("+,.;=[]/\\", static_cast<char>(c));
        out += valid ? static_cast<char>(std::toupper(c)) : '_';
    }
    return out;
}

std::string ToShortName(const std::string& name)
{
    // Without a folder find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name.
    const std::string file = name.substr(name.find_last_of("/\\") + 1);
    const std::size_t dot = file.find_last_of('.');
    // Only the last dot separates the extension; earlier ones become '_', so "a.b.txt" gives
    // "A_B.TXT". A name such as ".txt" has no base and becomes "_.TXT".
    std::string base = ShortPart(file.substr(0, dot), 8);
    if (base.empty()) base = "_";
    const std::string extension = dot == std::string::npos ? "" : ShortPart(file.substr(dot + 1), 3);
    return extension.empty() ? base : base + "." + extension;
}

std::string KeptName(const StoredFile& file, std::size_t) { return file.name; }
std::string ShortName(const StoredFile& file, std::size_t) { return ToShortName(file.name); }
// PBG1A's reader names entries by position: "DATA" and at least four digits.
std::string NumberedName(const StoredFile&, std::size_t index)
{
    const std::string digits = std::to_string(index);
    // Index 7 gives "DATA0007" and 12345 gives "DATA12345": longer numbers are not cut.
    return "DATA" + std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
}

template <class Write>
auto WithShortNames(Write write)
{
    return [write](const std::vector<StoredFile>& files) {
        // Works on a copy, as the caller still needs the original names. Different long names can
        // become the same short one.
        std::vector<StoredFile> renamed = files;
        for (auto& f : renamed) f.name = ToShortName(f.name);
        return write(renamed);
    };
}

// CGA stores hashes only: opened without a list, an entry is named after its
// hash and its first bytes.
std::string UnknownName(const StoredFile& file, std::size_t)
{
    std::string name = file.name;
    // The hash is taken over forward slashes, so both spellings of a path give the same name.
    std::replace(name.begin(), name.end(), '\\', '/');
    char text[32];
    std::snprintf(text, sizeof text, "unknown\\%08X", static_cast<unsigned>(YuumaArchive_Base::NameHash(name)));
    // Bounded by the file's size, since a file may be shorter than the head.
    const std::vector<std::uint8_t> head(file.data.begin(), file.data.begin() + static_cast<std::ptrdiff_t>(std::min(file.data.size(), HashedNames::kHeadBytes)));
    return text + std::string(HashedNames::ExtensionOf(head, false));
}

// TFPK stores each name relative to its folder and the folder only as a
// hash: opened without a list, a name keeps its folder's hash.
std::string FolderHashName(const StoredFile& file, std::size_t)
{
    std::size_t slash = std::string::npos;
    for (std::size_t at = 0; at < file.name.size(); ++at) {
        const auto c = static_cast<unsigned char>(file.name[at]);
        // The second byte of such a character can be 0x5C, a backslash. Skipping it keeps a name
        // like 0x95 0x5C from being split in the middle.
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ++at;  // a double-byte character
        else if (c == '\\' || c == '/') slash = at;
    }
    // A name without a folder has nothing to hash and is listed unchanged.
    if (slash == std::string::npos) return file.name;
    char text[32];
    // The slash at the end belongs to the hashed folder, hence slash + 1.
    std::snprintf(text, sizeof text, "unknown\\%08X\\", static_cast<unsigned>(KokoroArchive_Base::NameHashV0(file.name.substr(0, slash + 1))));
    return text + file.name.substr(slash + 1);
}

}  // namespace

const std::vector<FormatWriter>& AllWriters()
{
    // Built on the first call and shared by later ones. The lambdas fix a writer's extra argument
    // or leave it to its default.
    static const std::vector<FormatWriter> writers = {
        {"RECORD32", "record32.dat",
         WithShortNames([](const std::vector<StoredFile>& f) { return WriteRecord32(f); }), false, ShortName},
        {"RECORD32X", "record32x.dat",
         WithShortNames([](const std::vector<StoredFile>& f) { return WriteRecord32x(f); }), false, ShortName},
        {"PBG1A", "pbg1a.dat", WritePbg1aFiles, true, NumberedName},
        {"PBG3", "pbg3.dat", WritePbg3, true, KeptName},
        {"PBG4", "pbg4.dat", WritePbg4, true, KeptName},
        {"PBGZ", "pbgz.dat", WriteEiyashouPbgz, true, KeptName},
        {"THA1", "tha1.dat", [](const std::vector<StoredFile>& f) { return WriteTha1(f); }, true, KeptName},
        {"MT19937", "mt19937.dat", [](const std::vector<StoredFile>& f) { return WriteMt19937(f, MtIndexVariant::MtAndSteppedXor); },
         true, KeptName},
        {"FIXED108", "fixed108.dat", WriteFixed108, true, KeptName},
        {"CGA", "cga.dat", WriteCga, true, UnknownName},
        {"TFPK", "tfpk.dat", WriteTfpk, true, FolderHashName},
    };
    return writers;
}

}  // namespace quillmere::testing
