/*
 * Opens TFPK archives, whose tables are stored as RSA blocks and whose entries are identified by
 * name hashes rather than names. ReadIndex picks the modulus on the first table block, then reads
 * the folders, the name list and the file records in the order they are stored, with BlockReader
 * tracking the position. NameEntries then matches hashes with names from the stored list, the
 * user's lists and the texts inside the archive. version_ decides the table layout, the hash and
 * the cipher, so it is set before any of these are used. keyName_ records how the tables were
 * opened, for Keys and NotOfGame.
 */
#include "formats/tfpk/KokoroArchive_Base.h"

#include "codec/ByteCursor.h"
#include "codec/Inflate.h"
#include "codec/StreamWrite.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <unordered_map>

namespace quillmere {
namespace {

// The key name of tables stored in the clear.
constexpr char kPlainTables[] = "none: tables in the clear";
// The name of the moduli the user adds.
constexpr char kGivenModulus[] = "given";
// The payload of a block in the clear: the first half, as in an enciphered
// block; the second half is zero.
constexpr std::ptrdiff_t kPlainPayload = 32;
// The stored name list inflates to at most this much, whatever its header says.
constexpr std::uint32_t kMostNameList = 64u << 20;

// The lead bytes of code page 932. The values 0xA0 to 0xDF between the two ranges are single-byte
// characters.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Calls add(value) for each byte of a name as the hashes take it: ASCII
// letters lower-cased, '/' as '\', both bytes of a double-byte character
// left alone; each byte sign- or zero-extended.
template <class Add>
void ForEachHashedByte(const std::string& cp932, bool signExtend, KokoroArchive_Base::TrailRule rule, Add add)
{
    using Rule = KokoroArchive_Base::TrailRule;
    for (std::size_t i = 0; i < cp932.size(); ++i) {
        auto c = static_cast<unsigned char>(cp932[i]);
        // The rules differ in which bytes start a pair: AsGames takes both lead ranges,
        // ShortLeadsOnly the lower one, and the remaining rule none, so that each byte is folded
        // by itself.
        const bool lead = rule == Rule::AsGames ? IsLeadByte(c) : rule == Rule::ShortLeadsOnly ? c >= 0x81 && c <= 0x9F : false;
        // A lead byte at the very end of a name has no partner and is treated as a single byte.
        const bool twoBytes = lead && i + 1 < cp932.size();
        if (!twoBytes) {
            if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
            if (c == '/') c = '\\';
        }
        // Makes a difference from 0x80 up: 0x83 becomes 0xFFFFFF83 when sign-extended and
        // 0x00000083 otherwise. Plain ASCII names hash alike both ways.
        const auto value = [&](unsigned char b) {
            return signExtend ? static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(b))) : std::uint32_t{b};
        };
        add(value(c));
        // Takes the trail byte as it stands and steps over it. In the pair 83 41, the 41 is not
        // folded to 'a' although it equals 'A'.
        if (twoBytes) add(value(static_cast<unsigned char>(cp932[++i])));
    }
}

