// The definition store: names, lookups, counts, unlinking, copying, sorting
// and the end of the step when memory runs out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "events/store.h"
#include "kernel/session.h"
#include "tests/support/support.h"

namespace qor::events {
namespace {

using testsupport::step_end;

class Store : public ::testing::Test {
protected:
    Store() {
        s_.log().set_stream(nullptr);
        // The repository is made with no pool argument; NewRepository shows it still gets a pool
        // of its own.
        repo_ = zevt_repo_new(nullptr);
    }

    // Each call appends a new definition at the list's end (the names tests rely on this order)
    // and expects status 0.
    EventDef* make(const char* name, int32_t cls = kClassSimple) {
        int32_t status = -1;
        EventDef* d = zevt_create(repo_, nullptr, name, cls, &status);
        EXPECT_EQ(status, 0);
        return d;
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const EventDef* d = repo_->first; d != nullptr; d = d->next)
            out.emplace_back(d->name, static_cast<std::size_t>(d->name_length));
        return out;
    }

    // The list walked both ways agrees with the counts.
    void expect_consistent() const {
        // Every class except COMPLEX and PREDEFCOMP counts as an indicator, which matches
        // CountsByClass.
        int32_t forward = 0, indicators = 0;
        const EventDef* last = nullptr;
        for (const EventDef* d = repo_->first; d != nullptr; d = d->next) {
            // Each prev link must point at the node visited just before it, and the last node
            // visited must be repo_->last.
            EXPECT_EQ(d->prev, last);
            last = d;
            ++forward;
            if (d->cls != kClassComplex && d->cls != kClassPredefComp) ++indicators;
        }
        EXPECT_EQ(repo_->last, last);
        EXPECT_EQ(repo_->count, forward);
        EXPECT_EQ(repo_->indicators, indicators);
    }

