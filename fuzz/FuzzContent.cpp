// The checks that decide keys from what an archive holds. Input: a range
// (2 + 2 bytes), an original size (2 bytes), a choice byte, then the "file".
// - The WAVE, text and JPEG checks on the file, over the range.
// - The file as a WAVE, JPEG, .msg or .txt file (choice bits 4-5) in a PBGZ
//   archive of th09's table (bit 3), else the th08 trial's (bit 6) or th08's:
//   opening descrambles it every way the tables differ and compares what the
//   checks say. One archive a run: compressing it is most
//   of a run's time.
// - The file as the stored bytes of one compressed RECORD32 and THA1 entry of
//   the original size: opening decodes it with every key. A trustworthy choice
//   must decode the entry, and no other key may decode it to other bytes.

#include "archive/PBGArchive.h"
#include "codec/ByteCursor.h"
#include "codec/MemoryStream.h"
#include "formats/pbgz/ContentChecks.h"
#include "formats/pbgz/KaguyaArchive_Base.h"
#include "formats/tha1/KanakoArchive_Base.h"
#include "formats/record32/MimaArchive_Base.h"
#include "formats/pbgz/PbgzWriter.h"
#include "formats/record32/Record32Writer.h"
#include "formats/tha1/Tha1Writer.h"

#include <memory>
#include <optional>

using namespace quillmere;

namespace {

constexpr std::size_t kParameters = 7;

bool Accept(const char*, void*) { return true; }

// The one entry's bytes with the keys in use, or nothing when it does not decode.
std::optional<Bytes> Decoded(PBGArchive& archive)
{
    std::unique_ptr<PBGArchiveEntry> entry(archive.GetEntry());
    VectorOutputStream out;
    if (!entry->Extract(out, &Accept, nullptr)) return std::nullopt;
    return out.bytes();
}

// Opens the archive, then decodes its one entry with each key in turn.
template <class Base, class UseKey>
void CheckKeyChoice(const Bytes& bytes, std::size_t keyCount, UseKey useKey)
{
    MemoryInputStream in(bytes);
    PBGArchiveTemplate<Base> archive;
    if (!archive.Open(in, bytes.size()) || !archive.EnumFirst()) return;
    const KeyReport report = archive.Keys();
    if (report.basis != KeyReport::Basis::Verified) return;
    std::vector<std::optional<Bytes>> decoded;
    std::size_t chosen = keyCount;
    for (std::size_t key = 0; key < keyCount; ++key) {
        useKey(archive, key);
        if (archive.Keys().table == report.table) chosen = key;
        decoded.push_back(Decoded(archive));
    }
    if (chosen == keyCount || !decoded[chosen]) __builtin_trap();
    for (const auto& other : decoded)
        if (other && *other != *decoded[chosen]) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kParameters) return 0;
    const std::size_t from = LoadU16(data), to = LoadU16(data + 2);
    const std::uint32_t originalSize = LoadU16(data + 4);
    const Bytes file(data + kParameters, data + size);

    WaveSamplesLook(file, from, to);
    TextLook(file, from, to);
    StartsLikeJpeg(file);

    const std::uint8_t choice = data[6];
    const char* const names[] = {"bgm.wav", "title.jpg", "e01.msg", "readme.txt"};
    const PbgzKeys table = choice & 8 ? PbgzKeys::Alternative : choice & 64 ? PbgzKeys::Th08Trial : PbgzKeys::Eiyashou;
    const Bytes archive = WritePbgz({{names[(choice >> 4) & 3], file}}, table);
    MemoryInputStream in(archive);
    PBGArchiveTemplate<KaguyaArchive_Base> pbgz;
    pbgz.Open(in, archive.size());

    RecordIndexRecord record;
    record.signature = kRecordRunLength;
    record.name = "BGM.DAT";
    record.storedSize = static_cast<std::uint32_t>(file.size());
    record.originalSize = originalSize;
    record.dataOffset = 2 * kRecordSize;
    Bytes record32 = EncodeRecord32(record);
    record32.resize(2 * kRecordSize, 0);
    record32.insert(record32.end(), file.begin(), file.end());
    CheckKeyChoice<MimaArchive_Base>(record32, MimaArchive_Base::kKeyCount, [](auto& archive, std::size_t key) {
        archive.UseDataKey(static_cast<MimaArchive_Base::KeyIndex>(key));
    });

    // The name's byte sum picks the key set's row (choice bits 0-2).
    const std::string name = std::string("entry") + static_cast<char>('a' + choice % 8);
    const Bytes index = EncodeTha1IndexRecords({{name, kTha1HeaderSize, originalSize}});
    const Bytes packed = PackTha1Index(index);
    Bytes tha1 = EncodeTha1Header(static_cast<std::uint32_t>(index.size()), static_cast<std::uint32_t>(packed.size()), 1);
    tha1.insert(tha1.end(), file.begin(), file.end());
    tha1.insert(tha1.end(), packed.begin(), packed.end());
    CheckKeyChoice<KanakoArchive_Base>(tha1, KanakoArchive_Base::kTableCount, [](auto& archive, std::size_t table) {
        archive.UseKeyTable(static_cast<KanakoArchive_Base::TableIndex>(table));
    });
    return 0;
}
