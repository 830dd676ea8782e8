// Finalising: duplicates with the note budget, references, effective
// values per shape and the label.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "events/build.h"
#include "events/codes.h"
#include "events/finalize.h"
#include "host/text.h"
#include "kernel/session.h"

namespace qor::events {
namespace {

// Builds a key item whose length is what zevt_namelen reports for the text and whose name field,
// kNameMax long, is filled by strpadcpy; every other field stays zero from the value
// initialisation.
EventKeyItem key(const char* text) {
    EventKeyItem k{};
    k.length = static_cast<int16_t>(zevt_namelen(text));
    strpadcpy(text, k.length, k.name, kNameMax);
    return k;
}

// Each test gets a session whose log stream is set to null, so messages are only collected and
// read back through messages(), and a fresh repository of the KALMARK kind; tests that need
// another kind change repo_->kind or make their own repository.
class Finalize : public ::testing::Test {
protected:
    Finalize() {
        s_.log().set_stream(nullptr);
        repo_ = zevt_repo_new(nullptr);
        repo_->kind = kRepoKindKalmark;
    }
    // Creates a definition in repo, or in the fixture's repository when repo is null, with class
    // kClassSimple unless one is given; the status is dropped, so a failed create shows only as a
    // null return.
    EventDef* make(const char* name, EventRepository* repo = nullptr, int32_t cls = kClassSimple) {
        int32_t status = -1;
        return zevt_create(repo != nullptr ? repo : repo_, nullptr, name, cls, &status);
    }
    // Walks the list from first through next and copies each name by name_length, so names need no
    // terminator; the order is the list order left by finalising.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const EventDef* d = repo_->first; d != nullptr; d = d->next)
            out.emplace_back(d->name, static_cast<std::size_t>(d->name_length));
        return out;
    }
    // Counts logged messages whose set and number both match; each match adds the bool 1.
    int count(int32_t set, int32_t number) {
        int n = 0;
        for (const auto& m : s_.log().messages()) n += m.set == set && m.number == number;
        return n;
    }
    kernel::Session s_;
    EventRepository* repo_ = nullptr;
};

// Of A, B, A, Xmas and xmas only the later A and xmas survive, so names match regardless of case;
// survivors sit where their last definition was, giving B, A, xmas, with count and indicators both
// ending at 3.
TEST_F(Finalize, TheLastDefinitionOfANameRemains) {
    make("A");
    make("B");
    EventDef* second_a = make("A");
    make("Xmas");
    make("xmas");
    zevt_finalize_all(repo_, nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "A", "xmas"}));
    // The entry before xmas, the last one, is the very object make returned for the second A.
    EXPECT_EQ(repo_->last->prev, second_a);
    EXPECT_EQ(repo_->count, 3);
    EXPECT_EQ(repo_->indicators, 3);
    ASSERT_EQ(count(883, 500), 2);
    // The KALMARKS procedure's repository: a definition made as an event
    // (an EVENTDEF of the step) is named an event there too.
    EXPECT_EQ(s_.log().messages()[0].text, "Event A is defined more than once; the last definition is used.");
    // The note names the dropped spelling Xmas, while the surviving definition is spelled xmas.
    EXPECT_EQ(s_.log().messages()[1].text, "Event Xmas is defined more than once; the last definition is used.");
    // Two notes stay inside the budget, so no (883, 3) message follows them.
    EXPECT_EQ(count(883, 3), 0);
}

// Each name is made twice with the same class, in a kind-0 and a KALMARK repository; the note
// wording depends only on the class, kClassComb being worded as an event, and notes come in
// creation order.
TEST_F(Finalize, TheDuplicateNoteNamesTheKindOfTheDroppedDefinition) {
    // In either procedure's repository an event is an event, a KALMARK a
    // KALMARK.
    const struct {
        const char* name;
        int32_t cls;
        const char* text;
    } cases[] = {
        {"E", kClassSimple, "Event E is defined more than once; the last definition is used."},
        {"K", kClassKalmark, "KALMARK K is defined more than once; the last definition is used."},
        {"C", kClassComb, "Event C is defined more than once; the last definition is used."},
    };
    for (const int32_t kind : {0, kRepoKindKalmark}) {
        SCOPED_TRACE(kind);
        EventRepository* repo = zevt_repo_new(nullptr);
        repo->kind = kind;
        // Cleared per kind so that texts holds only the notes of this repository.
        s_.log().clear();
        for (const auto& c : cases) {
            make(c.name, repo, c.cls);
            make(c.name, repo, c.cls);
        }
        zevt_finalize_all(repo, nullptr);
        std::vector<std::string> texts;
        for (const auto& m : s_.log().messages())
            if (m.number == 500) texts.push_back(m.text);
        std::vector<std::string> want;
        for (const auto& c : cases) want.emplace_back(c.text);
        EXPECT_EQ(texts, want);
    }
}