std::string Hex8(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

// Built on the first call and kept. The order is the order of trial, and the names matter beyond
// display, because NotOfGame compares them with game names.
const std::vector<KokoroArchive_Base::KnownModulus>& KokoroArchive_Base::KnownModuli()
{
    static const std::vector<KnownModulus> moduli = {
        {"th135", "C79A9E9BFBC20CB0C3E7AE274967628A78BBD12CB24DF487C70935F701F82EE5493B836B8426AA429AE1CCEE08A2151C42E748B19CCE7AD9401A4DD436375C89"},
        {"th135 English patch", "FF657274616952202D2D20696F6B6E616C46207373656C4220646F472079614D088BF4755D78B1C8937F40EA34A585C11B8D631775982DA817453131514F6E8D"},
        {"th145", "C643E09D355E981DBE636D3A5F840F49B8E853F54206373B3625CB65CEDD688CF75D720AC047BDFA3B104CD22CFE7203104DD885153555A35AAFC34A3BF3E237"},
        {"th155", "C44D6A2F05782C0FD75C8297176091DD6F836181D14E069B9437D2984DE47BBF4260A78F88D6FDFEE1F56A0B29CF0BED66F0AC4ED7EF96068BFA8E3348A3027D"},
        {"MarisaLand Legacy", "C1342E259626CB38B039D12FA2E47A3BDD7A7D1EF12E7CFD756D1F635F879F2002CE6938CBAD010092CC1C93751735E269DF2BC5CEDCD6DDF7441519A3812E95"},
        {"Shoot Shoot Nitori", "B2A73F6BF661B1CADD3395D444B65F856E825FB7155280494B11995AEC4E33D94D142767FB601B60D32482C8D9BF414CF93B47B52E7FFB8FA7E6DD22719ABB1B"},
    };
    return moduli;
}

// Multiplies first and then XORs, in the manner of FNV-1. The running value is returned unchanged,
// so the hash of a folder can serve as the seed for the names in it: hashing "a.txt" with the hash
// of "data/" as seed equals hashing "data/a.txt" from the start.
std::uint32_t KokoroArchive_Base::NameHashV0(const std::string& cp932, bool signExtend, std::uint32_t seed, TrailRule rule)
{
    std::uint32_t h = seed;
    ForEachHashedByte(cp932, signExtend, rule, [&](std::uint32_t c) { h = (h * 0x01000193u) ^ c; });
    return h;
}

// XORs first and then multiplies, in the manner of FNV-1a, and negates the result modulo 2^32.
// Because of the negation, a finished hash cannot be passed on as a running value.
std::uint32_t KokoroArchive_Base::NameHashV1(const std::string& cp932, bool signExtend, TrailRule rule)
{
    std::uint32_t h = kHashSeed;
    ForEachHashedByte(cp932, signExtend, rule, [&](std::uint32_t c) { h = (h ^ c) * 0x01000193u; });
    return 0u - h;
}

// Version 0 is a plain XOR with the repeating key, the same in both directions. Version 1 also
// mixes in the enciphered byte four places earlier, which aux holds by position modulo 4: byte 5
// uses key[5] and the enciphered byte 1. A caller working in pieces must go in order, pass the
// true position and keep the same aux from piece to piece.
void TfpkXor(int version, const std::array<std::uint8_t, 16>& key, std::uint8_t* data, std::size_t size, std::uint64_t position,
             std::array<std::uint8_t, 4>& aux, bool encrypt)
{
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint64_t at = position + i;
        if (version == 0) {
            data[i] ^= key[at % 16];
            continue;
        }
        const std::uint8_t in = data[i];
        data[i] = static_cast<std::uint8_t>(in ^ key[at % 16] ^ aux[at % 4]);
        // aux takes the enciphered byte in either direction: the result when encrypting, the input
        // when decrypting. The input was saved in advance because data[i] has been overwritten by
        // now.
        aux[at % 4] = encrypt ? data[i] : in;
    }
}

// Reads the tables block by block from the file, each deciphered with the
// modulus chosen on the first and checked for its padding.
class KokoroArchive_Base::BlockReader {
public:
    // Reading starts just behind the file header. A modulus or the plain mode has to be chosen
    // before Payload or Next gives anything meaningful.
    BlockReader(std::istream& file, std::uint64_t length) : file_(file), length_(length) {}

