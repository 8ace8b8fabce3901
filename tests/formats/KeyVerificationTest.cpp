#include "formats/KeyVerification.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace quillmere {
namespace {

using Basis = KeyReport::Basis;

// A made-up archive: for each entry, the tables that decode it, groups of
// tables with the same effect on it (tables in no group differ from all) and
// the tables that decode it to other bytes than the rest (by a byte of their own).
struct FakeEntry {
    std::uint64_t cost;
    std::set<std::size_t> decodedBy;
    std::vector<std::set<std::size_t>> sameEffect;
    std::map<std::size_t, std::uint8_t> otherBytes = {};
};

struct Verification {
    KeyVerdict verdict;
    std::vector<std::pair<std::size_t, std::size_t>> decoded;  // (entry, table), in order
    unsigned digests = 0;                                      // decodings asked for their digest
};

Verification Verify(std::size_t tables, const std::vector<FakeEntry>& entries, const KeyVerificationRules& rules = {})
{
    std::vector<KeyCandidate> candidates;
    for (std::size_t i = 0; i < entries.size(); ++i) candidates.push_back({i, entries[i].cost});
    Verification run;
    run.verdict = VerifyKeyTables(
        tables, candidates,
        [&](std::size_t entry, std::size_t a, std::size_t b) {
            for (const auto& group : entries[entry].sameEffect)
                if (group.count(a) && group.count(b)) return true;
            return a == b;
        },
        [&](std::size_t entry, std::size_t table, Sha256Digest* digest) {
            run.decoded.emplace_back(entry, table);
            if (digest) {
                ++run.digests;
                const auto other = entries[entry].otherBytes.find(table);
                digest->fill(other == entries[entry].otherBytes.end() ? 0 : other->second);
            }
            return entries[entry].decodedBy.count(table) != 0;
        },
        rules);
    return run;
}

TEST(VerifyKeyTables, TheTableThatDecodesTheEntriesWins)
{
    const Verification run = Verify(4, {{10, {2}, {}}, {20, {2}, {}}});
    EXPECT_EQ(run.verdict.table, 2u);
    EXPECT_EQ(run.verdict.basis, Basis::Verified);
    EXPECT_EQ(run.verdict.confirmations, 2u);
    EXPECT_TRUE(run.verdict.tied.empty());
}

TEST(VerifyKeyTables, CheapEntriesFirstAndNoMoreThanWanted)
{
    // Once one table is left and four entries confirmed it, the rest are not decoded.
    std::vector<FakeEntry> entries;
    for (std::uint64_t cost : {900u, 100u, 500u, 300u, 700u, 200u}) entries.push_back({cost, {0}, {}});
    const Verification run = Verify(2, entries);
    EXPECT_EQ(run.verdict.confirmations, 4u);
    std::vector<std::size_t> order;
    for (const auto& [entry, table] : run.decoded)
        if (order.empty() || order.back() != entry) order.push_back(entry);
    EXPECT_EQ(order, (std::vector<std::size_t>{1, 5, 3, 2}));
}

TEST(VerifyKeyTables, ADamagedEntryProvesNothing)
{
    // The cheapest entry decodes with no table; it neither confirms nor removes any.
    const Verification run = Verify(3, {{1, {}, {}}, {5, {1}, {}}});
    EXPECT_EQ(run.verdict.table, 1u);
    EXPECT_EQ(run.verdict.basis, Basis::Verified);
    EXPECT_EQ(run.verdict.confirmations, 1u);
}

TEST(VerifyKeyTables, AnArchiveOfDamagedEntriesIsTriedSixteenTimesAtMost)
{
    // Opening must not decode every entry of a large damaged archive.
    std::vector<FakeEntry> entries(40, FakeEntry{1, {}, {}});
    const Verification run = Verify(2, entries);
    EXPECT_EQ(run.verdict.basis, Basis::Undecodable);
    std::set<std::size_t> tried;
    for (const auto& [entry, table] : run.decoded) tried.insert(entry);
    EXPECT_EQ(tried.size(), 16u);
}

TEST(VerifyKeyTables, NothingToTryOrNothingDecodesKeepsTheFirstTable)
{
    const Verification none = Verify(3, {});
    EXPECT_EQ(none.verdict.table, 0u);
    EXPECT_EQ(none.verdict.basis, Basis::NoEvidence);
    const Verification damaged = Verify(3, {{1, {}, {}}, {2, {}, {}}});
    EXPECT_EQ(damaged.verdict.table, 0u);
    EXPECT_EQ(damaged.verdict.basis, Basis::Undecodable);
}

TEST(VerifyKeyTables, TablesWithTheSameEffectAreDecodedOnceAndToldApartByAnEntryOnWhichTheyDiffer)
{
    // Tables 2 and 3 agree on every entry but the most expensive one, which only 3 decodes
    // (the th13 and th14 tables and a long row-4 entry).
    std::vector<FakeEntry> entries;
    for (std::uint64_t cost = 1; cost <= 6; ++cost) entries.push_back({cost, {2, 3}, {{2, 3}}});
    entries.push_back({1000, {3}, {}});
    const Verification run = Verify(4, entries);
    EXPECT_EQ(run.verdict.table, 3u);
    EXPECT_TRUE(run.verdict.tied.empty());
    // One decoding per group: never table 3 where it shares its group with table 2.
    for (const auto& [entry, table] : run.decoded)
        if (entry < 6) {
            EXPECT_NE(table, 3u) << entry;
        }
    // After four confirmations, entries on which the live tables agree are skipped.
    std::set<std::size_t> tried;
    for (const auto& decoded : run.decoded) tried.insert(decoded.first);
    EXPECT_EQ(tried, (std::set<std::size_t>{0, 1, 2, 3, 6}));
}

TEST(VerifyKeyTables, TablesNoEntryTellsApartGiveTheFirstInOrderAndNameTheOther)
{
    const Verification run = Verify(4, {{1, {2, 3}, {{2, 3}}}, {2, {2, 3}, {{2, 3}}}});
    EXPECT_EQ(run.verdict.table, 2u);
    EXPECT_EQ(run.verdict.tied, std::vector<std::size_t>{3});
    const std::vector<std::string> names = {"a table", "b table", "c table", "d table"};
    const KeyReport report = ReportVerdict(run.verdict, names);
    EXPECT_EQ(report.Describe(), "c table, verified on 2 entries (the d table gives the same bytes)");
    EXPECT_EQ(report.passed, (std::vector<std::size_t>{2, 3}));
    // They read alike; what is written with one the other reads otherwise, unless they hold the same keys.
    EXPECT_TRUE(report.Trustworthy());
    EXPECT_FALSE(report.SettledForWriting());
    EXPECT_TRUE(ReportVerdict(run.verdict, names, [](std::size_t, std::size_t) { return true; }).SettledForWriting());

    // A table the user chooses goes against the content only when it is none of those that passed.
    EXPECT_EQ(ContentAgainst(report, 3, names), "");
    EXPECT_EQ(ContentAgainst(report, 0, names), "c table or the d table");
    const KeyReport single = ReportVerdict(Verify(4, {{1, {1}, {}}}).verdict, names);
    EXPECT_TRUE(single.SettledForWriting());
    EXPECT_EQ(ContentAgainst(single, 2, names), "b table");
    EXPECT_EQ(ContentAgainst(ReportVerdict(Verify(4, {}).verdict, names), 2, names), "");
}

TEST(VerifyKeyTables, TablesThatDecodeAnEntryToOtherBytesAreUndecidedUnlessAnotherEntryDropsOne)
{
    const std::vector<std::string> names = {"a table", "b table", "c table"};
    // Tables 0 and 1 both decode the one entry, to other bytes.
    const Verification open = Verify(2, {{1, {0, 1}, {}, {{1, 7}}}});
    EXPECT_EQ(open.verdict.table, 0u);
    EXPECT_EQ(open.verdict.basis, Basis::Undecided);
    EXPECT_EQ(open.verdict.otherBytes, std::vector<std::size_t>{1});
    EXPECT_EQ(ReportVerdict(open.verdict, names).Describe(),
              "a table, undecided: the b table also decodes every entry checked, to other bytes");
    // Another entry that only table 1 decodes settles it.
    const Verification settled = Verify(2, {{1, {0, 1}, {}, {{1, 7}}}, {2, {1}, {}}});
    EXPECT_EQ(settled.verdict.table, 1u);
    EXPECT_EQ(settled.verdict.basis, Basis::Verified);
    EXPECT_TRUE(settled.verdict.tied.empty());
    // Tables that differ yet decode every entry to the same bytes are both right.
    const Verification same = Verify(2, {{1, {0, 1}, {}}, {2, {0, 1}, {}}});
    EXPECT_EQ(ReportVerdict(same.verdict, names).Describe(), "a table, verified on 2 entries (the b table gives the same bytes)");
    // One entry's other bytes are enough, whatever the others gave; only the table that gave them is named.
    const Verification three = Verify(3, {{1, {0, 1, 2}, {}}, {2, {0, 1, 2}, {}, {{2, 9}}}});
    EXPECT_EQ(three.verdict.tied, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(ReportVerdict(three.verdict, names).Describe(),
              "a table, undecided: the c table also decodes every entry checked, to other bytes");
    const Verification both = Verify(3, {{1, {0, 1, 2}, {}, {{1, 1}, {2, 2}}}});
    EXPECT_EQ(ReportVerdict(both.verdict, names).Describe(),
              "a table, undecided: the b table and the c table also decode every entry checked, to other bytes");
    // Where every live table acts alike on an entry, one decoding tells for all and no digest is taken.
    const Verification alike = Verify(2, {{1, {0, 1}, {{0, 1}}}, {2, {0, 1}, {{0, 1}}}});
    EXPECT_EQ(alike.digests, 0u);
    EXPECT_EQ(alike.decoded.size(), 2u);
    EXPECT_EQ(alike.verdict.basis, Basis::Verified);
    // Nor where only one group decodes an entry; where several do, each of them is decoded again for its digest.
    const Verification one = Verify(3, {{1, {1}, {}}});
    EXPECT_EQ(one.digests, 0u);
    EXPECT_EQ(one.decoded.size(), 3u);
    const Verification two = Verify(3, {{1, {0, 2}, {}, {{2, 7}}}});
    EXPECT_EQ(two.digests, 2u);
    EXPECT_EQ(two.decoded, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {0, 1}, {0, 2}, {0, 0}, {0, 2}}));
    EXPECT_EQ(two.verdict.otherBytes, std::vector<std::size_t>{2});
}

