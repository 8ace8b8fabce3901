/*
 * Reads an archive from its end: the footer gives the record count, the count gives the start of
 * the table, and the table gives each entry's hash, offset and size. ReadIndex checks these in
 * turn and then calls NameEntries, since the archive stores hashes instead of names. Names come
 * from a supplied list and from searching the archive's own texts, and are accepted by matching
 * hashes. ReadEntry and Extract both undo the XOR, keyed by an entry's full size and offset,
 * except for entries with the plain hash.
 */
#include "formats/cga/YuumaArchive_Base.h"

#include "codec/ByteCursor.h"
#include "codec/MinStdXor.h"
#include "codec/StreamWrite.h"

#include <algorithm>
#include <set>

namespace quillmere {
namespace {

constexpr std::uint32_t kRecordSizeField = 0x18;
constexpr std::uint32_t kFooterSizeField = 0x20;

std::uint64_t LoadU64(const std::uint8_t* p) { return LoadU32(p) | std::uint64_t{LoadU32(p + 4)} << 32; }

// Decides from an entry's first bytes whether it is worth searching for names, as its name may not
// be known yet.
bool IsSearched(const std::vector<std::uint8_t>& head)
{
    static const char* const kText[] = {".txt", ".nut"};
    const char* extension = HashedNames::ExtensionOf(head, false);
    return std::find_if(std::begin(kText), std::end(kText), [&](const char* e) { return std::string(e) == extension; }) !=
           std::end(kText);
}

// The folder of a UTF-8 path with its '/', or "".
std::string FolderOf(const std::string& path)
{
    // "data/a.nut" gives "data/", while "a.nut" gives an empty folder.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// XORs in each byte and then multiplies, wrapping at 32 bits. With signExtend, byte 0x83 goes in
// as 0xFFFFFF83 instead of 0x83, so the two forms can differ only for names with bytes above 0x7F.
std::uint32_t YuumaArchive_Base::NameHash(const std::string& utf8, bool signExtend)
{
    std::uint32_t h = 0x811C9DC5u;
    for (const char c : utf8) {
        const std::uint32_t value = signExtend ? static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)))
                                               : static_cast<unsigned char>(c);
        h = (h ^ value) * 0x01000193u;
    }
    return h;
}

bool YuumaArchive_Base::ReadIndex(EntryList& entries)
{
    std::istream& file = input_.stream();
    const std::uint64_t length = input_.length();
    // Also keeps the subtraction below from wrapping on a very short file.
    if (length < kFooterSize) return Reject(Rejection::FooterCut);
    const std::uint64_t footerAt = length - kFooterSize;
    std::uint8_t footer[kFooterSize];
    // An earlier read may have left the stream at its end or failed, and reads would go on failing
    // until that state is cleared.
    file.clear();
    file.seekg(static_cast<std::streamoff>(footerAt));
    if (!file.read(reinterpret_cast<char*>(footer), kFooterSize)) return Reject(Rejection::FooterCut);
    // The footer's own position is part of its key, so its fields mean nothing until this has run.
    MinStdXor(footer, kFooterSize, kFooterSize, footerAt);
    if (LoadU32(footer + 20) != kRecordSizeField || LoadU32(footer + 28) != kFooterSizeField) return Reject(Rejection::FooterSizes);
    const std::uint32_t count = LoadU32(footer + 24);
    // The leading fields are kept as they are, without being checked.
    for (std::size_t i = 0; i < footerFields_.size(); ++i) footerFields_[i] = LoadU32(footer + 4 * i);
    // Sizes of 24 and 32 where they belong are this format's mark: from here
    // on a damaged archive is refused with its reason.
    const std::uint64_t tableSize = std::uint64_t{count} * kRecordSize;
    // The product is formed in 64 bits, so even the largest count cannot wrap and slip past this
    // test.
    if (tableSize > footerAt)
        return Refuse(Rejection::CountPastFile, "its table of " + std::to_string(count) +
                                                    " entries would be larger than the file: the archive is damaged");
    const std::uint64_t tableAt = footerAt - tableSize;

    // The table is read and checked in pieces: a count that only fits a
    // sparse file costs no memory before its first bad record.
    std::uint8_t piece[kRecordSize * 2048];
    std::uint64_t done = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // A piece holds 2048 whole records, so none is split between two reads. The offset returns
        // to 0 at records 0, 2048 and 4096; a table of 5000 records is read as 2048, 2048 and 904.
        const std::size_t at = static_cast<std::size_t>((std::uint64_t{i} * kRecordSize) % sizeof piece);
        if (at == 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, tableSize - done));
            file.clear();
            file.seekg(static_cast<std::streamoff>(tableAt + done));
            if (!file.read(reinterpret_cast<char*>(piece), static_cast<std::streamsize>(n)))
                return Refuse(Rejection::TableCut, "its table cannot be read: the archive is damaged");
            // The key uses the size and start of the whole table, with done as the position in it,
            // so the pieces decode as one continuous stream.
            MinStdXor(piece, n, tableSize, tableAt, done);
            done += n;
        }
        const std::uint8_t* r = piece + at;
        const std::uint64_t offset = LoadU64(r + 8);
        const std::uint64_t size = LoadU64(r + 16);
        // Comparing with the room left avoids adding two 64-bit values from the file, whose sum
        // could wrap. An empty entry exactly at the table's start is accepted.
        if (offset > tableAt || size > tableAt - offset)
            return Refuse(Rejection::EntryPastTable, "entry " + std::to_string(i + 1) + " of " + std::to_string(count) +
                                                         " runs past the start of the table: the archive is damaged");
        // Past this test the size fits the entry's 32-bit field, so the cast below loses nothing.
        if (size > 0xFFFFFFFFu)
            return Refuse(Rejection::EntryTooLarge,
                          "entry " + std::to_string(i + 1) + " is 4 GiB or larger, which Quillmere does not support");
        EntryRecord record;
        // The table gives the hash 64 bits, but only the low 32 are kept and compared with name
        // hashes.
        record.hash = static_cast<std::uint32_t>(LoadU64(r));
        record.dataOffset = offset;
        record.size = static_cast<std::uint32_t>(size);
        entries.push_back(std::move(record));
    }
    data_ = {0, tableAt};
    // Naming waits until all records are read, because it matches names against the full set of
    // hashes and reads entry data.
    NameEntries(entries);
    RefuseOverlaps(entries);
    return true;
}

