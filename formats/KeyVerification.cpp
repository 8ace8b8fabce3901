/*
 * Narrows a list of key tables by decoding entries with each, and turns the outcome into text.
 * VerifyKeyTables keeps a shrinking list of live tables: the callbacks group them and test each
 * group, and an entry that some table decodes drops the tables that fail it. DecodeToDigest fits
 * the digest parameter of the decodes callback, so two tables' output can be compared without
 * keeping it. ReportVerdict translates the verdict's table positions into names, and Describe
 * words the resulting report by its basis. ContentAgainst takes such a report and a chosen table's
 * position.
 */
#include "formats/KeyVerification.h"

#include "codec/DiscardStream.h"

#include <algorithm>

namespace quillmere {

std::string KeyReport::Describe() const
{
    std::string line = table;
    switch (basis) {
    case Basis::Fixed:
        break;
    case Basis::Verified:
        line += ", verified on " + std::to_string(entries) + (entries == 1 ? " entry" : " entries");
        // ListTables joins its last two names with " and the ", so finding " and " means several
        // tables and a plural verb.
        if (!sameAs.empty()) line += " (the " + sameAs + (sameAs.find(" and ") == std::string::npos ? " gives" : " give") + " the same bytes)";
        if (!unruled.empty())
            line += "; nothing ruled out the " + unruled + ", which reads " + std::to_string(unruledEntries) +
                    (unruledEntries == 1 ? " entry" : " entries") + " otherwise";
        break;
    case Basis::NoEvidence:
        line += ", unverified: no compressed entry it can be checked on";
        break;
    case Basis::Undecodable:
        line += ", unverified: no key table decodes the compressed entries";
        break;
    case Basis::Undecided:
        line += ", undecided: " + (detail.empty() ? std::string("no entry's content tells the tables apart") : detail);
        break;
    case Basis::Answered:
        line += ", as answered: " + (detail.empty() ? std::string("no entry's content tells the tables apart") : detail);
        break;
    case Basis::Named:
        line += ", decided by the archive's file name (" + detail + "): no entry's content tells the tables apart";
        break;
    case Basis::Chosen:
        line += ", chosen by the user";
        if (!contentSays.empty()) line += " (the content points to the " + contentSays + ")";
        break;
    }
    return line;
}

KeyVerdict VerifyKeyTables(std::size_t tableCount, std::vector<KeyCandidate> candidates,
                           const std::function<bool(std::size_t, std::size_t, std::size_t)>& sameEffect,
                           const std::function<bool(std::size_t, std::size_t, Sha256Digest*)>& decodes,
                           const KeyVerificationRules& rules)
{
    // The stable sort keeps entries of equal cost in the caller's order, so the same input is
    // always tried in the same sequence.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const KeyCandidate& a, const KeyCandidate& b) { return a.cost < b.cost; });

    // Live tables stay in ascending order, since each round only filters them; that is what lets
    // the front one win at the end.
    std::vector<std::size_t> live(tableCount);
    for (std::size_t t = 0; t < tableCount; ++t) live[t] = t;
    std::vector<unsigned> confirmations(tableCount, 0);
    // For each table, the digests of what it decoded the entries to, wherever
    // several groups of live tables decoded them; equal lists mean equal bytes.
    std::vector<std::vector<Sha256Digest>> decodedAs(tableCount);
    unsigned confirmed = 0, tries = 0;
    std::uint64_t spent = 0;

    for (const KeyCandidate& candidate : candidates) {
        if (tries >= rules.maxTries) break;
        const std::size_t entry = candidate.entry;

        // Tables with the same effect on this entry form one group, decoded once.
        std::vector<std::size_t> representative(live.size());
        // Becomes true when some live table falls outside the first one's group. With live tables
        // 0, 2 and 5, where 0 and 5 have the same effect, representative becomes {0, 1, 0} and
        // differ is true.
        bool differ = false;
        for (std::size_t i = 0; i < live.size(); ++i) {
            representative[i] = i;
            // Compares with group representatives only, not with each earlier table, so sameEffect
            // has to be transitive for an entry.
            for (std::size_t j = 0; j < i; ++j)
                if (representative[j] == j && sameEffect(entry, live[j], live[i])) {
                    representative[i] = j;
                    break;
                }
            differ = differ || representative[i] != 0;
        }
        // Enough confirmations: only an entry that tells the live tables apart is worth decoding.
        if (confirmed >= rules.wanted && !differ) continue;
        // Each group is one decoding; the first entry is always tried, the others within the budget.
        std::uint64_t groups = 0;
        for (std::size_t i = 0; i < live.size(); ++i) groups += representative[i] == i;
        // With 8 MiB spent and the default 16 MiB budget, a 5 MiB entry in two groups would reach
        // 18 MiB and ends the search. The test on tries exempts the first entry, whatever its
        // size.
        if (tries > 0 && spent + candidate.cost * groups > rules.budget) break;

        // Counted before the result is known, so entries that no table decodes use up tries and
        // budget too.
        ++tries;
        spent += candidate.cost * groups;
        std::vector<bool> groupPasses(live.size(), false);
        unsigned groupsPassing = 0;
        for (std::size_t i = 0; i < live.size(); ++i)
            if (representative[i] == i) groupsPassing += (groupPasses[i] = decodes(entry, live[i], nullptr));
        // What a group decoded to matters only beside another group that
        // decodes the entry too (rarely): those groups are decoded again for it.
        std::vector<Sha256Digest> digests(live.size());
        // A single passing group has nothing to be compared with, so the second decoding and its
        // hashing are skipped.
        if (groupsPassing > 1)
            for (std::size_t i = 0; i < live.size(); ++i)
                if (representative[i] == i && groupPasses[i]) decodes(entry, live[i], &digests[i]);
        std::vector<std::size_t> passing;
        for (std::size_t i = 0; i < live.size(); ++i) {
            // A table takes the result of its group's representative, so whole groups pass or fail
            // together.
            if (!groupPasses[representative[i]]) continue;
            passing.push_back(live[i]);
            // Each table that stays live gets a digest for the same entries in the same order, so
            // the survivors' lists have equal length and can be compared as wholes.
            if (groupsPassing > 1) decodedAs[live[i]].push_back(digests[representative[i]]);
        }
        if (passing.empty()) continue;  // damaged, or keys we do not know: no evidence either way

        // Never leaves the list empty, because an entry without a passing table was skipped above.
        // Tables dropped here don't come back for later entries.
        live = passing;
        for (std::size_t t : live) ++confirmations[t];
        ++confirmed;
    }

    KeyVerdict verdict;
    // Nothing was ruled out, so the verdict keeps its default table 0; tries tells an absence of
    // entries from entries that all failed.
    if (confirmed == 0) {
        verdict.basis = tries == 0 ? KeyReport::Basis::NoEvidence : KeyReport::Basis::Undecodable;
        return verdict;
    }
    verdict.table = live.front();
    verdict.confirmations = confirmations[verdict.table];
    verdict.tied.assign(live.begin() + 1, live.end());
    // Tied tables in one group received the same digests, so only those that decoded an entry in a
    // separate group, to other bytes, are collected.
    for (std::size_t t : verdict.tied)
        if (decodedAs[t] != decodedAs[verdict.table]) verdict.otherBytes.push_back(t);
    verdict.basis = verdict.otherBytes.empty() ? KeyReport::Basis::Verified : KeyReport::Basis::Undecided;
    return verdict;
}

bool DecodeToDigest(Sha256Digest* digest, const std::function<bool(std::ostream&)>& decode)
{
    if (!digest) {
        DiscardStream nowhere;
        return decode(nowhere);
    }
    DigestStream decoded;
    // The digest can be finished only after decode has written everything. It is stored even when
    // decode returns false, so a caller must look at the result before using it.
    const bool sound = decode(decoded);
    *digest = decoded.Finish();
    return sound;
}

namespace {

// "b table", "b table and the c table", "b table, the c table and the d table" (or "or the").
std::string ListTables(const std::vector<std::size_t>& tables, const std::vector<std::string>& names, const char* last = " and the ")
{
    // An empty list gives an empty string, which callers use to mean that there is nothing to
    // mention. A position outside names makes at() throw std::out_of_range.
    std::string text;
    for (std::size_t i = 0; i < tables.size(); ++i)
        text += (i == 0 ? "" : i + 1 == tables.size() ? last : ", the ") + names.at(tables[i]);
    return text;
}

}  // namespace

KeyReport ReportVerdict(const KeyVerdict& verdict, const std::vector<std::string>& names,
                        const std::function<bool(std::size_t, std::size_t)>& sameKeys)
{
    KeyReport report;
    report.table = names.at(verdict.table);
    report.basis = verdict.basis;
    report.entries = verdict.confirmations;
    // Without confirmations passed stays empty, which keeps an untested table 0 from looking like
    // one that decoded something.
    if (verdict.confirmations > 0) {
        report.passed.push_back(verdict.table);
        report.passed.insert(report.passed.end(), verdict.tied.begin(), verdict.tied.end());
    }
    // One tied table with other keys is enough to set the flag. Without a sameKeys callback,
    // having a tied table at all sets it.
    for (std::size_t t : verdict.tied) report.writesDiffer = report.writesDiffer || !sameKeys || !sameKeys(verdict.table, t);
    // Names only the tables that gave other bytes; a tied table that agreed with the chosen one is
    // left out of the text. The early return leaves sameAs empty.
    if (verdict.basis == KeyReport::Basis::Undecided) {
        const std::size_t others = verdict.otherBytes.size();
        report.detail = "the " + ListTables(verdict.otherBytes, names) + (others == 1 ? " also decodes" : " also decode") +
                        " every entry checked, to other bytes";
        return report;
    }
    report.sameAs = ListTables(verdict.tied, names);
    return report;
}

std::string ContentAgainst(const KeyReport& found, std::size_t chosen, const std::vector<std::string>& names)
{
    // Only a verified result can speak against the user's choice; an undecided one returns nothing
    // even if the chosen table failed.
    if (found.basis != KeyReport::Basis::Verified || found.passed.empty()) return {};
    if (std::find(found.passed.begin(), found.passed.end(), chosen) != found.passed.end()) return {};
    return ListTables(found.passed, names, " or the ");
}

}  // namespace quillmere