TEST(VerifyKeyTables, TheBudgetBoundsWhatIsDecodedAfterTheFirstEntry)
{
    KeyVerificationRules rules;
    rules.budget = 100;
    const Verification run = Verify(2, {{60, {1}, {}}, {70, {1}, {}}, {80, {1}, {}}}, rules);
    EXPECT_EQ(run.verdict.table, 1u);
    EXPECT_EQ(run.verdict.confirmations, 1u);
    // ... but never stops the first entry from being tried.
    const Verification first = Verify(2, {{500, {1}, {}}}, rules);
    EXPECT_EQ(first.verdict.basis, Basis::Verified);
}

TEST(KeyReport, DescribesEveryBasis)
{
    struct Case {
        KeyReport report;
        const char* line;
    };
    auto report = [](const char* table, Basis basis, unsigned entries = 0, const char* contentSays = "") {
        KeyReport r;
        r.table = table;
        r.basis = basis;
        r.entries = entries;
        r.contentSays = contentSays;
        return r;
    };
    const Case cases[] = {
        {report("none", Basis::Fixed), "none"},
        {report("th14 table", Basis::Verified, 4), "th14 table, verified on 4 entries"},
        {report("th01 data key 0x76", Basis::Verified, 1), "th01 data key 0x76, verified on 1 entry"},
        {report("th095 table", Basis::NoEvidence), "th095 table, unverified: no compressed entry it can be checked on"},
        {report("th095 table", Basis::Undecodable), "th095 table, unverified: no key table decodes the compressed entries"},
        {report("Touhou Eiyashou table", Basis::Undecided),
         "Touhou Eiyashou table, undecided: no entry's content tells the tables apart"},
        {report("alternative table", Basis::Answered), "alternative table, as answered: no entry's content tells the tables apart"},
        {report("alternative table", Basis::Chosen), "alternative table, chosen by the user"},
        {report("alternative table", Basis::Chosen, 0, "Touhou Eiyashou table"),
         "alternative table, chosen by the user (the content points to the Touhou Eiyashou table)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.report.Describe(), c.line);
    EXPECT_TRUE(report("x", Basis::Verified).Trustworthy());
    EXPECT_FALSE(report("x", Basis::NoEvidence).Trustworthy());
    EXPECT_FALSE(report("x", Basis::Undecided).Trustworthy());
}

}  // namespace
}  // namespace quillmere