std::vector<std::uint8_t> YuumaArchive_Base::ReadEntry(const EntryRecord& entry, std::size_t most)
{
    std::vector<std::uint8_t> bytes = ReadStoredHead(input_.stream(), entry.dataOffset, entry.size, most);
    // The key takes the entry's full size, not the number of bytes read, so a partial head decodes
    // to the same bytes as the start of the whole entry.
    if (entry.hash != kPlainHash) MinStdXor(bytes.data(), bytes.size(), entry.size, entry.dataOffset);
    return bytes;
}

void YuumaArchive_Base::NameEntries(EntryList& entries)
{
    std::vector<std::uint32_t> hashes;
    hashes.reserve(entries.size());
    for (const EntryRecord& e : entries) hashes.push_back(e.hash);
    HashedNames names(std::move(hashes));
    // Runs parallel to entries. The UTF-8 form is kept beside the CP932 one because the text
    // search takes folders from it.
    std::vector<std::string> utf8(entries.size());  // the names found so far, as hashed

    std::vector<std::size_t> namedNow;
    const auto offer = [&](const std::string& name, const std::string& cp932, NameOrigin origin) {
        // Both ways of widening bytes are tried. They agree for pure ASCII names, and then just
        // one hash is offered.
        const std::uint32_t both[] = {NameHash(name, true), NameHash(name, false)};
        namedNow.clear();
        const std::size_t newly = names.Offer(cp932, both, both[0] == both[1] ? 1 : 2, origin, &namedNow);
        // Remembers the name for the entries this offer has just named, so the search can use
        // their folders.
        for (const std::size_t i : namedNow) utf8[i] = name;
        return newly;
    };
    // Listed names go first, so the entries they name already have folders when the search begins.
    if (nameOptions_)
        for (const ListedName& listed : nameOptions_->listed)
            if (!listed.cp932.empty()) offer(listed.utf8, listed.cp932, NameOrigin::Listed);

    // Texts and scripts name other entries: search those at hand until no new name turns up.
    std::vector<std::vector<std::uint8_t>> heads(entries.size());
    // The heads are read once and serve both the choice of entries to search and the naming of the
    // rest.
    for (std::size_t i = 0; i < entries.size(); ++i) heads[i] = ReadEntry(entries[i], HashedNames::kHeadBytes);
    names.SearchTexts([&](std::size_t i) { return IsSearched(heads[i]); },
                      [&](std::size_t i, std::size_t most) { return ReadEntry(entries[i], most); },
                      [&](std::size_t i) { return FolderOf(utf8[i]); },
                      [&](const std::string& candidate) -> std::size_t {
                          std::string cp932;
                          const bool ascii = std::all_of(candidate.begin(), candidate.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
                          // ASCII is the same in UTF-8 and CP932, so it needs no converter.
                          // Another candidate is dropped, counting as no new name, when there is
                          // no converter or the conversion fails.
                          if (ascii) cp932 = candidate;
                          else if (!nameOptions_ || !nameOptions_->utf8ToCp932 || !nameOptions_->utf8ToCp932(candidate, cp932)) return 0;
                          return offer(candidate, cp932, NameOrigin::Found);
                      },
                      true);
    // Runs after the search so that entries still without a name get one from their first bytes
    // only once the other sources are used up.
    names.NameTheRest([&](std::size_t i) { return heads[i]; }, false);
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].name = names.name(i);
    nameReport_ = names.Report();
}

bool YuumaArchive_Base::Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user)
{
    const bool plain = entry.hash == kPlainHash;
    return ExtractTransformed(input_.stream(), entry.Name(), entry.dataOffset, entry.size, out, progress, user,
                              [&](std::uint8_t* bytes, std::size_t n, std::uint64_t position) {
                                  // The data arrives in pieces, and position keeps the XOR stream
                                  // in step with the entry; plain entries pass through unchanged.
                                  if (!plain) MinStdXor(bytes, n, entry.size, entry.dataOffset, position);
                              });
}

}  // namespace quillmere
