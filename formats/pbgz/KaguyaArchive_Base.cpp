/*
 * Opens "PBGZ" archives and streams their entries out decoded. ReadIndex unscrambles the header,
 * follows it to the index, turns the records into entries, then works out stored sizes and the
 * data area before a key table is decided. Extract relies on all of that: it runs the LZSS decoder
 * from the entry's offset into an EntrySink, which descrambles by the table in use and writes on
 * to the caller's stream. Both share input_, so its position and error flags carry over between
 * calls and Extract resets them before decoding.
 */
#include "formats/pbgz/KaguyaArchive_Base.h"

#include "codec/ByteCursor.h"
#include "codec/Lzss.h"
#include "codec/MemoryStream.h"
#include "codec/StreamWrite.h"
#include <algorithm>
#include <climits>

namespace quillmere {

const KeySet KaguyaArchive_Base::kHeaderKeys{0x1B, 0x37, 12, 0x400};
const KeySet KaguyaArchive_Base::kIndexKeys{0x3E, 0x9B, 0x80, 0x400};

const KaguyaArchive_Base::TypeKeyTable KaguyaArchive_Base::kEiyashouTable = {{
    {'M', {0x1B, 0x37, 0x40, 0x2000}},
    {'T', {0x51, 0xE9, 0x40, 0x3000}},
    {'A', {0xC1, 0x51, 0x1400, 0x2000}},
    {'J', {0x03, 0x19, 0x1400, 0x7800}},
    {'E', {0xAB, 0xCD, 0x200, 0x1000}},
    {'W', {0x12, 0x34, 0x400, 0x2800}},
    {'-', {0x35, 0x97, 0x80, 0x2800}},
    {'*', {0x99, 0x37, 0x400, 0x1000}},
}};

// Departs from kEiyashouTable in M and W (limit only) and in A and J (block length and limit). The
// T, E, '-' and '*' rows are equal, so entries of those types come out the same under either
// table.
const KaguyaArchive_Base::TypeKeyTable KaguyaArchive_Base::kAlternativeTable = {{
    {'M', {0x1B, 0x37, 0x40, 0x2800}},
    {'T', {0x51, 0xE9, 0x40, 0x3000}},
    {'A', {0xC1, 0x51, 0x400, 0x400}},
    {'J', {0x03, 0x19, 0x400, 0x400}},
    {'E', {0xAB, 0xCD, 0x200, 0x1000}},
    {'W', {0x12, 0x34, 0x400, 0x400}},
    {'-', {0x35, 0x97, 0x80, 0x2800}},
    {'*', {0x99, 0x37, 0x400, 0x1000}},
}};

// th08's table with the limits the 0.01 trial used: larger for M, T, A, W and '-'.
const KaguyaArchive_Base::TypeKeyTable KaguyaArchive_Base::kTrialTable = {{
    {'M', {0x1B, 0x37, 0x40, 0xC800}},
    {'T', {0x51, 0xE9, 0x40, 0xC800}},
    {'A', {0xC1, 0x51, 0x1400, 0xC800}},
    {'J', {0x03, 0x19, 0x1400, 0x7800}},
    {'E', {0xAB, 0xCD, 0x200, 0x1000}},
    {'W', {0x12, 0x34, 0x400, 0x5000}},
    {'-', {0x35, 0x97, 0x80, 0xC800}},
    {'*', {0x99, 0x37, 0x400, 0x1000}},
}};

const KaguyaArchive_Base::TypeKeyTable& KaguyaArchive_Base::KeyTable(std::size_t table)
{
    // The order must follow the Table enum, since its values index this array.
    static const TypeKeyTable* const tables[kTableCount] = {&kEiyashouTable, &kAlternativeTable, &kTrialTable};
    // A number past the last table falls back to the Touhou Eiyashou table instead of reading
    // outside the array.
    return *tables[table < kTableCount ? table : kEiyashou];
}

namespace {

// 'P' (0x50) is the lowest byte, so the value matches a little-endian load of the first four
// bytes.
constexpr std::uint32_t kSignature = 0x5A474250;  // "PBGZ"
constexpr std::int32_t kHeaderBlockSize = 12;
// Four signature bytes and the 12 scrambled ones; entry data can start no earlier.
constexpr std::size_t kFileHeaderSize = 16;
// A record is a name, its zero, and three 32-bit fields; names longer than
// any file system takes make the index malformed.
constexpr std::size_t kMaxRecordSize = (32 << 10) + 13;

}  // namespace

bool KaguyaArchive_Base::Bid(const FileHead& head) { return head.size >= 4 && LoadU32(head.bytes) == kSignature; }

bool KaguyaArchive_Base::ReadIndex(EntryList& entries)
{
    std::istream& file = input_.stream();
    const std::uint64_t length = input_.length();
    std::uint8_t signature[4] = {};
    if (!file.read(reinterpret_cast<char*>(signature), 4)) return Reject(Rejection::HeaderCut);
    if (LoadU32(signature) != kSignature) return Reject(Rejection::Signature);
    VectorOutputStream header;
    if (!InterleavedXorDecrypt(file, header, kHeaderBlockSize, kHeaderKeys)) return Reject(Rejection::HeaderCut);
    const std::uint8_t* h = header.bytes().data();
    // The subtractions are unsigned: a stored count of 123459 gives 3, while a stored index offset
    // of 345677 wraps to 4294967295 and fails the offset check below unless the file is longer
    // than that.
    const std::uint32_t count = LoadU32(h) - kCountAddend;
    const std::uint32_t indexOffset = LoadU32(h + 4) - kIndexOffsetAddend;
    const std::uint32_t indexLength = LoadU32(h + 8) - kIndexLengthAddend;
    if (indexOffset >= length) return Reject(Rejection::IndexOffset);

    IndexParser index(count, kMaxRecordSize, [&](ByteCursor& record) {
        const char* name = nullptr;
        std::size_t nameLength = 0;
        StoredEntry entry;
        std::uint32_t entrySize = 0;  // the decoded entry, its 4-byte header included
        // Nothing is stored until the whole record has been read, the skipped last field included,
        // so a record still cut short leaves neither a name nor an entry behind.
        if (!record.ReadCString(name, nameLength) || !record.ReadU32(entry.dataOffset) || !record.ReadU32(entrySize) ||
            !record.Skip(4))
            return IndexParser::Step::More;
        if (entry.dataOffset >= length) return RejectRecord(Rejection::DataOffset);
        // An entrySize below 4 wraps here, e.g. 3 becomes 4294967295. The entry stays listed and
        // Extract turns it down.
        entry.originalSize = entrySize - static_cast<std::uint32_t>(kEntryHeaderSize);
        entry.name = names_.Add(name, nameLength);
        entries.push_back(entry);
        return IndexParser::Step::Read;
    }, indexLength);
    file.seekg(indexOffset);
    const auto indexSize = static_cast<std::int32_t>(static_cast<std::uint32_t>(length) - indexOffset);
    if (!ReadScrambledLzss(file, indexSize, kIndexKeys, index)) return Reject(Rejection::IndexUnread);
    if (index.Malformed()) return Refuse(Rejection::RecordTooLong, kIndexMalformed);
    if (!index.Complete()) return Refuse(Rejection::IndexShort, kIndexShort);

    // No stored size is taken from the records, so it has to be computed here, before Extract or
    // the overlap check can use it.
    ComputeStoredSizes(entries, indexOffset);
    data_ = {kFileHeaderSize, indexOffset};
    // Unlike the failures above, a wrong length does not end the reading: the refusal is noted and
    // the entries stay available.
    if (index.received() != indexLength) Refuse(Rejection::IndexLength, DescribeIndexLength(index.received(), indexLength));
    RefuseOverlaps(entries);
    // Comes last because it goes by the entries' names and sizes and decodes the heads of some
    // from the file.
    DecideKeyTable(entries);
    return true;
}

namespace {

constexpr std::size_t kEntryHeaderSize = KaguyaArchive_Base::kEntryHeaderSize;

// Takes a decoded entry as the decoder produces it: "edz" and the type byte,
// then the file. The stretch of the file its key set descrambles is gathered
// and descrambled in one piece; the rest passes straight through.
class EntrySink : public std::streambuf {
public:
    // size is the file's length without the 4-byte entry header. The table is held by reference
    // and must outlive the sink.
    EntrySink(std::ostream& out, const KaguyaArchive_Base::TypeKeyTable& table, std::uint32_t size)
        : out_(out), table_(table), size_(size)
    {
    }

