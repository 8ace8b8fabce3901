/*
 * Matches candidate names against entries known only by a hash, then makes sure no two entries end
 * with the same name. Offer finds the unnamed entries behind a set of hashes and Name writes the
 * text; origins_ tells which entries are taken, and unnamed_ counts down to complete().
 * SearchTexts feeds it candidates that FindPaths cuts from the archive's own texts. NameTheRest
 * has to come last: it fills the gaps through NameUnknown, and SetApart then compares the finished
 * names.
 */
#include "formats/HashedNames.h"

#include <unordered_set>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace quillmere {

// Members are initialised in the order the class declares them, so hashes_ must stay first: the
// other three take their size from it after the move.
HashedNames::HashedNames(std::vector<std::uint32_t> hashes)
    : hashes_(std::move(hashes)), names_(hashes_.size()), origins_(hashes_.size(), NameOrigin::None), unnamed_(hashes_.size())
{
}

namespace {

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The components of a code page 932 name between '/' or '\' (the second
// byte of a double-byte character is never a separator).
std::vector<std::string> Components(const std::string& name)
{
    // Starting with one empty part means an empty name, a leading or trailing separator and a
    // doubled one all show up as empty parts, which Usable rejects.
    std::vector<std::string> parts(1);
    for (std::size_t at = 0; at < name.size(); ++at) {
        const auto c = static_cast<unsigned char>(name[at]);
        // The pair 0x83 0x5C is one character although 0x5C alone is '\', so both bytes are taken
        // together. A lead byte that ends the name is kept as a single byte.
        if (IsLeadByte(c) && at + 1 < name.size()) {
            parts.back() += name.substr(at, 2);
            ++at;
        } else if (c == '/' || c == '\\') {
            parts.emplace_back();
        } else {
            parts.back() += static_cast<char>(c);
        }
    }
    return parts;
}

std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

bool HashedNames::Usable(const std::string& cp932)
{
    if (cp932.find('\0') != std::string::npos || cp932.find(':') != std::string::npos) return false;
    const std::vector<std::string> parts = Components(cp932);
    // unknown\ is where entries with no name go: a name from outside there would be taken for one.
    if (parts.size() > 1 && LowerAscii(parts.front()) == "unknown") return false;
    // find_first_not_of gives npos when a part holds nothing but dots and spaces, which covers "."
    // and "..".
    for (const std::string& part : parts)
        if (part.empty() || part.size() > 255 || part.find_first_not_of(". ") == std::string::npos) return false;
    return true;
}

void HashedNames::Name(std::size_t i, const std::string& cp932, NameOrigin origin)
{
    // The first name wins. Returning here also keeps unnamed_ from being lowered twice for one
    // entry.
    if (named(i)) return;
    std::string name;
    // "a/b" becomes "a\b". No separator is added while name is still empty, so leading separators
    // disappear.
    for (const std::string& part : Components(cp932)) name += (name.empty() ? "" : "\\") + part;
    names_[i] = std::move(name);
    origins_[i] = origin;
    --unnamed_;
}

std::size_t HashedNames::Offer(const std::string& cp932, const std::uint32_t* hashes, std::size_t count, NameOrigin origin,
                               std::vector<std::size_t>* named)
{
    const bool stored = origin == NameOrigin::Stored || origin == NameOrigin::StoredWithoutFolder;
    // Names the archive stores skip the Usable test; listed and found ones must pass it.
    if (complete() || (!stored && !Usable(cp932))) return 0;
    // Built once and never refreshed, which holds because hashes_ does not change after
    // construction. A multimap, since several entries may share a hash.
    if (index_.empty())
        for (std::size_t i = 0; i < hashes_.size(); ++i) index_.emplace(hashes_[i], i);
    // In the archive's order: the first entry keeps the name as it is.
    std::vector<std::size_t> entries;
    for (std::size_t h = 0; h < count; ++h) {
        const auto range = index_.equal_range(hashes[h]);
        // The parameter called named hides the method, hence this->.
        for (auto it = range.first; it != range.second; ++it)
            if (!this->named(it->second)) entries.push_back(it->second);
    }
    // Hash order is arbitrary, so positions are sorted. An entry reached through two equal values
    // in `hashes` would otherwise be counted twice in the result.
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    for (const std::size_t i : entries) {
        Name(i, cp932, origin);
        if (named) named->push_back(i);
    }
    return entries.size();
}

// Lowers unnamed_ without checking, so the caller must pass an entry that is still unnamed, as
// NameTheRest does. Hash 0x1A2B gives unknown\00001A2B plus the extension.
void HashedNames::NameUnknown(std::size_t i, const char* extension)
{
    char base[32];
    std::snprintf(base, sizeof base, "unknown\\%08X", static_cast<unsigned>(hashes_[i]));
    names_[i] = std::string(base) + extension;
    origins_[i] = NameOrigin::Unknown;
    --unnamed_;
}

void HashedNames::SetApart()
{
    // In the archive's order: the first entry keeps a name as it is, the
    // others count on before its extension, never onto a name another entry has.
    const std::unordered_set<std::string> given(names_.begin(), names_.end());
    // given holds every name as it was before the pass, taken those settled so far. With a.png,
    // a.png, a-1.png the second entry finds a-1.png in given and becomes a-2.png, and the third
    // keeps its name.
    std::unordered_set<std::string> taken;
    for (std::string& name : names_) {
        if (taken.insert(name).second) continue;
        const std::size_t folder = name.rfind('\\');
        std::size_t dot = name.rfind('.');
        // A dot inside a folder name is no extension: "dir.x\file" becomes "dir.x\file-1".
        if (dot == std::string::npos || (folder != std::string::npos && dot < folder)) dot = name.size();
        for (std::size_t n = 1;; ++n) {
            std::string counted = name;
            counted.insert(dot, "-" + std::to_string(n));
            if (!given.count(counted) && taken.insert(counted).second) {
                name = std::move(counted);
                break;
            }
        }
    }
}

// Entries without any name yet count as unknown, so the totals add up to the number of entries at
// any stage. The folder counts stay zero here.
NameReport HashedNames::Report() const
{
    NameReport report;
    for (const NameOrigin origin : origins_) switch (origin) {
        case NameOrigin::Stored: ++report.stored; break;
        case NameOrigin::StoredWithoutFolder: ++report.storedWithoutFolder; break;
        case NameOrigin::Listed: ++report.listed; break;
        case NameOrigin::Found: ++report.found; break;
        case NameOrigin::Unknown:
        case NameOrigin::None: ++report.unknown; break;
        }
    return report;
}

void HashedNames::SearchTexts(const std::function<bool(std::size_t)>& isText,
                              const std::function<std::vector<std::uint8_t>(std::size_t, std::size_t)>& read,
                              const std::function<std::string(std::size_t)>& folderOf,
                              const std::function<std::size_t(const std::string&)>& offer, bool forwardSlashes)
{
    constexpr std::size_t kMostSearchedPerEntry = 4u << 20;
    constexpr std::uint64_t kMostSearched = 64u << 20;
    std::vector<bool> done(size(), false);
    std::uint64_t budget = kMostSearched;
    // Another pass is worth making only if the last one named something, because isText may answer
    // differently once an entry has a name. done keeps a text from being read twice.
    for (bool more = !complete(); more && budget > 0;) {
        more = false;
        for (std::size_t i = 0; i < size() && !complete() && budget > 0; ++i) {
            if (done[i] || !isText(i)) continue;
            done[i] = true;
            const std::vector<std::uint8_t> text = read(i, static_cast<std::size_t>(std::min<std::uint64_t>(budget, kMostSearchedPerEntry)));
            // Charged by what read returned, not by what was asked for; the min stops the unsigned
            // budget from wrapping. Sixteen texts of 4 MiB use it up.
            budget -= std::min<std::uint64_t>(budget, text.size());
            const std::string folder = folderOf(i);
            for (std::string path : FindPaths(text.data(), text.size())) {
                if (forwardSlashes) std::replace(path.begin(), path.end(), '\\', '/');
                for (const std::string& candidate : {path, "data/" + path, folder + path})
                    if (offer(candidate) > 0) more = true;
            }
        }
    }
}

const char* HashedNames::ExtensionOf(const std::vector<std::uint8_t>& head, bool tfpk)
{
    struct Magic {
        const char* bytes;
        std::size_t size;
        const char* extension;
    };
    static const Magic kMagic[] = {
        {"\xFA\xFARIQS", 6, ".nut"}, {"TFBM", 4, ".png"}, {"\x89PNG", 4, ".png"}, {"TFCS", 4, ".csv"},
        {"DDS ", 4, ".dds"},         {"OggS", 4, ".ogg"}, {"TFWA", 4, ".wav"},    {"TFPA", 4, ".bmp"},
        {"IBMB", 4, ".bmb"},         {"ACT1", 4, ".act"}, {"eft$", 4, ".eft"},
    };
    // The length test comes first, so a head shorter than the pattern simply does not match.
    const auto starts = [&](const char* bytes, std::size_t size, std::size_t at = 0) {
        return head.size() >= at + size && std::memcmp(head.data() + at, bytes, size) == 0;
    };
    for (const Magic& magic : kMagic)
        if (starts(magic.bytes, magic.size)) return magic.extension;
    // The form type is at bytes 8 to 11, the furthest this function looks, which accounts for the
    // 12 of kHeadBytes.
    if (starts("RIFF", 4)) return starts("SFPL", 4, 8) ? ".sfl" : ".wav";
    if (starts("GIF", 3)) return ".gif";
    if (starts("OTTO", 4)) return ".otf";
    if (starts("\xEF\xBB\xBF", 3)) return ".txt";
    if (starts("MZ", 2)) return ".dll";
    if (starts("BM", 2)) return ".bmp";
    // A single byte is weak evidence, so it is tried after all the longer patterns and for one
    // family only.
    if (tfpk && !head.empty() && (head[0] == 0x11 || head[0] == '{')) return ".pat";
    return "";
}

// Undoes NameUnknown and SetApart: unknown\0000ABCD-2.png gives 0xABCD. hash is written only on
// success.
bool HashedNames::UnknownHash(const std::string& name, std::uint32_t& hash)
{
    constexpr std::size_t kPrefix = 8;  // "unknown" and a separator
    if (name.size() < kPrefix + 8 || name.compare(0, 7, "unknown") != 0 || (name[7] != '\\' && name[7] != '/')) return false;
    std::uint32_t value = 0;
    // Exactly eight digits are read, in either case, so the value fills 32 bits and cannot
    // overflow.
    for (std::size_t i = kPrefix; i < kPrefix + 8; ++i) {
        const char c = name[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    std::size_t at = kPrefix + 8;
    if (at < name.size() && name[at] == '-') {
        std::size_t end = at + 1;
        while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
        if (end == at + 1) return false;
        at = end;
    }
    // After the digits and the optional count only an extension may follow. A separator anywhere
    // behind them means a file inside such a folder, which has no hash of its own here.
    if (at < name.size() && (name[at] != '.' || name.find_first_of("\\/", at) != std::string::npos)) return false;
    hash = value;
    return true;
}

std::vector<std::string> FindPaths(const std::uint8_t* data, std::size_t size)
{
    // Bytes that end a run: controls, space, and the punctuation that
    // surrounds a path in scripts and tables.
    const auto ends = [](std::uint8_t c) {
        // Bytes from 0x80 up do not end a run, which keeps non-ASCII characters in a path.
        return c < 0x21 || c == 0x7F || std::strchr("\"',;()[]{}<>=|*?:", c) != nullptr;
    };
    const auto isExtension = [](const std::string& run, std::size_t dot) {
        const std::size_t length = run.size() - dot - 1;
        if (length == 0 || length > 5) return false;
        for (std::size_t i = dot + 1; i < run.size(); ++i) {
            const auto c = static_cast<unsigned char>(run[i]);
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
        }
        return true;
    };
    std::vector<std::string> paths;
    // Each round skips one ending byte or a whole run. The text load("img/a.png", 3) splits into
    // load, img/a.png and 3, and only the second has an extension.
    for (std::size_t i = 0; i < size;) {
        if (ends(data[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < size && !ends(data[j])) ++j;
        std::string run(reinterpret_cast<const char*>(data + i), j - i);
        const std::size_t dot = run.rfind('.');
        // A dot at position 0 is refused, so a bare ".png" is not taken for a path.
        if (dot != std::string::npos && dot > 0 && isExtension(run, dot))
            paths.push_back(std::move(run));
        i = j;
    }
    return paths;
}

}  // namespace quillmere
