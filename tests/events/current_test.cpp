// The current list: names with counts gathered from a statement into a
// member list, the notes for unknown and repeated names, and the listing in
// the log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "events/current.h"
#include "events/store.h"
#include "host/parse.h"
#include "kernel/session.h"
#include "tests/support/support.h"

namespace qor::events {
namespace {

// A name list of one block, as the parser leaves it.
class NameList {
public:
    // Lays out one NameBlock in a buffer of 64-bit words: the header up to strings, then for each
    // name one length byte followed by its characters, with no terminator.
    explicit NameList(const std::vector<std::string>& names) {
        // For the names "  alpha", "nosuch" and "BETA" the strings add 1+7, 1+6 and 1+4, so 20
        // bytes beyond the header.
        std::size_t bytes = offsetof(NameBlock, strings);
        for (const auto& n : names) bytes += 1 + n.size();
        // bytes / 8 + 1 rounds up to whole words and always adds one, so the buffer is large
        // enough even when bytes is a multiple of 8; the zero fill clears any unused bytes.
        storage_.assign(bytes / 8 + 1, 0);
        auto* b = reinterpret_cast<NameBlock*>(storage_.data());
        b->next = nullptr;
        // The block records the index of its last name, so one name gives 0 and an empty list
        // gives -1.
        b->last_index = static_cast<int32_t>(names.size()) - 1;
        uint8_t* p = reinterpret_cast<uint8_t*>(storage_.data()) + offsetof(NameBlock, strings);
        // The length sits in one byte, so each name must be shorter than 256 characters.
        for (const auto& n : names) {
            *p = static_cast<uint8_t>(n.size());
            std::memcpy(p + 1, n.data(), n.size());
            p += 1 + n.size();
        }
        count_ = static_cast<int32_t>(names.size());
    }
    // Points the slot at this object's storage, so the NameList must outlive every statement call
    // that reads the slot; a later fill on the same slot replaces what it points at.
    void fill(OptionSlot& s) {
        s.present = 1;
        s.count = count_;
        s.items = storage_.data();
    }

private:
    std::vector<uint64_t> storage_;
    int32_t count_ = 0;
};

// One member of the built list as plain values; the defaulted comparison lets whole lists be
// checked with one EXPECT_EQ.
struct Member {
    std::string name;
    int32_t required, second;
    bool operator==(const Member&) const = default;
};

class Current : public ::testing::Test {
protected:
    // The log gets no output stream, while its messages stay readable through messages(), which
    // notes() and the tests depend on.
    Current() {
        s_.log().set_stream(nullptr);
        repo_ = zevt_repo_new(nullptr);
        // The statement reads its options through node_.slots, so counts() and NameList::fill take
        // effect on the next statement call.
        node_.slots = slots_;
    }

    // Creates a definition of the given class in repo_; ASSERT_EQ returns only from this helper,
    // so the test goes on after a failed create.
    void define(const char* name, int32_t cls) {
        int32_t status = -1;
        zevt_create(repo_, nullptr, name, cls, &status);
        ASSERT_EQ(status, 0);
    }
    // Both counts are given as numbers and the statement turns them into whole counts, as the
    // first test shows with 2.9 becoming 2 and -1.7 becoming -1.
    void counts(double required, double second) {
        slots_[kCurrentSlotRequired].present = 1;
        slots_[kCurrentSlotRequired].number = required;
        slots_[kCurrentSlotSecond].present = 1;
        slots_[kCurrentSlotSecond].number = second;
    }
    // Walks list_ from its head, copying each name by its length because names are not terminated.
    std::vector<Member> members() const {
        std::vector<Member> out;
        for (const EventMember* m = list_; m != nullptr; m = m->next)
            out.push_back({std::string(m->name, static_cast<std::size_t>(m->length)), m->required, m->second});
        return out;
    }
    // Notes of set 883 as "number name".
    std::vector<std::string> notes() {
        std::vector<std::string> out;
        // A message without values gives an empty name after the number.
        for (const auto& m : s_.log().messages())
            if (m.set == 883) out.push_back(std::to_string(m.number) + " " + (m.values.empty() ? "" : m.values[0].s));
        return out;
    }