// Each of the 30 names is made in both passes, so each has one later namesake and 30 notes would
// be due; only 26 are logged, followed by a single (883, 3) message, making 27 messages in all,
// and notes_issued counts those 26.
TEST_F(Finalize, NoteBudgetIsSharedWithTheLinkedRepository) {
    // 30 names with a later namesake: 10 in the linked repository, 20 here.
    EventRepository* linked = zevt_repo_new(nullptr);
    repo_->linked = linked;
    repo_->kind = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 30; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "N%d", i);
            // N0 to N9 go to the linked repository and N10 to N29 to repo_, in both passes.
            make(name, i < 10 ? linked : repo_);
        }
    }
    zevt_finalize_all(repo_, nullptr);
    EXPECT_EQ(count(883, 500), 26);
    EXPECT_EQ(count(883, 3), 1);
    // (883, 3) right after the 26th note.
    const auto& m = s_.log().messages();
    ASSERT_EQ(m.size(), 27u);
    EXPECT_EQ(m[26].number, 3);
    EXPECT_EQ(repo_->count, 20);
    EXPECT_EQ(linked->count, 10);
    EXPECT_EQ(linked->kind, kRepoKindKalmark);
    EXPECT_EQ(repo_->notes_issued, 26);  // only issued notes count
}

// D gets keys naming M1 and M2, then both are unlinked and freed so the keys name nothing;
// finalising logs one (883, 602) message per missing name, each carrying the name as its first
// value, yet drops D only once, leaving KEEP alone.
TEST_F(Finalize, MissingReferencesDropTheDefinitionOnce) {
    EventDef* m1 = make("M1");
    EventDef* m2 = make("M2");
    make("D");
    const EventKeyItem k1 = key("M1");
    const EventKeyItem k2 = key("M2");
    ASSERT_EQ(zevt_add_key(repo_, "D", &k1, kAddressLast), 0);
    ASSERT_EQ(zevt_add_key(repo_, "D", &k2, kAddressLast), 0);
    zevt_unlink(repo_, m1, kUnlinkFree);
    zevt_unlink(repo_, m2, kUnlinkFree);
    make("KEEP");
    // Taken after the unlinks and KEEP, so the comparisons below measure only what finalising
    // removes.
    const int32_t count_before = repo_->count;
    zevt_finalize_all(repo_, nullptr);
    ASSERT_EQ(count(883, 602), 2);
    EXPECT_EQ(s_.log().messages()[0].values[0].s, "M1");
    EXPECT_EQ(s_.log().messages()[1].values[0].s, "M2");
    EXPECT_EQ(names(), (std::vector<std::string>{"KEEP"}));
    EXPECT_EQ(repo_->count, count_before - 1);
    EXPECT_EQ(repo_->indicators, count_before - 1);
}

TEST_F(Finalize, KeysNamingAnotherDefinitionBecomeReferences) {
    // CHRISTMAS keyed by itself keeps the holiday code; OTHER keyed by
    // CHRISTMAS refers to that definition.
    const EventKeyItem xmas = key("CHRISTMAS");
    // Both definitions are given the same CHRISTMAS key, with no other options.
    zevt_create_simple(repo_, nullptr, "CHRISTMAS", nullptr, 0, 0, &xmas);
    zevt_create_simple(repo_, nullptr, "OTHER", nullptr, 0, 0, &xmas);
    zevt_finalize_all(repo_, nullptr);
    int32_t status = 0;
    EXPECT_EQ(zevt_find(repo_, "CHRISTMAS", &status)->key_codes[0], 24);
    EXPECT_EQ(zevt_find(repo_, "OTHER", &status)->key_codes[0], kCodeReference);
    // No (883, 602) message: the key on OTHER names an existing definition, so nothing is reported
    // missing.
    EXPECT_EQ(count(883, 602), 0);
}

