#pragma once

// Names for the formats that store only a hash of each entry's name. An
// entry takes the first name it can get, from these places in order: the
// archive itself (where it stores some), the user's name lists, names found
// in the archive's own texts, and otherwise `unknown\XXXXXXXX` (its hash in
// hex) with an extension its first bytes suggest. Names are kept as every
// reader keeps them: code page 932 bytes with '\' between folders.

#include "codec/RsaBlock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillmere {

// Converts a text from one encoding to another; false when it cannot.
using TextConverter = bool (*)(const std::string& in, std::string& out);

// One line of a user's name list, in both forms a format may hash: UTF-8 as
// written and code page 932 (empty when it has no such form). Both keep the
// list's '/' separators.
struct ListedName {
    std::string utf8;
    std::string cp932;
};

// What a hashing reader is given besides the file: the user's lists, the
// converter to code page 932 for names found in the archive (without one,
// only ASCII names are found), and the RSA moduli the user adds to those
// known for archives whose tables are RSA blocks.
struct NameOptions {
    std::vector<ListedName> listed;
    TextConverter utf8ToCp932 = nullptr;
    std::vector<RsaBlock> rsaModuli;
};

// How many names came from where: storedWithoutFolder counts the names
// stored relative to a folder known only by its hash (kept under
// `unknown\XXXXXXXX\`). For an archive that keeps such folders, how many
// there are and how many of them a name was found for.
struct NameReport {
    std::size_t stored = 0, storedWithoutFolder = 0, listed = 0, found = 0, unknown = 0;
    std::size_t folders = 0, foldersNamed = 0;
};

enum class NameOrigin { None, Stored, StoredWithoutFolder, Listed, Found, Unknown };

// The names of an archive's entries, by their hashes.
class HashedNames {
public:
    explicit HashedNames(std::vector<std::uint32_t> hashes);

    std::size_t size() const { return hashes_.size(); }
    std::uint32_t hash(std::size_t i) const { return hashes_[i]; }
    bool named(std::size_t i) const { return origins_[i] != NameOrigin::None; }
    const std::string& name(std::size_t i) const { return names_[i]; }
    bool complete() const { return unnamed_ == 0; }

    // Names entry i (still unnamed) with a name in code page 932, '/' or '\'
    // between folders. Once every entry is named (NameTheRest), entries that
    // have one name get -1, -2, ... before its extension, in the archive's
    // order and never onto another entry's name: entries that share a hash
    // never share a file.
    void Name(std::size_t i, const std::string& cp932, NameOrigin origin);
    // Names every unnamed entry whose hash is one of `hashes`; answers how
    // many, and adds their positions to `named` when given. A name from a
    // list or found in the archive that could not be extracted as it is
    // (see Usable) names nothing: such an entry is better off unknown.
    std::size_t Offer(const std::string& cp932, const std::uint32_t* hashes, std::size_t count, NameOrigin origin,
                      std::vector<std::size_t>* named = nullptr);
    // Names each entry still unnamed `unknown\XXXXXXXX` plus the extension its
    // first bytes suggest (head(i) gives them; empty: none), with -1, -2, ...
    // before the extension for entries that share a hash.
    template <class Head>
    void NameTheRest(Head head, bool tfpk)
    {
        for (std::size_t i = 0; i < size(); ++i)
            if (!named(i)) NameUnknown(i, ExtensionOf(head(i), tfpk));
        SetApart();
    }

    NameReport Report() const;

    // Texts name other entries. Reads each entry isText(i) says is one
    // (read(i, most) gives its first `most` bytes, deciphered; 4 MiB of each
    // at most, 64 MiB of all) and offers every path-like string in it
    // (FindPaths): as it is, under "data/", and in the folder of the entry
    // that holds it (folderOf(i): "" or the folder with its separator),
    // with each '\' made '/' when forwardSlashes; offer(candidate) answers
    // how many entries it named. While new names turn up, goes over the
    // texts not read yet again (a name found may make an entry one), until
    // every entry has a name.
    void SearchTexts(const std::function<bool(std::size_t)>& isText,
                     const std::function<std::vector<std::uint8_t>(std::size_t, std::size_t)>& read,
                     const std::function<std::string(std::size_t)>& folderOf, const std::function<std::size_t(const std::string&)>& offer,
                     bool forwardSlashes);

    // The extension ("", or ".png" and so on) that the first bytes of an
    // entry suggest, after the magic numbers of these games' files; some
    // belong to one family of archives only.
    static const char* ExtensionOf(const std::vector<std::uint8_t>& head, bool tfpk);
    // How many first bytes ExtensionOf looks at.
    static constexpr std::size_t kHeadBytes = 12;
    // Whether a name can be a path inside the output folder: no empty
    // component, none of dots and spaces alone ("..", ". ."), none longer
    // than 255 bytes, no leading separator, no ':' or NUL; and not beneath
    // unknown\, where the entries with no name go.
    static bool Usable(const std::string& cp932);
    // Whether name is one NameTheRest gives (any extension, any -N), and its hash.
    static bool UnknownHash(const std::string& name, std::uint32_t& hash);

private:
    void NameUnknown(std::size_t i, const char* extension);
    // Gives entries that have one name -1, -2, ... (see Name).
    void SetApart();

    std::vector<std::uint32_t> hashes_;
    std::vector<std::string> names_;
    std::vector<NameOrigin> origins_;
    std::size_t unnamed_;
    std::unordered_multimap<std::uint32_t, std::size_t> index_;  // hash to entries, made at the first Offer
};

// Path-like strings in a text or a compiled script: runs of printable
// characters (ASCII, or UTF-8 or code page 932 characters) that end in a dot
// and a short extension of letters and digits, with or without folders (a
// script names files beside it by their names alone).
std::vector<std::string> FindPaths(const std::uint8_t* data, std::size_t size);

}  // namespace quillmere