    kernel::Session s_;
    EventRepository* repo_ = nullptr;
};

TEST_F(Store, NameLength) {
    const struct {
        const char* text;
        int32_t want;
    } cases[] = {
        {"NEW YEAR", 3},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN", 32},  // 40 letters
        {"", 0},
        {" LEADING", 0},
        {"X", 1},
    };
    // The name length stops at the first blank and is capped at 32. "NEW YEAR" gives 3 and a
    // leading blank gives 0.
    for (const auto& c : cases) EXPECT_EQ(zevt_namelen(c.text), c.want) << c.text;
    EXPECT_EQ(zevt_namelen(nullptr), 0);
    const char nul[] = {'A', 'B', '\0', 'C'};
    // A NUL also ends the name, so the bytes after it are not counted.
    EXPECT_EQ(zevt_namelen(nul), 2);
}

TEST_F(Store, NewRepository) {
    ASSERT_NE(repo_, nullptr);
    EXPECT_NE(repo_->pool, nullptr);
    // The current pool is also the first entry of the pool stack, and exactly one entry is pushed.
    EXPECT_EQ(repo_->pools[0], repo_->pool);
    EXPECT_EQ(repo_->pools_pushed, 1);
    EXPECT_EQ(repo_->note_limit, kDefaultNoteLimit);
    EXPECT_EQ(repo_->first, nullptr);
    EXPECT_EQ(repo_->linked, nullptr);
}

TEST_F(Store, CreateStoresTheNameAsGivenAndCutsIt) {
    EventDef* d = make("Christmas Day");
    // "Christmas Day" stops at the blank, giving 9. The stored name fills a 32-byte field padded
    // with blanks, and name_text points at that field.
    EXPECT_EQ(d->name_length, 9);
    EXPECT_EQ(d->name_len, 9);
    EXPECT_EQ(std::string(d->name, kNameMax), "Christmas" + std::string(23, ' '));
    EXPECT_EQ(d->name_text, d->name);
    EXPECT_EQ(d->name_capacity, 32);
    EXPECT_EQ(d->cls, kClassSimple);
    EXPECT_EQ(d->pool, repo_->pool);

    EventDef* long_name = make("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN");
    // A 40-letter name is cut to 32.
    EXPECT_EQ(long_name->name_length, 32);
    int32_t status = -1;
    // The lower-case 32-letter probe matches without regard to case. The 36-letter probe matches
    // because it is cut to the same 32 letters.
    EXPECT_EQ(zevt_find(repo_, "abcdefghijklmnopqrstuvwxyzabcdef", &status), long_name);
    EXPECT_EQ(zevt_find(repo_, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFZZZZ", &status), long_name);
    // A 31-letter probe is a strict prefix of the stored name, so it is not found.
    EXPECT_EQ(zevt_find(repo_, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE", &status), nullptr);
    EXPECT_EQ(status, kStoreNotFound);
}

TEST_F(Store, FindMatchesWithoutRegardToCaseUpToTheFirstBlank) {
    EventDef* xmas = make("CHRISTMAS");
    make("NEWYEAR");
    // Only the text up to the first blank is compared, so "CHRISTMAS DAY" finds CHRISTMAS. A
    // shorter or longer name, or an empty one, is not found.
    const struct {
        const char* name;
        EventDef* want;
        int32_t status;
    } cases[] = {
        {"christmas", xmas, 0},
        {"ChRiStMaS", xmas, 0},
        {"CHRISTMAS DAY", xmas, 0},
        {"CHRISTMA", nullptr, kStoreNotFound},
        {"CHRISTMASX", nullptr, kStoreNotFound},
        {"", nullptr, kStoreNotFound},
    };
    for (const auto& c : cases) {
        int32_t status = -1;
        EXPECT_EQ(zevt_find(repo_, c.name, &status), c.want) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
    }
    int32_t status = -1;
    // Without a repository the lookup returns null and reports kStoreNoRepository, not
    // kStoreNotFound.
    EXPECT_EQ(zevt_find(nullptr, "CHRISTMAS", &status), nullptr);
    EXPECT_EQ(status, kStoreNoRepository);
}

TEST_F(Store, FindInAnEmptyList) {
    int32_t status = -1;
    EXPECT_EQ(zevt_find(repo_, "A", &status), nullptr);
    EXPECT_EQ(status, kStoreNotFound);
}

TEST_F(Store, FindNth) {
    EventDef* a1 = make("A");
    make("B");
    EventDef* a2 = make("a");
    EventDef* a3 = make("A");
    int32_t status = -1;
    // Three definitions match "A" when case is ignored; plain find returns the first of them in
    // list order.
    EXPECT_EQ(zevt_find(repo_, "A", &status), a1);

    const struct {
        int32_t n;
        EventDef* want;
    } cases[] = {{0, a3}, {-4, a3}, {1, a1}, {2, a2}, {3, a3}, {4, nullptr}};
    for (const auto& c : cases) {
        int32_t n = c.n;
        status = -1;
        EXPECT_EQ(zevt_find_nth(repo_, "A", &n, &status), c.want) << c.n;
        EXPECT_EQ(n, 3) << c.n;
        EXPECT_EQ(status, 0) << c.n;
    }
    int32_t n = 2;
    EXPECT_EQ(zevt_find_nth(repo_, "Z", &n, &status), nullptr);
    EXPECT_EQ(status, kStoreNotFound);
    // For an unknown name the total written back is 0.
    EXPECT_EQ(n, 0);
    n = 2;
    EXPECT_EQ(zevt_find_nth(nullptr, "A", &n, &status), nullptr);
    EXPECT_EQ(status, kStoreNoRepository);
    // With no repository, n is left as given.
    EXPECT_EQ(n, 2);
}

TEST_F(Store, CountsByClass) {
    const struct {
        int32_t cls;
        int32_t indicator;
    } cases[] = {{kClassSimple, 1},  {kClassComb, 1},       {kClassPredef, 1},
                 {kClassComplex, 0}, {kClassPredefComp, 0}, {kClassKalmark, 1}};
    for (const auto& c : cases) {
        const int32_t count = repo_->count, indicators = repo_->indicators;
        make("X", c.cls);
        EXPECT_EQ(repo_->count, count + 1) << c.cls;
        EXPECT_EQ(repo_->indicators, indicators + c.indicator) << c.cls;
    }
    expect_consistent();
}

TEST_F(Store, CreateWithoutARepositoryMakesALinkedOne) {
    int32_t status = -1;
    // With no repository the definition stands alone: no neighbours, and a pool of its own.
    EventDef* d = zevt_create(nullptr, nullptr, "LONE", kClassSimple, &status);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(d->prev, nullptr);
    EXPECT_EQ(d->next, nullptr);
    EXPECT_NE(d->pool, nullptr);
}

TEST_F(Store, UnlinkKeepsTheCountsAndTheRecordsOwnLinks) {
    EventDef* a = make("A");
    EventDef* b = make("B", kClassComplex);
    EventDef* c = make("C");
    // Unlinking B (COMPLEX) lowers count to 2 and leaves indicators at 2, because B was never
    // counted as one.
    EXPECT_EQ(zevt_unlink(repo_, b, kUnlinkOnly), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "C"}));
    // Being unlinked only, B keeps its prev and next pointers, so a walk that holds B can still
    // step on.
    EXPECT_EQ(b->prev, a);  // a walk can step on from it
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(repo_->count, 2);
    EXPECT_EQ(repo_->indicators, 2);
    expect_consistent();

    EXPECT_EQ(zevt_unlink(repo_, a, kUnlinkFree), 0);
    EXPECT_EQ(zevt_unlink(repo_, c, kUnlinkFree), 0);
    EXPECT_EQ(repo_->first, nullptr);
    EXPECT_EQ(repo_->last, nullptr);
    EXPECT_EQ(repo_->count, 0);
    EXPECT_EQ(repo_->indicators, 0);

    // Unlink reports a missing repository and a missing definition with separate codes.
    EXPECT_EQ(zevt_unlink(nullptr, c, kUnlinkOnly), kStoreNoRepository);
    EXPECT_EQ(zevt_unlink(repo_, nullptr, kUnlinkOnly), kStoreNoDefinition);
}

TEST_F(Store, UnlinkAndFreeWithoutAnOwningPool) {
    make("A");
    EventDef* b = make("B");
    b->pool = nullptr;
    // With no owning pool, the free step fails with kStoreNoPool, yet B has already left the list,
    // and the counts stay consistent.
    EXPECT_EQ(zevt_unlink(repo_, b, kUnlinkFree), kStoreNoPool);
    EXPECT_EQ(names(), (std::vector<std::string>{"A"}));
    EXPECT_EQ(std::string(b->name, 1), "B");  // still readable: not freed
    expect_consistent();
}

TEST_F(Store, PoolGet) {
    MemPool* mine = repo_->pool;
    MemPool* pool = mine;
    // A pool that is already set is kept, even with no repository.
    EXPECT_EQ(zevt_pool_get(&pool, nullptr), 0);
    EXPECT_EQ(pool, mine);

    pool = nullptr;
    // With no pool and no repository there is nowhere to get one from.
    EXPECT_EQ(zevt_pool_get(&pool, nullptr), kStoreNoRepository);

    EXPECT_EQ(zevt_pool_get(&pool, repo_), 0);
    EXPECT_EQ(pool, repo_->pool);
    // Taking the repository's existing pool pushes nothing new.
    EXPECT_EQ(repo_->pools_pushed, 1);

    // A repository without a current pool gets one, pushed once.
    EventRepository bare{};
    pool = nullptr;
    EXPECT_EQ(zevt_pool_get(&pool, &bare), 0);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(bare.pool, pool);
    EXPECT_EQ(bare.pools[0], pool);
    EXPECT_EQ(bare.pools_pushed, 1);
    MemPool* again = nullptr;
    EXPECT_EQ(zevt_pool_get(&again, &bare), 0);
    // A second call returns the same pool and does not push it again.
    EXPECT_EQ(again, pool);
    EXPECT_EQ(bare.pools_pushed, 1);
}

TEST_F(Store, SortIsCaseInsensitiveAndStable) {
    make("B");
    make("a");
    make("D");
    make("C", kClassPredefComp);
    make("A");
    const int32_t count = repo_->count, indicators = repo_->indicators;
    // The test requires only a return above 1. Equal folded names keep their insertion order, so
    // "a" stays before "A".
    EXPECT_GT(zevt_sort(repo_), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "A", "B", "C", "D"}));
    EXPECT_EQ(repo_->count, count);
    EXPECT_EQ(repo_->indicators, indicators);
    expect_consistent();
    // Sorting without a repository reports kStoreNoRepository.
    EXPECT_EQ(zevt_sort(nullptr), kStoreNoRepository);
}

// Against a second formulation: std::stable_sort on the names folded to
// upper case, with trailing blanks not counting.
TEST_F(Store, SortAgreesWithAStableSortOfFoldedNames) {
    // The fixed seed makes every round reproducible.
    std::mt19937 rng(7);
    // '9' folds below the letters and '_' above them, so the characters sort on both sides of the
    // folded letters.
    const char letters[] = "aAbB_9";
    for (int round = 0; round < 20; ++round) {
        // Each round sorts a fresh repository. Its 1 to 30 names of 1 to 3 characters repeat often
        // when case is ignored, which puts stability to the test.
        repo_ = zevt_repo_new(nullptr);
        std::vector<std::string> given;
        const int n = 1 + static_cast<int>(rng() % 30);
        for (int i = 0; i < n; ++i) {
            std::string name;
            const int len = 1 + static_cast<int>(rng() % 3);
            for (int k = 0; k < len; ++k) name += letters[rng() % 6];
            given.push_back(name);
            make(name.c_str());
        }
        std::vector<std::string> want = given;
        // These names have no blanks, so folding the whole string is enough for the reference
        // order.
        auto fold = [](std::string t) {
            for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return t;
        };
        std::stable_sort(want.begin(), want.end(),
                         [&](const std::string& x, const std::string& y) { return fold(x) < fold(y); });
        zevt_sort(repo_);
        EXPECT_EQ(names(), want) << round;
        expect_consistent();
    }
}

TEST_F(Store, CopyMakesFreshArraysAndItsOwnLabel) {
    EventDef* src = make("SRC");
    MemPool* pool = repo_->pool;
    src->value_count = 3;
    src->group_count = 2;
    // The source's arrays come from the repository's pool: three values, three type words and two
    // group sizes.
    src->values = static_cast<double*>(pool_alloc(pool, 3 * 8, kAllocRecord));
    src->type_words = static_cast<double*>(pool_alloc(pool, 3 * 8, kAllocRecord));
    src->group_sizes = static_cast<int32_t*>(pool_alloc(pool, 2 * 4, kAllocRecord));
    src->timing_pool = pool;
    for (int i = 0; i < 3; ++i) {
        src->values[i] = 100 + i;
        src->type_words[i] = 2048;
    }
    src->group_sizes[0] = 1;
    src->group_sizes[1] = 2;
    src->key_count = 1;
    // One key, whose 9-letter name sits in a 32-byte field padded with blanks.
    src->keys = static_cast<EventKeyItem*>(pool_alloc(pool, sizeof(EventKeyItem), kAllocRecord));
    src->key_codes = static_cast<int32_t*>(pool_alloc(pool, 4, kAllocRecord));
    src->key_pool = pool;
    src->keys[0].length = 9;
    std::memcpy(src->keys[0].name, "CHRISTMAS                       ", 32);
    src->key_codes[0] = 24;
    // The given label and the current label share one buffer in the source.
    char* label = static_cast<char*>(pool_alloc(pool, 5, kAllocRecord));
    std::memcpy(label, "Xmas!", 5);
    src->given.label_given = 1;
    src->given.label_length = 5;
    src->given.label = label;
    src->label_set = 1;
    src->label_length = 5;
    src->label = label;
    src->given.locale_given = 1;
    src->locale_length = 5;
    std::memcpy(src->locale, "fr_CA                           ", 32);
    src->given.type_given = 1;
    src->given.type = kShapeLs;
    src->given.rule_given = 1;
    src->given.rule = kRuleMax;

    EventDef* dst = make("DST");
    ASSERT_EQ(zevt_copy(repo_, src, dst), 0);
    // The target keeps its own name.
    EXPECT_EQ(std::string(dst->name, 3), "DST");
    EXPECT_EQ(dst->cls, kClassSimple);
    ASSERT_EQ(dst->value_count, 3);
    // The values sit at a new address but hold the same contents.
    EXPECT_NE(dst->values, src->values);
    EXPECT_EQ(std::vector<double>(dst->values, dst->values + 3), (std::vector<double>{100, 101, 102}));
    EXPECT_EQ(dst->type_words[2], 2048);
    ASSERT_EQ(dst->group_count, 2);
    EXPECT_EQ(dst->group_sizes[1], 2);
    ASSERT_EQ(dst->key_count, 1);
    EXPECT_NE(dst->keys, src->keys);
    EXPECT_EQ(std::string(dst->keys[0].name, 9), "CHRISTMAS");
    EXPECT_EQ(dst->key_codes[0], 24);
    EXPECT_EQ(dst->given.type, kShapeLs);
    EXPECT_EQ(dst->given.rule, kRuleMax);
    EXPECT_EQ(dst->given.locale_given, 1);
    EXPECT_EQ(std::string(dst->locale, 5), "fr_CA");

    // The label is the target's own: it survives the source's text.
    ASSERT_EQ(dst->given.label_given, 1);
    // The target's label is a buffer of its own, shared by its given and current label fields.
    EXPECT_NE(dst->label, label);
    EXPECT_EQ(dst->given.label, dst->label);
    // Overwriting the source's bytes must leave the target's label unchanged.
    std::memcpy(label, "?????", 5);
    EXPECT_EQ(std::string(dst->label, static_cast<std::size_t>(dst->label_length)), "Xmas!");
}

TEST_F(Store, CopyWithoutTimingLeavesTheTargetsTimingEmpty) {
    EventDef* src = make("SRC");
    EventDef* dst = make("DST");
    ASSERT_EQ(zevt_copy(repo_, src, dst), 0);
    // A source with no arrays leaves the target's arrays null and their counts 0.
    EXPECT_EQ(dst->value_count, 0);
    EXPECT_EQ(dst->values, nullptr);
    EXPECT_EQ(dst->key_count, 0);
    EXPECT_EQ(dst->label, nullptr);
}

TEST_F(Store, CopyThatChangesTheClassKeepsTheCountsTrue) {
    EventDef* predefcomp = make("GROUP", kClassPredefComp);
    EventDef* plain = make("PLAIN");
    EventDef* target = make("T", kClassNone);
    // GROUP (PREDEFCOMP) is not an indicator, while PLAIN and T (kClassNone) are, giving 2.
    EXPECT_EQ(repo_->indicators, 2);
    // The copy gives the target the source's class, so T stops counting as an indicator. The
    // store's counts must follow.
    zevt_copy(repo_, predefcomp, target);
    EXPECT_EQ(target->cls, kClassPredefComp);
    expect_consistent();
    // Copying from a SIMPLE source makes T count again.
    zevt_copy(repo_, plain, target);
    EXPECT_EQ(target->cls, kClassSimple);
    expect_consistent();

    // A target outside the list changes no count.
    EventDef loose{};
    // The loose record is not in the list, so the copy must not change the store's counts.
    zevt_copy(repo_, predefcomp, &loose);
    expect_consistent();
}

TEST_F(Store, FreeReleasesAnUnlinkedDefinition) {
    EventDef* d = make("D");
    int32_t status = 0;
    EventRepository* r = repo_;
    zevt_unlink(r, d, kUnlinkOnly);
    // A definition is freed only after it has been unlinked; freeing null also returns 0.
    EXPECT_EQ(zevt_free(d), 0);
    EXPECT_EQ(zevt_free(nullptr), 0);
    EXPECT_EQ(zevt_find(r, "D", &status), nullptr);
}

TEST_F(Store, MemoryShortageEndsTheStepWith1016) {
    // The definition record.
    s_.memory().fail_nth(1);
    auto [rc, flags] = step_end([&] {
        int32_t status = 0;
        zevt_create(repo_, nullptr, "A", kClassSimple, &status);
    });
    // When creating the definition record fails, the step ends with code 1016 and flags 0, and a
    // shortage is reported.
    EXPECT_EQ(rc, 1016);
    EXPECT_EQ(flags, 0);
    EXPECT_GT(s_.memory().shortages_reported, 0);

    // The repository record: message (883, 601) first.
    s_.log().clear();
    MemPool* pool = repo_->pool;
    s_.memory().fail_nth(1);
    // zevt_repo_new is given an existing pool, and its failing record allocation logs (883, 601)
    // before the step ends.
    std::tie(rc, flags) = step_end([&] { zevt_repo_new(pool); });
    EXPECT_EQ(rc, 1016);
    ASSERT_FALSE(s_.log().messages().empty());
    EXPECT_EQ(s_.log().messages()[0].set, 883);
    EXPECT_EQ(s_.log().messages()[0].number, 601);

    // An array of a copy: flags 9.
    EventDef* src = make("SRC");
    src->value_count = 1;
    src->group_count = 1;
    double v = 1, w = 2048;
    int32_t g = 1;
    // The source's arrays point at local variables, so the copy must allocate its own. The first
    // of those allocations fails, and here the flags are 9.
    src->values = &v;
    src->type_words = &w;
    src->group_sizes = &g;
    EventDef* dst = make("DST");
    s_.memory().fail_nth(1);
    std::tie(rc, flags) = step_end([&] { zevt_copy(repo_, src, dst); });
    EXPECT_EQ(rc, 1016);
    EXPECT_EQ(flags, 9);
}

}  // namespace
}  // namespace qor::events

