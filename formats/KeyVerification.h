#pragma once

// Choosing among a format's key tables from the archive's own content, and
// saying how the choice was made.
//
// A format whose games use different keys (THA1's entry tables, the
// headerless record index's data key) cannot tell them apart from its header
// or index. Its compressed entries can: decrypted with the right keys, an
// entry decodes to exactly its declared size from exactly its stored bytes;
// with wrong keys it practically never does. Where two tables both decode an
// entry, what they decoded is compared: the same bytes make either right,
// other bytes leave the choice open.

#include "codec/Sha256.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace quillmere {

// The keys an open archive uses and why, as `info` shows them.
struct KeyReport {
    enum class Basis {
        Fixed,        // the format has one set of keys (or none, or carries them in the file)
        Verified,     // confirmed by decoding (or, for PBGZ, by the content of) `entries` entries
        NoEvidence,   // nothing to check it on: the format's first table, unconfirmed
        Undecodable,  // no table decodes the entries checked: the format's first table, unconfirmed
        Undecided,    // content could not decide between tables that differ: the first of them (detail says why)
        Answered,     // PBGZ content could not decide, and the user answered the question
        Chosen,       // the user named the table
        Named,        // PBGZ content could not decide, the archive's file name did (detail: the name's pattern)
    };

    std::string table;  // "th14 table", "none"
    Basis basis = Basis::Fixed;
    unsigned entries = 0;     // entries that confirmed the table (Verified)
    std::string sameAs;       // other tables that give the same bytes for every entry, if any ("th14 table")
    std::string contentSays;  // with Chosen: the tables the content pointed to, when the chosen one is not among them
    std::string detail;       // with Undecided or Answered: why nothing decided; with Named: the name's pattern ("th08*.dat")
    // The tables that decoded every entry checked, by their place in the
    // format's order, the one in use first; empty when none was ruled out.
    std::vector<std::size_t> passed;
    // With Verified: tables in passed read every entry alike but hold other
    // keys, so a new entry written with one reads otherwise with another.
    bool writesDiffer = false;
    // With Verified: a table no entry's content ruled out, though it reads
    // some entries otherwise ("th08 trial table"; it is in passed); those
    // entries may come out wrong.
    std::string unruled;
    unsigned unruledEntries = 0;

    // One line's worth: "th14 table, verified on 4 entries".
    std::string Describe() const;
    // False when extracted bytes may be wrong without any entry failing.
    bool Trustworthy() const
    {
        return basis == Basis::Fixed || basis == Basis::Verified || basis == Basis::Chosen || basis == Basis::Named;
    }
    // The format's first table (or the first the content left open), kept for
    // want of anything that decides: entries the candidate tables treat
    // differently may come out wrong.
    bool Unsettled() const { return basis == Basis::NoEvidence || basis == Basis::Undecodable || basis == Basis::Undecided; }
    // Whether some entries may read wrong without failing: the keys are
    // unsettled, or a table nothing ruled out reads them otherwise.
    bool InDoubt() const { return Unsettled() || !unruled.empty(); }
    // Whether entries written with these keys read back as the game reads them:
    // tables that merely read the archive alike do not settle that.
    bool SettledForWriting() const { return Trustworthy() && !writesDiffer && unruled.empty(); }
};

// One entry the verification may decode: its position in the caller's list
// and what decoding it costs (the bytes it decodes to). Cheap entries are
// tried first.
struct KeyCandidate {
    std::size_t entry;
    std::uint64_t cost;
};

struct KeyVerdict {
    std::size_t table = 0;         // index into the caller's table order
    KeyReport::Basis basis = KeyReport::Basis::NoEvidence;
    unsigned confirmations = 0;    // entries the chosen table decoded
    std::vector<std::size_t> tied; // further tables no decoded entry could tell from the chosen one
    // Of those, the tables that decoded some entry to other bytes than the
    // chosen one: with any, the basis is Undecided.
    std::vector<std::size_t> otherBytes;
};

struct KeyVerificationRules {
    unsigned wanted = 4;                        // confirmations to gather before stopping
    unsigned maxTries = 16;                     // entries decoded at most, damaged ones included
    std::uint64_t budget = 16u << 20;           // decoded bytes at most (an entry's cost for each table
                                                // decoding it), past the first entry tried
};

// Picks a table among tableCount tables given in a fixed order (the format's
// first table first).
// - sameEffect(entry, a, b): tables a and b decode this entry to the same bytes
//   (their keys for it are equivalent), so one decoding tells for both;
// - decodes(entry, table, digest): the entry decodes soundly with that table;
//   when digest is not null it receives the SHA-256 of the bytes decoded. It
//   is called without one first, then again with one for each group of live
//   tables that decoded the entry, when there are several such groups.
// Entries are tried cheapest first, however costly: a large entry is decoded
// when it is the first to try (nothing smaller to decode), after that only
// within the budget. An entry that no live table decodes is
// taken for damaged and proves nothing; otherwise the tables that fail it are
// dropped. Once `wanted` entries have confirmed, only entries on which the live
// tables differ are still tried. The first live table in the given order wins;
// with no entry to try it is table 0, NoEvidence; when every entry tried was
// damaged, table 0, Undecodable; when another live table decoded some entry
// to other bytes, Undecided.
KeyVerdict VerifyKeyTables(std::size_t tableCount, std::vector<KeyCandidate> candidates,
                           const std::function<bool(std::size_t entry, std::size_t a, std::size_t b)>& sameEffect,
                           const std::function<bool(std::size_t entry, std::size_t table, Sha256Digest* digest)>& decodes,
                           const KeyVerificationRules& rules = {});

// Runs decode on an output that keeps nothing, or only the digest of what it
// is given when digest is not null: entries are never held whole.
bool DecodeToDigest(Sha256Digest* digest, const std::function<bool(std::ostream& out)>& decode);

// The report for a verdict over tables named by names. sameKeys(a, b): the
// tables hold the same keys (by default, no two tables do).
KeyReport ReportVerdict(const KeyVerdict& verdict, const std::vector<std::string>& names,
                        const std::function<bool(std::size_t a, std::size_t b)>& sameKeys = nullptr);

// What the content found against a table the user chose, for contentSays:
// the tables found ("th13 table or the th14 table"), or nothing when the
// chosen one is among them or the content verified nothing.
std::string ContentAgainst(const KeyReport& found, std::size_t chosen, const std::vector<std::string>& names);

}  // namespace quillmere