    bool headerBad() const { return headerBad_; }
    // The whole file went through, descrambled where its keys say.
    bool Complete() const { return written_ == size_ && !failed_; }

protected:
    int_type overflow(int_type c) override
    {
        // An eof argument carries no byte to store, so it is answered with a value that does not
        // signal failure.
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return Take(reinterpret_cast<const std::uint8_t*>(&byte), 1) ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* data, std::streamsize size) override
    {
        return Take(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)) ? size : 0;
    }

private:
    // Cuts the decoder's output at the header and window borders, wherever its chunks fall. If the
    // first chunk has 10 bytes, 4 complete the header, StartFile sets the window size, and the
    // other 6 go to the window or, past its end, straight out.
    bool Take(const std::uint8_t* data, std::size_t size)
    {
        while (size > 0 && !failed_) {
            std::size_t n = 0;
            if (header_.size() < kEntryHeaderSize) {
                n = std::min(size, kEntryHeaderSize - header_.size());
                header_.insert(header_.end(), data, data + n);
                if (header_.size() == kEntryHeaderSize) StartFile();
            } else if (window_.size() < windowSize_) {
                n = std::min(size, windowSize_ - window_.size());
                window_.insert(window_.end(), data, data + n);
                if (window_.size() == windowSize_) DescrambleWindow();
            } else {
                n = size;
                Write(data, n);
            }
            data += n;
            size -= n;
        }
        return !failed_;
    }
    void StartFile()
    {
        const bool edz = header_[0] == 'e' && header_[1] == 'd' && header_[2] == 'z';
        const TypeKey* row = edz ? KaguyaArchive_Base::FindRow(table_, header_[3]) : nullptr;
        if (!row) {
            // Both flags are set: failed_ stops Take, and headerBad_ lets Extract report
            // corruption rather than failed decryption.
            headerBad_ = failed_ = true;
            return;
        }
        keys_ = row->keys;
        windowSize_ = static_cast<std::size_t>(DescrambledBytes(static_cast<std::int32_t>(size_), keys_));
        window_.reserve(windowSize_);
        if (windowSize_ == 0) DescrambleWindow();
    }
    void DescrambleWindow()
    {
        // Gets the whole file's size, not the window's, because the stretch to descramble is
        // worked out from it; the window was sized from the same size and keys.
        DescrambleHead(window_.data(), static_cast<std::int32_t>(size_), keys_);
        Write(window_.data(), window_.size());
        std::vector<std::uint8_t>().swap(window_);
        // Zero closes the window for good. With the old size kept, the emptied window would start
        // gathering the following bytes again.
        windowSize_ = 0;
    }
    void Write(const std::uint8_t* data, std::size_t size)
    {
        failed_ = failed_ || !WriteBytes(out_, data, size);
        // Counts bytes even after a failed write, which is why Complete() also looks at failed_.
        written_ += size;
    }