    kernel::Session s_;
    EventRepository* repo_ = nullptr;
    StatementNode node_{};
    // Indexed by the kCurrentSlot constants; value-initialised so every slot starts absent until a
    // test sets it.
    OptionSlot slots_[21]{};
    // Filled by the statement call and kept between calls in one test, so a second call adds to or
    // changes the same list.
    EventMember* list_ = nullptr;
};

TEST_F(Current, EveryDefinitionWithAColumnOrKalmark) {
    define("E1", kClassSimple);
    define("E2", kClassComb);
    define("E3", kClassKalmark);
    define("E4", kClassComplex);
    // With the all flag and no names, members come from the repository's definitions: only the
    // simple E1 and the KALMARK E3 are taken, in definition order.
    set_node_flag(&node_, kCurrentFlagAll);
    counts(2.9, -1.7);  // truncated toward zero
    EXPECT_EQ(zevt_stmt_current_list(&node_, repo_, &list_), 0);
    EXPECT_EQ(members(), (std::vector<Member>{{"E1", 2, -1}, {"E3", 2, -1}}));
    EXPECT_TRUE(notes().empty());
}

TEST_F(Current, NamedUnknownAndRepeated) {
    define("Alpha", kClassSimple);
    define("Beta", kClassSimple);
    // Names match definitions regardless of case and leading blanks, but each member keeps the
    // name as given without the blanks, so "  alpha" becomes alpha.
    NameList names({"  alpha", "nosuch", "BETA"});
    names.fill(slots_[kCurrentSlotNames]);
    counts(1, 0);
    EXPECT_EQ(zevt_stmt_current_list(&node_, repo_, &list_), 0);
    // The unknown name is left out and gives note 304 with that name.
    EXPECT_EQ(notes(), (std::vector<std::string>{"304 nosuch"}));
    // A second mention replaces the counts, with a note.
    NameList again({"Beta"});
    again.fill(slots_[kCurrentSlotNames]);
    counts(5, 3);
    // Beta is already a member as BETA, so it keeps that spelling, takes the counts 5 and 3 and
    // gives note 305; notes gather because the log is not cleared.
    EXPECT_EQ(zevt_stmt_current_list(&node_, repo_, &list_), 0);
    EXPECT_EQ(notes(), (std::vector<std::string>{"304 nosuch", "305 Beta"}));
    EXPECT_EQ(members(), (std::vector<Member>{{"alpha", 1, 0}, {"BETA", 5, 3}}));
}

TEST_F(Current, UnknownNameIsNamedByTheKindOfTheRepository) {
    // The note calls the name what the repository holds: events in an
    // event repository, KALMARKs in a KALMARK one.
    const struct {
        int32_t kind;
        const char* text;
    } cases[] = {
        {0, "nosuch is not a defined or predefined event; it is not added."},
        {kRepoKindKalmark, "nosuch is not a defined or predefined KALMARK; it is not added."},
    };
    for (const auto& c : cases) {
        // Clearing the log first leaves exactly one message from each case.
        s_.log().clear();
        // The kind is set straight on the repository; 0 selects the event wording.
        repo_->kind = c.kind;
        NameList names({"nosuch"});
        names.fill(slots_[kCurrentSlotNames]);
        counts(1, 0);
        EXPECT_EQ(zevt_stmt_current_list(&node_, repo_, &list_), 0);
        const auto& m = s_.log().messages();
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].number, 304);
        EXPECT_EQ(m[0].text, c.text);
    }
}

TEST_F(Current, ListingInTheLog) {
    define("E1", kClassSimple);
    define("LONGER_NAME", kClassKalmark);
    set_node_flag(&node_, kCurrentFlagAll);
    counts(3, 0);
    // The return value is not checked; the list built here is what gets printed.
    zevt_stmt_current_list(&node_, repo_, &list_);
    // Clearing the log keeps only the lines the listing prints.
    s_.log().clear();
    // With a second count of 0, each member's line shows only required=3.
    zevt_current_list_print(list_);
    // The heading begins with a line break of the log's own formatter.
    EXPECT_EQ(s_.log().lines(), (std::vector<std::string>{"", " Current List:", "E1 required=3",
                                                         "LONGER_NAME required=3"}));
}

// Texts, values and flags pair with the names by position: A gets the first of each, B only the
// second flag.
TEST_F(Current, PerNameParameters) {
    define("A", kClassSimple);
    define("B", kClassSimple);
    NameList names({"A", "B"});
    names.fill(slots_[kCurrentSlotNames]);
    NameList texts({"first"});
    texts.fill(slots_[kCurrentSlotTexts]);
    double values[] = {7.5};
    // Value and flag slots point at doubles directly, with present set to 3 where name lists use
    // 1.
    slots_[kCurrentSlotValues].present = 3;
    slots_[kCurrentSlotValues].count = 1;
    slots_[kCurrentSlotValues].items = values;
    double flags[] = {2.0, 4.0};
    slots_[kCurrentSlotFlags].present = 3;
    slots_[kCurrentSlotFlags].count = 2;
    slots_[kCurrentSlotFlags].items = flags;
    // This variant of the statement call reads the per-name lists.
    EXPECT_EQ(zevt_stmt_current_list2(&node_, repo_, &list_), 0);
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(list_->next, nullptr);
    ASSERT_NE(list_->param_text, nullptr);
    EXPECT_STREQ(list_->param_text, "first");
    EXPECT_EQ(list_->param_value, 7.5);
    // The flag given as 2.0 is held as the whole number 2.
    EXPECT_EQ(list_->param_flag, 2);
    const EventMember* b = list_->next;
    EXPECT_EQ(b->param_text, nullptr);  // no item: '.'
    // With one value for two names, B's value is the missing dot.
    EXPECT_TRUE(testsupport::is_dot(b->param_value));
    EXPECT_EQ(b->param_flag, 4);
}

}  // namespace
}  // namespace qor::events