    std::uint64_t position() const { return position_; }
    // Blocks left between here and the end of the file.
    std::uint64_t blocksLeft() const { return position_ <= length_ ? (length_ - position_) / kBlockSize : 0; }
    // Seeks to its own position each time, so neither skipped blocks nor other reads of the stream
    // disturb it. The position moves on only after a full read, and a partial block at the end of
    // the file counts as missing.
    bool ReadRaw(RsaBlock& block)
    {
        if (blocksLeft() == 0) return false;
        // A fail state left by an earlier read would make the seek below fail.
        file_.clear();
        file_.seekg(static_cast<std::streamoff>(position_));
        if (!file_.read(reinterpret_cast<char*>(block.data()), kBlockSize)) return false;
        position_ += kBlockSize;
        return true;
    }
    // Moves without reading or checking. A skip past the end shows up in the next ReadRaw, which
    // then finds no blocks left.
    void SkipBlocks(std::uint64_t count) { position_ += count * kBlockSize; }
    // The first modulus that gives the block valid padding.
    bool ChooseModulus(const RsaBlock& first, const std::vector<std::pair<std::string, RsaBlock>>& moduli, std::string& name)
    {
        for (const auto& [game, modulus] : moduli) {
            RsaBlock plain;
            // Each trial starts again from the block as stored. Valid padding is the sole test, so
            // the order of the list decides if two moduli were to pass.
            RsaApply(first, modulus, plain);
            std::size_t at;
            if (UnpadRsaBlock(plain, at)) {
                modulus_ = modulus;
                name = game;
                return true;
            }
        }
        return false;
    }
    // Tables stored in the clear (a fan translation of th145 writes them
    // so): the first block's bytes 4 to 15 are zero, where an enciphered
    // block is as good as never zero. Each block then holds its payload,
    // 32 bytes at most as in an enciphered one, from its first byte.
    bool ChoosePlain(const RsaBlock& first)
    {
        // The first four bytes are left out of the test because they hold the folder count, which
        // may be anything.
        plain_ = std::all_of(first.begin() + 4, first.begin() + 16, [](std::uint8_t b) { return b == 0; });
        return plain_;
    }
    // The payload of a block (everything after its padding); Cut or BadPadding on failure.
    Rejection Payload(const RsaBlock& raw, std::vector<std::uint8_t>& payload) const
    {
        if (plain_) {
            payload.assign(raw.begin(), raw.begin() + kPlainPayload);
            return Rejection::None;
        }
        RsaBlock plain;
        RsaApply(raw, modulus_, plain);
        std::size_t at;
        if (!UnpadRsaBlock(plain, at)) return Rejection::BadPadding;
        // The payload length varies with the padding, so callers must check it before they read
        // fields.
        payload.assign(plain.begin() + static_cast<std::ptrdiff_t>(at), plain.end());
        return Rejection::None;
    }
    // Reads and deciphers one block. TableCut means that no whole block could be read, BadPadding
    // that the block did not decipher properly.
    Rejection Next(std::vector<std::uint8_t>& payload)
    {
        RsaBlock raw;
        if (!ReadRaw(raw)) return Rejection::TableCut;
        return Payload(raw, payload);
    }

private:
    std::istream& file_;
    std::uint64_t length_;
    std::uint64_t position_ = kHeaderSize;
    RsaBlock modulus_{};
    bool plain_ = false;
};

bool KokoroArchive_Base::Damaged(Rejection why, const std::string& text) { return Refuse(why, text + ": the archive is damaged"); }

// The two marker names are tested before the general case, which would otherwise add " modulus" to
// them.
KeyReport KokoroArchive_Base::Keys() const
{
    KeyReport report;
    report.table = keyName_.empty()                ? "none"
                   : keyName_ == kGivenModulus ? "modulus given with --rsa-modulus"
                   : keyName_ == kPlainTables  ? "none (tables in the clear)"
                                               : keyName_ + " modulus";
    return report;
}

bool KokoroArchive_Base::tablesInTheClear() const { return keyName_ == kPlainTables; }

