// Member lists: resolution by mode, duplicates, parameters, outlier names,
// removal and copying.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "events/codes.h"
#include "events/members.h"
#include "kernel/session.h"

namespace qor::events {
namespace {

using namespace std::chrono;

// Counts days from 1 January 1960 as a double. For 2020-01-01 that is 60 years of 365 days plus 15
// leap days, so 21915.
double day_number(year_month_day d) { return static_cast<double>((sys_days{d} - sys_days{1960y / January / 1}).count()); }

// Each test gets a fresh session and repository. An empty member list is a null head, so list_
// starts as nullptr.
class Members : public ::testing::Test {
protected:
    Members() {
        // Sends the log to no stream, so calls that are expected to fail print nothing.
        s_.log().set_stream(nullptr);
        repo_ = zevt_repo_new(nullptr);
    }
    // Walks the next chain from the head and copies each name by its stored length rather than
    // reading to a terminator. The vector keeps list order.
    static std::vector<std::string> names(const EventMember* m) {
        std::vector<std::string> out;
        for (; m != nullptr; m = m->next) out.emplace_back(m->name, static_cast<std::size_t>(m->length));
        return out;
    }
    kernel::Session s_;
    EventRepository* repo_ = nullptr;
    EventMember* list_ = nullptr;
};

// Only the three tolerant modes let an unknown name join, with status 0. The others return 3 and
// leave the list empty, and the literal mode 1 is expected to act like them.
TEST_F(Members, ModesDecideWhetherAnUnknownNameJoins) {
    const struct {
        int32_t mode;
        int32_t status;
        bool joins;
    } cases[] = {
        {kModeTolerant, 0, true},      {kModeAliasTolerant, 0, true}, {kModeAliasTolerant2, 0, true},
        {kModeNoAlias, 3, false},      {kModeDefault, 3, false},      {1, 3, false},
    };
    for (const auto& c : cases) {
        // Reset before each case, so a name that joined in an earlier case cannot make list_ look
        // non-empty.
        list_ = nullptr;
        EXPECT_EQ(zevt_member_add_mode(repo_, &list_, "HOLIDAY_X", c.mode), c.status) << c.mode;
        EXPECT_EQ(list_ != nullptr, c.joins) << c.mode;
    }
    list_ = nullptr;
    // The plain and strict adders both behave like the refusing modes for an unknown name.
    EXPECT_EQ(zevt_member_add(repo_, &list_, "HOLIDAY_X"), 3);
    EXPECT_EQ(zevt_member_add_strict(repo_, &list_, "HOLIDAY_X"), 3);
    EXPECT_EQ(list_, nullptr);
    // The repository is checked even for a predefined name, and null gives kStoreNoRepository.
    EXPECT_EQ(zevt_member_add(nullptr, &list_, "CHRISTMAS"), kStoreNoRepository);
}

TEST_F(Members, PredefinedNamesAreMadeAndListedOnce) {
    EXPECT_EQ(zevt_member_add(repo_, &list_, "CHRISTMAS"), 0);
    int32_t status = -1;
    EXPECT_NE(zevt_find(repo_, "CHRISTMAS", &status), nullptr);
    // Taken after CHRISTMAS exists. Of the three adds that follow, only MARCH is expected to raise
    // it, and by exactly one.
    const int32_t count = repo_->count;
    // The listed check ignores letter case, so "christmas" and "Christmas" find the existing
    // member and add no node.
    EXPECT_EQ(zevt_member_add(repo_, &list_, "christmas"), kMemberListed);
    EXPECT_EQ(zevt_member_add_lenient(repo_, &list_, "Christmas"), kMemberListed);
    EXPECT_EQ(zevt_member_add(repo_, &list_, "MARCH"), 0);
    EXPECT_EQ(names(list_), (std::vector<std::string>{"CHRISTMAS", "MARCH"}));
    EXPECT_EQ(repo_->count, count + 1);  // a defined name makes nothing new
}

// A second add of a listed name, even in another case and mode, returns kMemberListed and
// overwrites the member's parameters instead of adding a node.
TEST_F(Members, ParameterVariantsUpdateAListedMember) {
    char text1[] = "first";
    char text2[] = "second";
    EXPECT_EQ(zevt_member_add_spec(repo_, &list_, "MARCH", 2, 3, text1, 1.5, 7, kModeDefault), 0);
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(list_->required, 2);
    EXPECT_EQ(list_->param_flag, 7);
    EXPECT_EQ(zevt_member_add_spec(repo_, &list_, "march", 4, 5, text2, 2.5, 9, kModeNoAlias), kMemberListed);
    EXPECT_EQ(list_->required, 4);
    EXPECT_EQ(list_->second, 5);
    // EXPECT_EQ on char pointers compares addresses, so the member holds the caller's buffer
    // itself. text2 must stay alive while the list uses it.
    EXPECT_EQ(list_->param_text, text2);
    EXPECT_EQ(list_->param_value, 2.5);
    EXPECT_EQ(list_->param_flag, 7);  // kept
    // The value variant sets only required: second keeps the 5 from the spec call.
    EXPECT_EQ(zevt_member_add_value(repo_, &list_, "MARCH", 8, kModeDefault), kMemberListed);
    EXPECT_EQ(list_->required, 8);
    EXPECT_EQ(list_->second, 5);
    // The parameter variants are strict in every mode.
    EXPECT_EQ(zevt_member_add_value(repo_, &list_, "HOLIDAY_X", 1, kModeTolerant), 3);
    // The refused unknown name left the single MARCH member.
    EXPECT_EQ(names(list_).size(), 1u);
}

TEST_F(Members, OutlierNames) {
    const double date = day_number(2020y / January / 1);
    // Seconds since the same origin: 21915 * 86400 plus 12:30:45, which is 45045 seconds.
    const double datetime = date * 86400 + 12 * 3600 + 30 * 60 + 45;
    const struct {
        int32_t type;
        double value;
        int32_t kind;
        const char* name;
        int32_t code;
    } cases[] = {
        {kOutlierTypeAo, date, kTimingDate, "AO01JAN2020D", kOutlierAo},
        {kOutlierTypeLs, datetime, kTimingDatetime, "LS01JAN2020h12m30s45DT", kOutlierLs},
        {kOutlierTypeAo, 17, kTimingObs, "AO17OBS", kOutlierAo},
    };
    for (const auto& c : cases) {
        char name[kNameMax];
        // Filling with '#' means the memchr check can only pass if the call wrote a terminator
        // inside kNameMax.
        std::memset(name, '#', sizeof name);
        EXPECT_EQ(zevt_member_add_outlier(c.type, c.value, c.kind, name, repo_, &list_), 0) << c.name;
        ASSERT_NE(std::memchr(name, '\0', sizeof name), nullptr);
        EXPECT_STREQ(name, c.name);
        // Read back as an outlier name, it gives the value and kind again.
        double value = 0;
        int32_t kind = 0;
        int64_t second = 0;
        int32_t status = 0;
        // The name parses back to the same value and kind, so building and parsing an outlier name
        // are inverse for these cases.
        EXPECT_EQ(zevt_outlier_name(name, static_cast<int32_t>(std::strlen(name)), 0, &value, &kind, &second, &status),
                  c.code);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(kind, c.kind);
        // Adding an outlier member also creates a definition of that name in the repository.
        EXPECT_NE(zevt_find(repo_, name, &status), nullptr) << c.name;
    }
    EXPECT_EQ(names(list_).size(), 3u);

    char name[kNameMax];
    std::memset(name, '#', sizeof name);
    // Type 3 is refused before any byte of the name is written, so name[0] is still '#'.
    EXPECT_EQ(zevt_member_add_outlier(3, date, kTimingDate, name, repo_, &list_), kMemberBadOutlier);
    EXPECT_EQ(name[0], '#');
    // The name is written before the repository check fails, so the buffer holds the built name
    // even though the call reports kStoreNoRepository.
    EXPECT_EQ(zevt_member_add_outlier(1, date, kTimingDate, name, nullptr, &list_), kStoreNoRepository);
    EXPECT_STREQ(name, "AO01JAN2020D");
}

TEST_F(Members, RemoveFreeAndCopy) {
    // An empty list gives kMemberListEmpty, a different code from kStoreNotFound for a missing
    // name in a non-empty list.
    EXPECT_EQ(zevt_member_remove(&list_, "MARCH"), kMemberListEmpty);
    for (const char* n : {"MARCH", "APRIL", "MAY"}) ASSERT_EQ(zevt_member_add_value(repo_, &list_, n, 3, 6), 0);
    EXPECT_EQ(zevt_member_remove(&list_, "JUNE"), kStoreNotFound);
    // Removal matches without regard to case and unlinks the middle node, keeping the order of the
    // others.
    EXPECT_EQ(zevt_member_remove(&list_, "april"), 0);
    EXPECT_EQ(names(list_), (std::vector<std::string>{"MARCH", "MAY"}));

    EventMember* copy = nullptr;
    // The copy target already holds JUNE. The copy leaves only the source names, so it replaces
    // the target list rather than appending to it.
    ASSERT_EQ(zevt_member_add(repo_, &copy, "JUNE"), 0);
    EXPECT_EQ(zevt_member_list_copy(repo_, list_, &copy), 0);
    EXPECT_EQ(names(copy), (std::vector<std::string>{"MARCH", "MAY"}));
    EXPECT_EQ(copy->required, 3);
    // Copying a null source empties the target down to a null head.
    EXPECT_EQ(zevt_member_list_copy(repo_, nullptr, &copy), 0);
    EXPECT_EQ(copy, nullptr);
    // Freeing also sets the caller's head to null.
    EXPECT_EQ(zevt_member_list_free(&list_), 0);
    EXPECT_EQ(list_, nullptr);
}

}  // namespace
}  // namespace qor::events