    using TypeKey = KaguyaArchive_Base::TypeKey;
    std::ostream& out_;
    const KaguyaArchive_Base::TypeKeyTable& table_;
    std::uint32_t size_;
    std::vector<std::uint8_t> header_, window_;
    std::size_t windowSize_ = 0;
    KeySet keys_;
    std::uint64_t written_ = 0;
    bool headerBad_ = false, failed_ = false;
};

}  // namespace

bool KaguyaArchive_Base::Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user)
{
    if (!ReportStart(progress, user, NameOf(entry))) return false;
    // Writers store an empty file as a header alone; its bytes are not looked at.
    if (entry.originalSize == 0) return ReportFinished(progress, user);
    // An entry size below 4 wraps the original size past what any entry can hold.
    if (entry.originalSize > static_cast<std::uint32_t>(INT32_MAX)) return ReportFailure(progress, user, text::kDecryptionFailed);
    if (entry.storedSize == 0 || !data_.Holds(entry.dataOffset, entry.storedSize)) return ReportFailure(progress, user, text::kCorrupted);
    std::istream& file = input_.stream();
    // An earlier read may have left the fail flag set, and seekg does nothing on a failed stream.
    file.clear();
    file.seekg(entry.dataOffset);
    EntrySink sink(out, *table_, entry.originalSize);
    std::ostream decoded(&sink);
    const std::uint64_t size = kEntryHeaderSize + std::uint64_t{entry.originalSize};
    const LzssResult result = LzssDecode(file, decoded, size);
    // Checked first because a failed write also leaves the sink incomplete and would otherwise be
    // reported as a decryption failure. The bad header check precedes the completeness check for
    // the same reason.
    if (OutputRefused(out)) return false;
    if (file.bad()) return ReportFailure(progress, user, text::kReadErrorPbgz);
    if (sink.headerBad()) return ReportFailure(progress, user, text::kCorrupted);
    // Too few bytes to descramble and write is the descrambling running out of data.
    if (result.produced < size || !sink.Complete()) return ReportFailure(progress, user, text::kDecryptionFailed);
    // The right number of bytes is not enough: the LZSS stream must also end, and fill its stored
    // bytes. By now the file has been written to out, so a false result can leave output behind.
    const bool filled = result.ended && !file.fail() && LzssFilledStoredBytes(file, entry.dataOffset, entry.storedSize);
    if (!filled) return ReportFailure(progress, user, text::kCorrupted);
    return ReportFinished(progress, user);
}

}  // namespace quillmere