// Returns the reason an archive does not belong to the named game, or an empty string when there
// is no objection or the game is not one of the three. The version is compared first: a version 0
// archive asked for as th145 is refused on that alone. Since th145 and th155 share version 1, the
// modulus has to tell them apart.
std::string KokoroArchive_Base::NotOfGame(const std::string& game) const
{
    const bool th135 = game == "th135", later = game == "th145" || game == "th155";
    if (!th135 && !later) return {};
    if (version_ == 0 && !th135) return "is TFPK version 0, which only th135 uses";
    if (version_ == 1 && !later) return "is TFPK version 1, which th145 and th155 use";
    // The game whose modulus opened it, where one did.
    if (keyName_.empty() || keyName_ == kGivenModulus || keyName_ == kPlainTables) return {};
    // The English patch has a modulus of its own but its archives still count as th135.
    const std::string owner = keyName_ == "th135 English patch" ? "th135" : keyName_;
    return owner == game ? std::string() : "is signed with the " + keyName_ + " modulus";
}

bool KokoroArchive_Base::ReadIndex(EntryList& entries)
{
    std::istream& file = input_.stream();
    const std::uint64_t length = input_.length();
    std::uint8_t header[kHeaderSize];
    file.clear();
    file.seekg(0);
    if (length < kHeaderSize || !file.read(reinterpret_cast<char*>(header), kHeaderSize)) return Reject(Rejection::HeaderCut);
    if (header[0] != 'T' || header[1] != 'F' || header[2] != 'P' || header[3] != 'K') return Reject(Rejection::NotTfpk);
    if (header[4] > 1) return Refuse(Rejection::BadVersion, "TFPK version " + std::to_string(header[4]) + " is not supported (only 0 and 1)");
    version_ = header[4];

    BlockReader blocks(file, length);
    RsaBlock first;
    // The first block is kept, as it serves both to choose the key and to supply the folder count.
    if (!blocks.ReadRaw(first)) return Damaged(Rejection::HeaderCut, "the file ends before its first table block");
    std::vector<std::pair<std::string, RsaBlock>> moduli;
    for (const KnownModulus& known : KnownModuli()) {
        RsaBlock n;
        ParseRsaNumber(known.hex, n);
        moduli.emplace_back(known.game, n);
    }
    // The user's moduli go last, so a known modulus that fits is reported under its game's name
    // and not as a given one.
    if (nameOptions_)
        for (const RsaBlock& extra : nameOptions_->rsaModuli) moduli.emplace_back(kGivenModulus, extra);
    if (!blocks.ChooseModulus(first, moduli, keyName_)) {
        // Tried only after every modulus has failed, so tables that a modulus opens are not taken
        // for plain ones.
        if (!blocks.ChoosePlain(first))
            return Refuse(Rejection::NoKey, "no known RSA modulus opens this TFPK archive's tables (th135, th145, th155 and others on the "
                                            "same engine are known; give another with --rsa-modulus)");
        keyName_ = kPlainTables;
    }

    std::vector<std::uint8_t> payload;
    Rejection why = blocks.Payload(first, payload);
    // A u32 field of the payload (next has checked that it holds it).
    const auto field = [&](std::size_t index) { return payload.size() >= index * 4 + 4 ? LoadU32(payload.data() + index * 4) : 0u; };
    // The next block's payload, with at least `fields` u32 fields.
    const auto next = [&](std::size_t fields) {
        // Each call replaces the payload that field reads from, so values still needed must be
        // copied out before the next call.
        why = blocks.Next(payload);
        // A block that deciphers but is too short for its fields is reported in the same way as
        // one with bad padding.
        if (why == Rejection::None && payload.size() < fields * 4) why = Rejection::BadPadding;
        return why == Rejection::None;
    };
    const auto failed = [&]() {
        return Damaged(why, why == Rejection::TableCut ? "the file ends inside its tables" : "a table block has no valid padding");
    };
    if (why != Rejection::None || payload.size() < 4) return Damaged(Rejection::BadPadding, "the first table block holds no count");
    const std::uint32_t dirCount = field(0);
    // Each folder takes one block, so this bound also keeps a damaged count from causing a huge
    // allocation below.
    if (dirCount > blocks.blocksLeft()) return Damaged(Rejection::CountPastFile, "its folder count is more than the file can hold");

    std::vector<StoredFolder> folders;
    std::vector<std::uint32_t> filesPerFolder;
    if (version_ == 0) {
        folders.resize(dirCount);
        filesPerFolder.resize(dirCount);
        for (std::uint32_t i = 0; i < dirCount; ++i) {
            // One block per folder: its hash, then the number of names it owns in the list.
            if (!next(2)) return failed();
            folders[i].hash = field(0);
            filesPerFolder[i] = field(1);
        }
    } else {
        blocks.SkipBlocks(dirCount);  // their meaning is unknown in this version
    }
    // An archive without folders has no name list header either, and the file count comes next.
    if (dirCount > 0) {
        if (!next(3)) return failed();
        const std::uint32_t compSize = field(0), origSize = field(1), blockCount = field(2);
        if (blockCount > blocks.blocksLeft()) return Damaged(Rejection::CountPastFile, "its name list is longer than the file");
        if (version_ == 0) {
            std::vector<std::uint8_t> packed;
            for (std::uint32_t i = 0; i < blockCount; ++i) {
                // These blocks carry raw bytes of the compressed list, so a payload of any length
                // will do. The pieces are simply joined.
                if (!next(0)) return failed();
                packed.insert(packed.end(), payload.begin(), payload.end());
            }
            // Both declared sizes are checked before inflating. At four 2-bit codes to the byte,
            // one packed byte yields at most 4 * 258 = 1032 bytes, so 100 packed bytes may declare
            // up to 103264 with the allowance of 64. The product is taken in 64 bits, where it
            // cannot wrap.
            std::vector<std::uint8_t> list;
            if (origSize > kMostNameList)
                return Refuse(Rejection::BadNameList, "its name list declares " + std::to_string(origSize) +
                                                          " bytes, more than the " + std::to_string(kMostNameList >> 20) +
                                                          " MiB Quillmere reads");
            // DEFLATE makes at most 258 bytes of 2 bits: a larger size cannot be true.
            if (compSize > packed.size() || origSize > std::uint64_t{compSize} * 1032 + 64 ||
                InflateZlib(packed.data(), compSize, origSize, list) != InflateResult::Ok || list.size() != origSize)
                return Damaged(Rejection::BadNameList, "its name list does not inflate to the size it declares");
            // The names, NUL-terminated, folder by folder in the order of the folders.
            ByteCursor names(list);
            // If the list runs out early, the remaining folders keep fewer names than they
            // declared, or none. This is not an error, since entries are found by hash.
            for (std::uint32_t i = 0; i < dirCount; ++i)
                for (std::uint32_t k = 0; k < filesPerFolder[i] && names.remaining() > 0; ++k) {
                    std::string name;
                    if (!names.ReadCString(name)) break;
                    folders[i].names.push_back(std::move(name));
                }
        } else {
            blocks.SkipBlocks(blockCount);
        }
    }

    if (!next(1)) return failed();
    const std::uint32_t fileCount = field(0);
    // A file record takes three blocks, so with 10 blocks left a count of 3 passes and 4 fails.
    // Checked before the two vectors are sized from the count.
    if (fileCount > blocks.blocksLeft() / 3) return Damaged(Rejection::CountPastFile, "its file count is more than the file can hold");
    std::vector<std::array<std::uint32_t, 3>> fields(fileCount);  // size, offset, hash after any XOR
    std::vector<std::array<std::uint8_t, 16>> keys(fileCount);
    for (std::uint32_t i = 0; i < fileCount; ++i) {
        if (!next(2)) return failed();
        // Copied out here because the two calls of next below overwrite the payload.
        const std::uint32_t a = field(0), b = field(1);
        // Version 1 requires a second field in this block, though only the first is used.
        if (!next(version_ == 0 ? 1 : 2)) return failed();
        const std::uint32_t c = field(0);
        if (!next(4)) return failed();
        const std::uint32_t k[4] = {field(0), field(1), field(2), field(3)};
        std::array<std::uint8_t, 16>& key = keys[i];
        if (version_ == 0) {
            // Version 0 stores the size, offset and hash as they are, and the key bytes in their
            // final order.
            std::copy(payload.begin(), payload.begin() + 16, key.begin());
            fields[i] = {a, b, c};
        } else {
            // In version 1 the first three key words also mask the size, the offset and the hash.
            // The fourth is used for the key alone.
            fields[i] = {a ^ k[0], b ^ k[1], c ^ k[2]};
            // The data key is each stored word negated modulo 2^32 and laid out low byte first:
            // 0x01020304 becomes 0xFEFDFCFC, giving the bytes FC FC FD FE.
            for (std::size_t w = 0; w < 4; ++w)
                for (std::size_t b8 = 0; b8 < 4; ++b8) key[4 * w + b8] = static_cast<std::uint8_t>((0u - k[w]) >> (8 * b8));
        }
    }
    // The data start right after the last table block, and entry offsets count from here. This is
    // why every table must be read or skipped exactly, even those whose contents are not used.
    const std::uint64_t base = blocks.position();
    if (base > length) return Damaged(Rejection::TableCut, "the file ends inside its tables");
    for (std::uint32_t i = 0; i < fileCount; ++i) {
        EntryRecord record;
        record.size = fields[i][0];
        record.dataOffset = base + fields[i][1];
        record.hash = fields[i][2];
        record.key = keys[i];
        // Compares with the space left instead of adding offset and size. An entry of size 0
        // exactly at the end of the file is accepted.
        if (record.dataOffset > length || record.size > length - record.dataOffset)
            return Damaged(Rejection::EntryPastEnd, "an entry runs past the end of the file");
        entries.push_back(std::move(record));
    }
    data_ = {base, length};
    // Comes after the loop because naming needs the full list of hashes and reads the entries' own
    // contents through their offsets and keys.
    NameEntries(entries, folders);
    RefuseOverlaps(entries);
    return true;
}