// Each case sets only the options listed and checks the derived durations and slopes. With no
// options they are 1, 1, 2, 2; linear and quad shapes give 0 for both durations unless a pulse is
// set; ramp and TC give 0 only after, and TC makes the after slope 1. A given duration comes out
// one higher, before 2 giving 3 and after 4 giving 5, kDurationAll for before gives 0, and a
// kSlopeDecay slope gives 1 on its side.
TEST_F(Finalize, EffectiveValuesPerShape) {
    struct Opt {
        int32_t code;
        double value;
    };
    const struct {
        const char* name;
        std::vector<Opt> options;
        int32_t before, after, before_slope, after_slope;
    } cases[] = {
        {"POINT_NONE", {}, 1, 1, 2, 2},
        {"LINEAR", {{kOptType, kShapeLinear}}, 0, 0, 2, 2},
        {"QUAD", {{kOptType, kShapeQuad}}, 0, 0, 2, 2},
        {"LINEAR_PULSE", {{kOptType, kShapeLinear}, {kOptPulse, kIntMonth}}, 1, 1, 2, 2},
        {"RAMP", {{kOptType, kShapeRamp}}, 1, 0, 2, 2},
        {"TC", {{kOptType, kShapeTc}}, 1, 0, 2, 1},
        {"TC_BEFORE_SLOPE", {{kOptType, kShapeTc}, {kOptBeforeSlope, kSlopeDecay}}, 1, 0, 1, 1},
        {"BEFORE_ALL", {{kOptBefore, kDurationAll}}, 0, 1, 2, 2},
        {"LINEAR_BEFORE_2", {{kOptType, kShapeLinear}, {kOptBefore, 2}}, 3, 1, 2, 2},
        {"AFTER_4", {{kOptAfter, 4}}, 1, 5, 2, 2},
        {"AFTER_SLOPE", {{kOptAfterSlope, kSlopeDecay}}, 1, 1, 2, 1},
    };
    // The same cases run in a kind-0 and a KALMARK repository; only the rule differs, OR for
    // KALMARK and ADD otherwise, while value 1.0, tcparm 0.5 and shift 0 stay the same. repo_ is
    // replaced on each pass, so the names never collide.
    for (int32_t kind : {0, kRepoKindKalmark}) {
        repo_ = zevt_repo_new(nullptr);
        repo_->kind = kind;
        for (const auto& c : cases) {
            make(c.name);
            for (const Opt& o : c.options) zevt_setopt(repo_, c.name, o.code, o.value);
        }
        zevt_finalize_all(repo_, nullptr);
        for (const auto& c : cases) {
            int32_t status = 0;
            const EventDef* d = zevt_find(repo_, c.name, &status);
            ASSERT_NE(d, nullptr) << c.name;
            const EventShapeParams& e = d->eff;
            EXPECT_EQ(e.before, c.before) << c.name;
            EXPECT_EQ(e.after, c.after) << c.name;
            EXPECT_EQ(e.before_slope, c.before_slope) << c.name;
            EXPECT_EQ(e.after_slope, c.after_slope) << c.name;
            EXPECT_EQ(e.rule, kind == kRepoKindKalmark ? kRuleOr : kRuleAdd) << c.name;
            EXPECT_EQ(e.value, 1.0) << c.name;
            EXPECT_EQ(e.tcparm, 0.5) << c.name;
            EXPECT_EQ(e.shift, 0) << c.name;
        }
    }
}

// Given options pass straight into the effective values. Finalising by name ignores case ("given"
// finds GIVEN), an unknown name gives kStoreNotFound and a null repository kStoreNoRepository;
// finalising Plain keeps its pulse shift of 3 and gives it the default label "Event Plain".
TEST_F(Finalize, GivenValuesPulseAndLabel) {
    EventDef* d = make("GIVEN");
    zevt_setopt(repo_, "GIVEN", kOptValue, 3);
    zevt_setopt(repo_, "GIVEN", kOptTcparm, 0.3);
    zevt_setopt(repo_, "GIVEN", kOptShift, -1);
    zevt_setopt(repo_, "GIVEN", kOptRule, kRuleMax);
    zevt_setopt(repo_, "GIVEN", kOptType, kShapeLs);
    static const char label[] = "My label";
    d->given.label_given = 1;
    d->given.label = label;
    // 8 is the length of "My label" without its terminator; the label is read through this length.
    d->given.label_length = 8;
    EventDef* plain = make("Plain");
    plain->eff.pulse.shift = 3;  // as the group expansion aligns it
    EXPECT_EQ(zevt_finalize(repo_, "given"), 0);
    EXPECT_EQ(zevt_finalize(repo_, "NOBODY"), kStoreNotFound);
    EXPECT_EQ(zevt_finalize(nullptr, "GIVEN"), kStoreNoRepository);
    int32_t n = 0;
    EXPECT_EQ(zevt_finalize_nth(repo_, "PLAIN", &n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(d->eff.shape, static_cast<uint32_t>(kShapeLs));
    EXPECT_EQ(d->eff.value, 3);
    EXPECT_EQ(d->eff.tcparm, 0.3);
    EXPECT_EQ(d->eff.shift, -1);
    EXPECT_EQ(d->eff.rule, kRuleMax);
    EXPECT_EQ(d->label_set, 1);
    EXPECT_EQ(std::string(d->label, d->label_length), "My label");
    EXPECT_EQ(plain->eff.pulse.shift, 3);
    EXPECT_EQ(plain->label_set, 1);
    EXPECT_EQ(std::string(plain->label, plain->label_length), "Event Plain");
    // The default label buffer ends in a blank at kLabelMax - 1 rather than a terminator, so its
    // text is only read through label_length.
    EXPECT_EQ(plain->default_label[kLabelMax - 1], ' ');
}

}  // namespace
}  // namespace qor::events