namespace qor::events {
namespace {

// The lookups agree with a scan of the list (the second formulation) after
// every step of a random mix of creations, unlinkings and sorts over a few
// names that differ in case and trailing text.
TEST_F(Store, LookupsAgreeWithAScanOfTheListThroughChanges) {
    // "b" and "B x" name the same definition, because the text after a blank does not count. Pairs
    // such as "cc" and "Cc" differ only in case.
    const char* const pool_names[] = {"a", "A", "b", "B x", "cc", "Cc", "dd", "e", "f", "g"};
    // This reference folding cuts the text at zevt_namelen and then upper-cases it, the same way
    // lookups compare names.
    const auto folded = [](const char* text) {
        std::string s(text, static_cast<std::size_t>(zevt_namelen(text)));
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    std::mt19937 random(7);
    // Each step creates (60%, or whenever the list is empty), unlinks (30%, and frees only when
    // what is 8) or sorts (10%).
    for (int step = 0; step < 3000; ++step) {
        const int what = static_cast<int>(random() % 10);
        const char* name = pool_names[random() % std::size(pool_names)];
        if (what < 6 || repo_->count == 0) {
            // One in five new definitions is COMPLEX, so the indicator count changes between the
            // checks.
            make(name, random() % 5 == 0 ? kClassComplex : kClassSimple);
        } else if (what < 9) {
            // Unlink the k-th definition of the list.
            int32_t k = static_cast<int32_t>(random() % static_cast<uint32_t>(repo_->count));
            // k is below count, so walking k steps from first always lands on a definition.
            EventDef* d = repo_->first;
            while (k-- > 0) d = d->next;
            ASSERT_EQ(zevt_unlink(repo_, d, what == 8 ? kUnlinkFree : kUnlinkOnly), 0);
        } else {
            zevt_sort(repo_);
        }
        for (const char* probe : pool_names) {
            // The scan collects every match in list order; it is the reference the lookups are
            // checked against.
            std::vector<EventDef*> scan;
            for (EventDef* d = repo_->first; d != nullptr; d = d->next)
                if (folded(d->name) == folded(probe)) scan.push_back(d);
            int32_t status = -1;
            EXPECT_EQ(zevt_find(repo_, probe, &status), scan.empty() ? nullptr : scan.front());
            EXPECT_EQ(status, scan.empty() ? kStoreNotFound : kStoreOk);
            for (int32_t n : {0, 1, 2, 3}) {
                int32_t asked = n;
                // Whatever n is asked, it is rewritten to the number of matches. 0 gives the last
                // match, 1 up to the size gives matches by position, and anything beyond gives
                // null.
                EventDef* got = zevt_find_nth(repo_, probe, &asked, &status);
                EXPECT_EQ(asked, static_cast<int32_t>(scan.size()));
                EventDef* want = scan.empty()                            ? nullptr
                                 : n == 0                                ? scan.back()
                                 : n <= static_cast<int32_t>(scan.size()) ? scan[static_cast<std::size_t>(n - 1)]
                                                                         : nullptr;
                EXPECT_EQ(got, want) << probe << " n=" << n << " step " << step;
            }
            if (!scan.empty()) {
                // Starting from the first match, both zevt_find_other and zevt_next_namesake must
                // give the second match, or null if there is only one.
                EXPECT_EQ(zevt_find_other(repo_, probe, scan.front()), scan.size() > 1 ? scan[1] : nullptr);
                EXPECT_EQ(zevt_next_namesake(repo_, scan.front()), scan.size() > 1 ? scan[1] : nullptr);
            }
        }
        // The test stops at the first failing step, so one fault does not repeat through all 3000
        // steps.
        if (HasFailure()) return;
    }
    // After the whole mix, the links and counts must still agree.
    expect_consistent();
}

}  // namespace
}  // namespace qor::events