// Deciphers at most the first `most` bytes of an entry. It starts at position 0, where the chain
// bytes are known to be the first four key bytes.
std::vector<std::uint8_t> KokoroArchive_Base::ReadEntry(const EntryRecord& entry, std::size_t most)
{
    std::vector<std::uint8_t> bytes = ReadStoredHead(input_.stream(), entry.dataOffset, entry.size, most);
    // In version 1 these bytes cancel the key at positions 0 to 3, so the first four bytes of an
    // entry are the same stored and deciphered.
    std::array<std::uint8_t, 4> aux = {entry.key[0], entry.key[1], entry.key[2], entry.key[3]};
    TfpkXor(version_, entry.key, bytes.data(), bytes.size(), 0, aux);
    return bytes;
}

void KokoroArchive_Base::NameEntries(EntryList& entries, const std::vector<StoredFolder>& folders)
{
    std::vector<std::uint32_t> hashes;
    hashes.reserve(entries.size());
    // Hashes are added in the order of the entries, so an index in names is also an index in
    // entries.
    for (const EntryRecord& e : entries) hashes.push_back(e.hash);
    HashedNames names(std::move(hashes));
    const bool v0 = version_ == 0;
    const auto hashesOf = [&](const std::string& cp932, std::uint32_t both[2]) {
        // The sign-extended hash comes first, then the zero-extended one. When they agree, as for
        // pure ASCII names, the count returned is 1 and the second slot is ignored.
        both[0] = v0 ? NameHashV0(cp932, true) : NameHashV1(cp932, true);
        both[1] = v0 ? NameHashV0(cp932, false) : NameHashV1(cp932, false);
        return both[0] == both[1] ? std::size_t{1} : std::size_t{2};
    };
    // A list's names: both extensions under each rule for trail bytes, each hash once.
    const auto listHashesOf = [&](const std::string& cp932, std::uint32_t all[6]) {
        std::size_t count = 0;
        for (const TrailRule rule : {TrailRule::AsGames, TrailRule::ShortLeadsOnly, TrailRule::EveryAsciiByte})
            for (const bool sign : {true, false}) {
                // Three rules with two extensions give at most six values, the size callers must
                // provide for.
                const std::uint32_t h = v0 ? NameHashV0(cp932, sign, kHashSeed, rule) : NameHashV1(cp932, sign, rule);
                if (std::find(all, all + count, h) == all + count) all[count++] = h;
            }
        return count;
    };

    // Folder names from the lists: lines ending in '/', and every folder of a full path.
    std::unordered_map<std::uint32_t, std::string> folderNames = {{kHashSeed, ""}};  // the top folder
    // Only version 0 has folder hashes to put names to, so the search is skipped for version 1.
    if (v0 && nameOptions_)
        for (const ListedName& listed : nameOptions_->listed) {
            const std::string& line = listed.cp932;
            for (std::size_t at = 0; at < line.size(); ++at) {
                const auto c = static_cast<unsigned char>(line[at]);
                // The trail byte is stepped over because it may equal '\' without being a
                // separator.
                if (IsLeadByte(c)) {
                    ++at;
                    continue;
                }
                if (c != '/' && c != '\\') continue;
                // The separator stays part of the folder, as the hash has to run on into the names
                // beneath it. "data/a/b.nut" yields "data/" and then "data/a/".
                const std::string folder = line.substr(0, at + 1);
                // A folder no file could be written beneath ("../", "unknown/") names nothing.
                if (!HashedNames::Usable(folder + "_")) continue;
                // emplace keeps what is already there, so the first name seen for a hash wins and
                // the top folder cannot be renamed.
                for (const bool sign : {true, false}) folderNames.emplace(NameHashV0(folder, sign), folder);
            }
        }
    // Each entry's stored name, kept as stored (a repack writes it back):
    // the first one not given yet whose hash, relative to its folder or as a
    // full path, is the entry's.
    if (v0) {
        struct Stored {
            std::uint32_t folder;
            const std::string* name;
            bool given;
        };
        std::vector<Stored> stored;
        std::unordered_map<std::uint32_t, std::vector<std::size_t>> storedOf;
        for (const StoredFolder& folder : folders)
            for (const std::string& name : folder.names) {
                // A stored name may be relative to its folder or a full path, and each form has
                // two extensions. All four hashes lead to the same record.
                const std::uint32_t ways[] = {NameHashV0(name, true, folder.hash), NameHashV0(name, false, folder.hash),
                                              NameHashV0(name, true), NameHashV0(name, false)};
                // Skips a hash that already occurred among the earlier ones, which would list the
                // same record twice under it. The record is pushed only after this loop, so
                // stored.size() is the index it is about to get.
                for (std::size_t h = 0; h < 4; ++h)
                    if (std::find(ways, ways + h, ways[h]) == ways + h) storedOf[ways[h]].push_back(stored.size());
                stored.push_back({folder.hash, &name, false});
            }
        for (EntryRecord& entry : entries) {
            const auto candidates = storedOf.find(entry.hash);
            if (candidates == storedOf.end()) continue;
            // Entries that share a hash take different stored names, in list order, for as long as
            // there are names left.
            for (const std::size_t at : candidates->second) {
                if (stored[at].given) continue;
                stored[at].given = true;
                entry.hasStoredName = true;
                entry.storedFolder = stored[at].folder;
                entry.storedName = *stored[at].name;
                break;
            }
        }
    }

    // The stored names, joined with their folders: relative to the folder
    // first, then as full paths.
    std::size_t foldersNamed = 0;
    for (const StoredFolder& folder : folders) {
        const auto known = folderNames.find(folder.hash);
        foldersNamed += known != folderNames.end();
        // A folder nothing names still gets a distinct place: the hash 0x1A2B becomes
        // "unknown\00001A2B\".
        const std::string prefix = known != folderNames.end() ? known->second : "unknown\\" + Hex8(folder.hash) + "\\";
        const NameOrigin origin = known != folderNames.end() ? NameOrigin::Stored : NameOrigin::StoredWithoutFolder;
        for (const std::string& name : folder.names) {
            const std::uint32_t relative[] = {NameHashV0(name, true, folder.hash), NameHashV0(name, false, folder.hash)};
            // When the relative form is taken by some entry, the full path is not tried, so a name
            // does not get offered in both forms.
            if (names.Offer(prefix + name, relative, relative[0] == relative[1] ? 1 : 2, origin) > 0) continue;
            std::uint32_t full[2];
            names.Offer(name, full, hashesOf(name, full), NameOrigin::Stored);
        }
    }
    if (nameOptions_)
        for (const ListedName& listed : nameOptions_->listed) {
            if (listed.cp932.empty()) continue;
            std::uint32_t all[6];
            // Names from the user's lists come after the stored ones and are hashed under all
            // trail byte rules, as it is not known which one made the archive's hashes.
            names.Offer(listed.cp932, all, listHashesOf(listed.cp932, all), NameOrigin::Listed);
        }

    // Scripts, tables and texts name other entries: search those at hand
    // (by their first bytes or their names) until no new name turns up.
    // Their strings are code page 932 already, hashed as they are.
    std::vector<std::vector<std::uint8_t>> heads(entries.size());
    // Read once and kept, because the heads are needed both to pick the texts to search and to
    // name what is left over.
    for (std::size_t i = 0; i < entries.size(); ++i) heads[i] = ReadEntry(entries[i], HashedNames::kHeadBytes);
    const auto searched = [&](std::size_t i) {
        static const char* const kText[] = {".nut", ".txt", ".csv", ".pl"};
        const std::string extension = HashedNames::ExtensionOf(heads[i], true);
        const std::string& name = names.name(i);
        const std::size_t dot = name.rfind('.');
        std::string named = dot == std::string::npos ? std::string() : name.substr(dot);
        for (char& c : named) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        // An entry qualifies by what its first bytes look like or by its extension. The latter
        // counts only once the entry has a real name, which can also happen during the search.
        return std::any_of(std::begin(kText), std::end(kText), [&](const char* e) { return extension == e || (names.named(i) && named == e); });
    };
    names.SearchTexts(searched, [&](std::size_t i, std::size_t most) { return ReadEntry(entries[i], most); },
                      [&](std::size_t i) {
                          // The folder of a named entry, with its closing separator, or an empty
                          // string when the entry is unnamed or lies in no folder.
                          const std::string& own = names.name(i);
                          const std::size_t slash = own.rfind('\\');
                          return names.named(i) && slash != std::string::npos ? own.substr(0, slash + 1) : std::string();
                      },
                      [&](const std::string& candidate) {
                          std::uint32_t both[2];
                          // The result tells the search whether the candidate named anything,
                          // which decides if another round is worthwhile.
                          return names.Offer(candidate, both, hashesOf(candidate, both), NameOrigin::Found);
                      },
                      false);
    // Has to follow every source of real names, since it settles those entries that are still
    // unnamed.
    names.NameTheRest([&](std::size_t i) { return heads[i]; }, true);
    // Copied only now, when no later step can change a name any more.
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].name = names.name(i);
    nameReport_ = names.Report();
    if (v0) {
        nameReport_.folders = folders.size();
        nameReport_.foldersNamed = foldersNamed;
    }
}

// aux lives outside the callback and is taken by reference, so the version 1 chain runs on from
// one piece of the entry to the next. This relies on the pieces arriving in order from position 0.
bool KokoroArchive_Base::Extract(const EntryRecord& entry, std::ostream& out, ProgressCallback progress, void* user)
{
    std::array<std::uint8_t, 4> aux = {entry.key[0], entry.key[1], entry.key[2], entry.key[3]};
    return ExtractTransformed(input_.stream(), entry.Name(), entry.dataOffset, entry.size, out, progress, user,
                              [&](std::uint8_t* bytes, std::size_t n, std::uint64_t position) {
                                  TfpkXor(version_, entry.key, bytes, n, position, aux);
                              });
}

}  // namespace quillmere
