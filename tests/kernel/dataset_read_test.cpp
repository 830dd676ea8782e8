// Reading data sets through the services the modules call: both read paths
// and both move paths, BY groups, rewinds, positioned reads, attributes.
#include "kernel/dataset/state.h"
#include "tests/kernel/dataset_fixture.h"

namespace qor::kernel::testing {
namespace {

// Five rows in two regions: East has two and West three, so a BY on column 1 gives groups of 2 and
// 3. The expected rows below read the day 2024-01-01 as 23376 and each later day one more
// (2024-01-03 is 23378). The amount ".A" reads back as ".A", not as a plain ".".
const char* kSales =
    "region,day,amount\n"
    "East,2024-01-01,1\n"
    "East,2024-01-02,2\n"
    "West,2024-01-01,3\n"
    "West,2024-01-03,.A\n"
    "West,2024-01-04,5\n";

// A module-side reader of region, day and amount.
struct Reader {
    // Carries the handle in its request and the cursor opened in the constructor; module_read and
    // obs() both go through it, so it must stay in the Reader for the Reader's lifetime.
    HostDataSetPart part{};
    // Bound at width 32 with kind 0, so the character column region is copied in as text and
    // blank-padded to all 32 bytes.
    char region[32];
    // Both bound at width 8 with kind 0; day and amount are numeric columns, so each read leaves a
    // double here.
    double day = 0, amount = 0;

    // Prepares the read, opens a cursor, binds the three columns and marks the cursor ready, the
    // same order the program step follows. Each column is looked up by a name whose case differs
    // from the file's header ("REGION", "Amount"), so each Reader also checks that lookup ignores
    // case.
    explicit Reader(HostDataSet* h) {
        part.request.handle = h;
        EXPECT_EQ(host::host_ds_read_prepare(h), 0);
        // The count 3 matches the three binds below, as every cursor_open in these tests pairs its
        // count with the binds that follow it.
        EXPECT_EQ(host::host_ds_cursor_open(h, 3, &part.cursor), 0);
        int32_t v = 0;
        for (auto [name, buf, width] : {std::tuple<const char*, void*, int32_t>{"REGION", region, 32},
                                        {"day", &day, 8}, {"Amount", &amount, 8}}) {
            EXPECT_EQ(host::host_var_find(h, name, static_cast<int32_t>(std::strlen(name)), &v, 0), 0) << name;
            // Kind 0 leaves the choice of text or double to the column's own kind; the width is
            // the buffer's size in bytes.
            EXPECT_EQ(host::host_ds_bind_var(part.cursor, v, 0, buf, width, 8, 0, 0), 0) << name;
        }
        EXPECT_EQ(host::host_ds_cursor_ready(part.cursor), 0);
    }
    // Asks the data set for the observation number of the row last read, counted over the whole
    // data set and not within a group. The block is an 80-byte request followed by a 128-byte
    // reply area, and the 4-byte number sits at kObsNumberOffset inside the reply.
    int32_t obs() {
        // alignas(8) lets the first 80 bytes be treated as a HostReadRequest.
        alignas(8) uint8_t req[80 + 128]{};
        auto* r = reinterpret_cast<HostReadRequest*>(req);
        r->handle = part.request.handle;
        r->buffer = req + 80;
        r->code = kRequestObsNumber;
        EXPECT_EQ(host::host_ds_request(req, req + 80), 0);
        int32_t n;
        // Copied out with memcpy because the offset inside the byte array need not suit an
        // int32_t.
        std::memcpy(&n, req + 80 + kObsNumberOffset, 4);
        return n;
    }
    // The rows left in the current group, as "obs:region/day/amount".
    // At most limit rows when a limit is given; without one the loop must
    // end by itself.
    std::vector<std::string> rows(int limit = -1) {
        std::vector<std::string> v;
        for (int i = 0;; ++i) {
            // The limit is checked before the next read, so rows(1) calls module_read only once
            // and leaves the rest of the group unread. With no limit, reaching 100 rows fails the
            // EXPECT_GE and stops, so any group longer than 100 rows needs an explicit limit.
            if (i == (limit >= 0 ? limit : 100)) {
                EXPECT_GE(limit, 0) << "the row loop did not end";
                break;
            }
            // module_read returning false ends the current group, or the data set when there is no
            // BY.
            if (!module_read(part)) break;
            v.push_back(std::to_string(obs()) + ":" + field(region, 32) + "/" + number_text(day) + "/" +
                        number_text(amount));
        }
        return v;
    }
};

// Sets the BY list from 1-based variable numbers; a negative number, as in {-1}, makes that
// variable descending. The VAR and ID slots are passed as null because these reads need only BY.
void set_by(HostDataSet* h, std::vector<int32_t> vars) {
    OptionSlot slot{};
    slot.present = 1;
    slot.count = static_cast<int32_t>(vars.size());
    slot.items = vars.data();
    ASSERT_EQ(host::host_ds_set_by(h, 1, nullptr, 2, &slot, nullptr), 0);
}

// The parameter's three bits pick the paths: bit 1 the generic read, bit 2 the always-status flag,
// bit 4 the fast read on the cursor.
class PathTest : public DataSetTest, public ::testing::WithParamInterface<int> {};

TEST_P(PathTest, EveryPathReadsTheSameGroupsAndCountsEveryRow) {
    write_file("sales.csv", kSales);
    HostDataSet* h = open_in("sales");
    ASSERT_NE(h, nullptr);
    const int p = GetParam();
    // set_paths works on this one handle, while the program test sets the default for every handle
    // opened later.
    dataset::set_paths(h, dataset::Paths{(p & 1) != 0, (p & 2) != 0, (p & 4) != 0});
    Reader r(h);
    EXPECT_EQ((h->flags & kDsFlagGenericRead) != 0, (p & 1) != 0);
    EXPECT_EQ((h->flags & kDsFlagAlwaysStatus) != 0, (p & 2) != 0);
    // The cursor flag can only be checked once the Reader has opened its cursor.
    EXPECT_EQ(static_cast<HostCursor*>(r.part.cursor)->flags, (p & 4) != 0 ? kCursorFlagFastRead : 0);
    // BY is set after the cursor is bound, so the cursor's binds stay valid across the change.
    set_by(h, {1});
    std::vector<std::vector<std::string>> groups;
    while (host::host_ds_next_group(h) != 0) groups.push_back(r.rows());
    // Observation numbers run on from 2 to 3 across the group break, and the ".A" special missing
    // survives every path unchanged.
    const std::vector<std::vector<std::string>> want = {
        {"1:East/23376/1", "2:East/23377/2"},
        {"3:West/23376/3", "4:West/23378/.A", "5:West/23379/5"},
    };
    EXPECT_EQ(groups, want);
    // Five rows, each counted once, whatever the path.
    EXPECT_EQ(h->records_read, 5);
    // Once next_group has returned 0 no row is current.
    EXPECT_EQ(h->current, nullptr);
}

INSTANTIATE_TEST_SUITE_P(AllPaths, PathTest, ::testing::Range(0, 8));

// With no BY, the first next_group returns 1 and covers all five rows; the second returns 0.
TEST_F(DataSetTest, WithoutByTheWholeDataSetIsOneGroup) {
    write_file("sales.csv", kSales);
    HostDataSet* h = open_in("sales");
    Reader r(h);
    EXPECT_EQ(host::host_ds_next_group(h), 1);
    EXPECT_EQ(r.rows().size(), 5u);
    EXPECT_EQ(host::host_ds_next_group(h), 0);
}

// A file with only a header has zero observations, and its first next_group is already 0.
TEST_F(DataSetTest, AnEmptyDataSetHasNoGroup) {
    write_file("empty.csv", "a,b\n");
    HostDataSet* h = open_in("empty");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(host::host_ds_next_group(h), 0);
    int64_t n = -1;
    EXPECT_EQ(host::host_ds_attr(h, kAttrObsCount, &n), 0);
    EXPECT_EQ(n, 0);
}

// Rows (a,b) are (1,1),(1,1),(1,2),(2,1). The first group reports 1; the second starts at (1,2),
// where a is the same and b changed, so 2; the third starts at (2,1), where a changed, so 1.
TEST_F(DataSetTest, NextGroupNamesTheFirstByVariableThatChanged) {
    write_file("g.csv", "a,b,x\n1,1,1\n1,1,2\n1,2,3\n2,1,4\n");
    HostDataSet* h = open_in("g");
    set_by(h, {1, 2});
    std::vector<int32_t> got;
    for (int32_t k; (k = host::host_ds_next_group(h)) != 0;) got.push_back(k);
    EXPECT_EQ(got, (std::vector<int32_t>{1, 2, 1}));
}

// Under a descending BY the keys 3,3,1,._ are in order, so ._ ranks below 1 and makes the third
// group.
TEST_F(DataSetTest, DescendingAndNotsortedGroups) {
    write_file("d.csv", "k,x\n3,1\n3,2\n1,3\n._,4\n");
    HostDataSet* h = open_in("d");
    set_by(h, {-1});
    int groups = 0;
    while (host::host_ds_next_group(h) != 0) ++groups;
    EXPECT_EQ(groups, 3);

    // With NOTSORTED the keys b,b,a,b give three groups, of sizes 2, 1 and 1: a key that comes
    // back after another starts a new group instead of raising an error.
    write_file("n.csv", "k,x\nb,1\nb,2\na,3\nb,4\n");
    HostDataSet* n = open_in("n");
    set_by(n, {1});
    dataset::set_notsorted(n, true);
    HostDataSetPart part{};
    part.request.handle = n;
    // A cursor with no binds still moves through the rows, which is all the counting needs.
    ASSERT_EQ(host::host_ds_cursor_open(n, 0, &part.cursor), 0);
    std::vector<size_t> sizes;
    while (host::host_ds_next_group(n) != 0) {
        size_t rows = 0;
        while (rows < 10 && module_read(part)) ++rows;
        sizes.push_back(rows);
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{2, 1, 1}));
    // 9002/6 is the unsorted-BY message checked in the next test, so neither data set here raised
    // it.
    EXPECT_TRUE(messages(9002, 6).empty());
}

TEST_F(DataSetTest, UnsortedByGroupsEndTheStepWithAKernelError) {
    struct Case {
        const char* text;
        int32_t var;
        int64_t obs;
    };
    // Each case gives the keys, the BY variable and the observation where the order breaks. Keys
    // 1,2,1 ascending break at obs 3; keys 1,2 descending break at obs 2; keys .A then . ascending
    // break at obs 2, so "." ranks below ".A".
    for (const Case& c : {Case{"k,x\n1,1\n2,2\n1,3\n", 1, 3}, Case{"k,x\n1,1\n2,2\n", -1, 2},
                          Case{"k,x\n.A,1\n.,2\n", 1, 2}}) {
        write_file("u.csv", c.text);
        HostDataSet* h = open_in("u");
        set_by(h, {c.var});
        // The count is taken before each case because messages pile up over the cases in one
        // session.
        const std::size_t before = messages(9002, 6).size();
        try {
            while (host::host_ds_next_group(h) != 0) {
            }
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const StepExit& e) {
            // next_group ends the step by throwing StepExit, not by returning a status.
            EXPECT_EQ(e.rc, host::kRcKernelError);
        }
        const auto m = messages(9002, 6);
        ASSERT_EQ(m.size(), before + 1) << c.text;
        // The message's second value names the BY variable and its fourth value gives the
        // observation where the order broke.
        EXPECT_EQ(m.back().values[1].s, "k");
        EXPECT_EQ(m.back().values[3].i, c.obs);
        // Closed so the next case's rewrite of u.csv is read by a fresh handle.
        dataset::close(h);
    }
}

TEST_F(DataSetTest, RewindGoesBackToTheStartOfTheCurrentGroup) {
    write_file("sales.csv", kSales);
    HostDataSet* h = open_in("sales");
    Reader r(h);
    set_by(h, {1});
    // East is read through, then two of West's three rows are read before the rewind, so the
    // rewind lands in the middle of a group.
    ASSERT_EQ(host::host_ds_next_group(h), 1);
    ASSERT_EQ(r.rows().size(), 2u);
    ASSERT_EQ(host::host_ds_next_group(h), 1);
    ASSERT_TRUE(module_read(r.part));
    ASSERT_TRUE(module_read(r.part));
    EXPECT_EQ(host::host_ds_rewind(h, kRewindGroup), 0);
    EXPECT_EQ(r.rows(), (std::vector<std::string>{"3:West/23376/3", "4:West/23378/.A", "5:West/23379/5"}));
    // A rewind after the group was read through reads it again.
    EXPECT_EQ(host::host_ds_rewind(h, kRewindGroup), 0);
    EXPECT_EQ(r.rows().size(), 3u);
    EXPECT_EQ(host::host_ds_next_group(h), 0);
}

// Without BY, a rewind starts the whole data set again; the first rewind comes before any read and
// still gives all five rows.
TEST_F(DataSetTest, RewindWithoutByStartsTheDataSetAgain) {
    write_file("sales.csv", kSales);
    HostDataSet* h = open_in("sales");
    Reader r(h);
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(host::host_ds_rewind(h, kRewindGroup), 0);
        EXPECT_EQ(r.rows().size(), 5u) << pass;
    }
}

TEST_F(DataSetTest, RewindsReadTheSameRowsWhateverPartOfTheGroupIsKept) {
    // The rows of a group kept in memory for rewinds: none, some or all of
    // them; a rewind in the middle of a group, one after it was read
    // through, and a next group asked for in the middle of a replay.
    write_file("sales.csv", kSales);
    // The replay is interrupted by the second "group": asking for the next group while rewound
    // rows are being read again still moves on to West and reports 1.
    const std::vector<std::string> want = {
        "group 1", "1:East/23376/1", "2:East/23377/2", "rewind", "1:East/23376/1",
        "group 1", "3:West/23376/3", "4:West/23378/.A", "rewind", "3:West/23376/3", "4:West/23378/.A",
        "5:West/23379/5", "rewind", "3:West/23376/3", "4:West/23378/.A", "5:West/23379/5", "group 0"};
    HostDataSet* probe = open_in("sales");
    ASSERT_NE(probe, nullptr);
    // A kept row takes its record and its place in the file (two numbers).
    const auto row = static_cast<std::size_t>(dataset::from_handle(probe)->schema.record_size) + 16;
    dataset::close(probe);
    for (const std::size_t bound : {std::size_t{0}, row, 2 * row, std::size_t{1} << 20}) {
        SCOPED_TRACE("bound " + std::to_string(bound));
        HostDataSet* h = open_in("sales");
        ASSERT_NE(h, nullptr);
        // Set before the Reader and the BY, so the bound is in force from the first group on.
        dataset::set_group_cache_bytes(h, bound);
        Reader r(h);
        set_by(h, {1});
        std::vector<std::string> seen;
        const auto group = [&] { seen.push_back("group " + std::to_string(host::host_ds_next_group(h))); };
        const auto rewind = [&] {
            ASSERT_EQ(host::host_ds_rewind(h, kRewindGroup), 0);
            seen.push_back("rewind");
        };
        const auto read = [&](int limit) {
            for (const std::string& row : r.rows(limit)) seen.push_back(row);
        };
        group();
        read(-1);
        rewind();
        read(1);
        group();
        read(2);
        rewind();
        read(-1);
        rewind();
        read(-1);
        group();
        EXPECT_EQ(seen, want);
        // Every row handed out counts, replays included: 2 + 1 + 2 + 3 + 3 = 11.
        EXPECT_EQ(h->records_read, 11);
        dataset::close(h);

        // A positioned read past the first group, then a rewind to it: the
        // second group still has all its rows.
        h = open_in("sales");
        dataset::set_group_cache_bytes(h, bound);
        Reader p(h);
        set_by(h, {1});
        ASSERT_EQ(host::host_ds_next_group(h), 1);
        EXPECT_EQ(p.rows().size(), 2u);
        // record_number is 1-based: 4 is the West row with amount .A.
        HostReadRequest q{};
        q.handle = h;
        q.code = kReadAt;
        q.record_number = 4;
        ASSERT_EQ(host::host_ds_read_open(&q), 0);
        EXPECT_EQ(p.rows(1), (std::vector<std::string>{"4:West/23378/.A"}));
        // The positioned read did not move the current group, so the rewind goes back to East, the
        // group that next_group last started.
        ASSERT_EQ(host::host_ds_rewind(h, kRewindGroup), 0);
        EXPECT_EQ(p.rows(), (std::vector<std::string>{"1:East/23376/1", "2:East/23377/2"}));
        // West still gives all three rows from obs 3, though row 4 was already read by position.
        ASSERT_EQ(host::host_ds_next_group(h), 1);
        EXPECT_EQ(p.rows(), (std::vector<std::string>{"3:West/23376/3", "4:West/23378/.A", "5:West/23379/5"}));
        dataset::close(h);
    }
}

// Positions are 1-based over five rows: kReadAt reads the row asked for, and kReadLast and
// kReadBeforeLast write the row they chose into record_number (5 and 4).
TEST_F(DataSetTest, PositionedReads) {
    write_file("sales.csv", kSales);
    HostDataSet* h = open_in("sales");
    Reader r(h);
    HostReadRequest q{};
    q.handle = h;
    q.code = kReadAt;
    q.record_number = 4;
    ASSERT_EQ(host::host_ds_read_open(&q), 0);
    EXPECT_EQ(r.rows(1), (std::vector<std::string>{"4:West/23378/.A"}));
    q.code = kReadLast;
    ASSERT_EQ(host::host_ds_read_open(&q), 0);
    EXPECT_EQ(q.record_number, 5);
    // After kReadLast a read without limit gives only obs 5, since reading goes on from the chosen
    // row.
    EXPECT_EQ(r.rows(), (std::vector<std::string>{"5:West/23379/5"}));
    q.code = kReadBeforeLast;
    ASSERT_EQ(host::host_ds_read_open(&q), 0);
    EXPECT_EQ(q.record_number, 4);
    q.code = kReadAt;
    q.record_number = 6;
    // Record 6 is past the last of five rows, so the open fails and clears q.handle.
    EXPECT_NE(host::host_ds_read_open(&q), 0);
    EXPECT_EQ(q.handle, nullptr);
}

TEST_F(DataSetTest, AttributesHaveTheShapesTheModulesReadInto) {
    write_file("sales.csv", kSales);
    // The sidecar gives the data set's label, region's type and length, day's format and width,
    // and amount's label; what it leaves out is taken from the CSV.
    write_file("sales.schema.json",
               R"({"label":"Sales by day","columns":[{"name":"region","type":"character","length":8},)"
               R"({"name":"day","format":"DATE","format_width":9},{"name":"amount","label":"Amount sold"}]})");
    HostDataSet* h = open_in("sales");
    ASSERT_NE(h, nullptr);
    HostDataSetPart part{};
    EXPECT_EQ(host::host_ds_attr(h, kAttrLibref, part.libref), 0);
    // The libref comes back upper case and blank-padded to 8 bytes, with no length field.
    EXPECT_EQ(std::string(part.libref, 8), "WORK    ");
    EXPECT_EQ(host::host_ds_attr(h, kAttrMember, &part.member), 0);
    EXPECT_EQ(part.member.length, 5);
    EXPECT_EQ(std::string(part.member.text, 5), "SALES");
    EXPECT_EQ(host::host_ds_attr(h, kAttrLabel, &part.label), 0);
    EXPECT_EQ(std::string(part.label.text, static_cast<size_t>(part.label.length)), "Sales by day");
    // A sentinel placed after full_name, so any write past the name's space would show up.
    part.values = reinterpret_cast<double*>(0x1234);
    // Only the length's address is passed; the name itself lands in full_name, which follows the
    // length in the part.
    EXPECT_EQ(host::host_ds_attr(h, kAttrFullName, &part.full_name_length), 0);
    EXPECT_EQ(std::string(part.full_name, static_cast<size_t>(part.full_name_length)), "WORK.SALES");
    EXPECT_EQ(part.values, reinterpret_cast<double*>(0x1234));  // nothing written past offset 648
    int64_t n = 0;
    EXPECT_EQ(host::host_ds_attr(h, kAttrObsCount, &n), 0);
    EXPECT_EQ(n, 5);
    int32_t i = 0;
    EXPECT_EQ(host::host_ds_attr(h, kAttrReadable, &i), 0);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(host::host_ds_attr(h, kAttrCountInexact, &i), 0);
    EXPECT_EQ(i, 0);

    HostVarDesc* d = nullptr;
    // Variables are numbered from 1 in header order, so 2 is day.
    EXPECT_EQ(host::host_var_info(h, 2, &d), 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(d->name, static_cast<size_t>(d->name_length)), "day");
    EXPECT_EQ(std::string(d->format_name, static_cast<size_t>(d->format_name_length)), "DATE");
    EXPECT_EQ(d->format_width, 9);
    EXPECT_EQ(d->type, kVarNumeric);
    EXPECT_EQ(host::host_var_info(h, 1, &d), 0);
    EXPECT_EQ(d->type, kVarCharacter);
    EXPECT_EQ(d->length, 8);
    EXPECT_EQ(host::host_var_info(h, 3, &d), 0);
    EXPECT_EQ(std::string(d->label, static_cast<size_t>(d->label_length)), "Amount sold");
    const int32_t var = 2;
    // Resolving with 'F' fills format_id; host_fmt_name then gives the format's name blank-padded
    // to 32 bytes.
    EXPECT_EQ(host::host_var_resolve_formats(nullptr, h, 'F', &var, 1), 0);
    EXPECT_EQ(host::host_var_info(h, 2, &d), 0);
    EXPECT_EQ(std::string(host::host_fmt_name(nullptr, d->format_id), 32), "DATE" + std::string(28, ' '));
}

TEST_F(DataSetTest, VariableLookupIgnoresCaseAndReportsNotFound) {
    write_file("sales.csv", kSales);
    HostDataSet* h = open_in("sales");
    int32_t v = -1;
    EXPECT_EQ(host::host_var_find(h, "AMOUNT", 6, &v, 0), 0);
    EXPECT_EQ(v, 3);
    // A missing name returns kStatusVarNotFound as its own status, not a plain failure.
    EXPECT_EQ(host::host_var_find(h, "BEGIN", 5, &v, 0), kStatusVarNotFound);
}

TEST_F(DataSetTest, ACharacterColumnIsNotReadIntoANumericBuffer) {
    write_file("sales.csv", kSales);
    HostDataSet* h = open_in("sales");
    void* c = nullptr;
    ASSERT_EQ(host::host_ds_cursor_open(h, 2, &c), 0);
    double num = 0;
    // region is column 1; binding it into a double with kind 0 fails with a negative status and
    // logs message 9002/11 once.
    EXPECT_LT(host::host_ds_bind_var(c, 1, 0, &num, 8, 8, 0, 0), 0);
    EXPECT_EQ(messages(9002, 11).size(), 1u);
}

TEST_F(DataSetTest, EightByteBuffersTakeWhatTheCallerAsksForByTheColumnsKind) {
    // A buffer of 8 bytes is a double only when the caller asks for one (or
    // says nothing): a character column of length 8 read as text, a
    // numeric column read as its text into 8 bytes.
    write_file("k.csv", "code,n\nABCDEFGH,1.5\nx,.\n");
    struct Case {
        int32_t var, kind, width;
        bool bound;
        std::vector<std::string> rows;  // the buffer after each read, its bytes
    };
    // Each case gives the column (1 is code, 2 is n), the kind asked for, the width, whether the
    // bind succeeds, and the rows read. Text binds compare raw bytes, blank padding included, so
    // "x" at width 10 reads as x and nine blanks. A character column asked for as a double, a
    // 16-byte double and the unknown kind 7 are all refused.
    const Case cases[] = {
        {1, kVarCharacter, 8, true, {"ABCDEFGH", "x       "}},
        {1, kVarCharacter, 10, true, {"ABCDEFGH  ", "x         "}},
        {2, kVarCharacter, 8, true, {"1.5     ", ".       "}},
        {2, kVarNumeric, 8, true, {"1.5", "."}},
        {2, kBindByWidth, 8, true, {"1.5", "."}},
        {1, kBindByWidth, 8, false, {}},
        {1, kVarNumeric, 8, false, {}},
        {2, kVarNumeric, 16, false, {}},
        {2, 7, 8, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.var) + "/" + std::to_string(c.kind) + "/" + std::to_string(c.width));
        HostDataSet* h = open_in("k");
        HostDataSetPart part{};
        part.request.handle = h;
        ASSERT_EQ(host::host_ds_cursor_open(h, 1, &part.cursor), 0);
        // Zeroed first, so bytes the read never writes would show up in the comparison.
        alignas(8) char buffer[16];
        std::memset(buffer, 0, sizeof buffer);
        const int32_t st = host::host_ds_bind_var(part.cursor, c.var, c.kind, buffer, c.width, 8, 0, 0);
        EXPECT_EQ(st == 0, c.bound);
        if (!c.bound) continue;
        ASSERT_EQ(host::host_ds_cursor_ready(part.cursor), 0);
        // Without BY a rewind starts the whole data set, as RewindWithoutByStartsTheDataSetAgain
        // shows.
        ASSERT_EQ(host::host_ds_rewind(h, kRewindGroup), 0);
        std::vector<std::string> rows;
        while (module_read(part)) {
            // A text bind is compared at its full width; any other bind is decoded from the first
            // 8 bytes as a double.
            if (c.kind == kVarCharacter) {
                rows.emplace_back(buffer, static_cast<std::size_t>(c.width));
            } else {
                double v;
                std::memcpy(&v, buffer, 8);
                rows.push_back(number_text(v));
            }
        }
        EXPECT_EQ(rows, c.rows);
    }
    // Each character column asked for as a double is an error that names it.
    EXPECT_EQ(messages(9002, 11).size(), 2u);
}

TEST_F(DataSetTest, ANumericColumnReadIntoATextBufferGetsItsText) {
    // Columns of a definitions file that are empty, hold "." (not given)
    // or numbers only are inferred numeric; the readers bind them as text.
    // An empty cell reads as "." there, as a column the file lacks does.
    write_file("defs.csv",
               "_NAME_,_LOCALE_,_PULSE_,_STARTDATE_,_VALUE_\n"
               "1,,.,2024-03-01,.A\n"
               "2,.,,.,1.5\n");
    HostDataSet* h = open_in("defs");
    HostDataSetPart part{};
    part.request.handle = h;
    char text[5][32];
    ASSERT_EQ(host::host_ds_cursor_open(h, 5, &part.cursor), 0);
    // Each of the five columns is bound by number into a 32-byte text buffer with kind 0; the
    // numeric ones read as text because of the buffer's width.
    for (int32_t v = 1; v <= 5; ++v) ASSERT_EQ(host::host_ds_bind_var(part.cursor, v, 0, text[v - 1], 32, 8, 0, 0), 0);
    std::vector<std::vector<std::string>> rows;
    while (module_read(part)) {
        rows.emplace_back();
        for (const auto& t : text) rows.back().push_back(field(t, 32));
    }
    const std::vector<std::vector<std::string>> want = {{"1", ".", ".", "2024-03-01", ".A"}, {"2", ".", ".", ".", "1.5"}};
    EXPECT_EQ(rows, want);
}

TEST_F(DataSetTest, CharacterValuesAreBlankPaddedToTheBoundWidth) {
    // The label cell is quoted and holds a comma and doubled quotes; it must read as one field
    // with the doubled quotes made single.
    write_file("t.csv", "name,label\nab,\"a, \"\"quoted\"\" label\"\n");
    HostDataSet* h = open_in("t");
    HostDataSetPart part{};
    part.request.handle = h;
    char name[32], label[256];
    // Filled with 'x' so blank padding over the whole 32 bytes can be seen. Like the definitions
    // test, this one reads without calling host_ds_cursor_ready.
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(host::host_ds_cursor_open(h, 2, &part.cursor), 0);
    ASSERT_EQ(host::host_ds_bind_var(part.cursor, 1, 0, name, 32, 8, 0, 0), 0);
    ASSERT_EQ(host::host_ds_bind_var(part.cursor, 2, 0, label, 256, 8, 0, 0), 0);
    ASSERT_TRUE(module_read(part));
    EXPECT_EQ(std::string(name, 32), "ab" + std::string(30, ' '));
    EXPECT_EQ(field(label, 256), "a, \"quoted\" label");
}

TEST_F(DataSetTest, EveryServiceAcceptsANullHandle) {
    HostVarDesc* d = nullptr;
    // Even on failure, var_info hands back a descriptor with an empty name and kFormatNone, so a
    // caller that uses d regardless does not follow a null.
    EXPECT_LT(host::host_var_info(nullptr, 1, &d), 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name_length, 0);
    EXPECT_EQ(d->format_id, kFormatNone);
    char buf[300];
    EXPECT_LT(host::host_ds_attr(nullptr, kAttrFullName, buf), 0);
    OptionSlot slot{};
    EXPECT_LT(host::host_ds_set_by(nullptr, 1, &slot, 2, &slot, &slot), 0);
    // next_group reports no group (0) for a null handle instead of a negative status.
    EXPECT_EQ(host::host_ds_next_group(nullptr), 0);
    EXPECT_LT(host::host_ds_rewind(nullptr, kRewindGroup), 0);
    EXPECT_LT(host::host_ds_close(nullptr, 0), 0);
    int32_t v = 0;
    EXPECT_LT(host::host_var_find(nullptr, "A", 1, &v, 0), 0);
    // Preset to a non-null value so the test can see the failed open clear it; def_begin below is
    // checked the same way.
    void* c = reinterpret_cast<void*>(1);
    EXPECT_LT(host::host_ds_cursor_open(nullptr, 1, &c), 0);
    EXPECT_EQ(c, nullptr);
    EXPECT_LT(host::host_ds_cursor_get(nullptr, 0), 0);
    EXPECT_LT(host::host_ds_cursor_put(nullptr, 0), 0);
    EXPECT_LT(host::host_ds_read_prepare(nullptr), 0);
    HostReadRequest q{};
    EXPECT_LT(host::host_ds_read_next(&q), 0);
    EXPECT_LT(host::host_ds_read_open(&q), 0);
    // With a zeroed request, rec_status returns the status it was given.
    EXPECT_EQ(host::host_rec_status(&q, kStatusEndOfData, 1), kStatusEndOfData);
    void* w = reinterpret_cast<void*>(1);
    EXPECT_LT(host::host_ds_def_begin(nullptr, 3, 32, &w), 0);
    EXPECT_EQ(w, nullptr);
    const int32_t var = 1;
    EXPECT_LT(host::host_var_resolve_formats(nullptr, nullptr, 'F', &var, 1), 0);
    double value = 0;
    EXPECT_LT(host::host_ds_get_num(nullptr, 1, &value), 0);
    EXPECT_LT(host::host_ds_request(nullptr, buf), 0);
    EXPECT_LT(host::host_ds_request(&q, buf), 0);
    int32_t count = 0;
    int32_t* list = nullptr;
    EXPECT_LT(host::host_ds_by_list(nullptr, &count, &list, 0, 0, 0, 0, 85), 0);
    EXPECT_LT(host::host_ds_by_match(nullptr, nullptr, 1), 0);
    EXPECT_LT(host::host_ds_group_sync(nullptr, nullptr), 0);
    EXPECT_LT(host::host_var_mark(nullptr, 66, &v, 1), 0);
    EXPECT_LT(host::host_ds_bind_var(nullptr, 1, 0, &value, 8, 8, 0, 0), 0);
    EXPECT_LT(host::host_ds_cursor_ready(nullptr), 0);
    // cursor_free returns nothing, so the test only checks that it returns on null.
    host::host_ds_cursor_free(nullptr);
    EXPECT_LT(host::host_ds_def_copy(nullptr, nullptr, &var, 1, 0), 0);
    HostVarDesc desc;
    host::host_var_desc_init(&desc);
    EXPECT_LT(host::host_ds_def_add(nullptr, &desc, 0, &value, 8, 0, 0), 0);
    EXPECT_LT(host::host_ds_def_end(nullptr), 0);
    int64_t pos = 0;
    EXPECT_LT(host::host_file_seek(nullptr, 0), 0);
    EXPECT_LT(host::host_file_write(nullptr, buf, 8), 0);
    EXPECT_LT(host::host_file_getpos(nullptr, &pos), 0);
    // The services that take a data set as one of two: a null one with a
    // real one.
    write_file("sales.csv", kSales);
    HostDataSet* h = open_in("sales");
    ASSERT_NE(h, nullptr);
    EXPECT_LT(host::host_ds_by_match(h, nullptr, 0), 0);
    EXPECT_LT(host::host_ds_group_sync(nullptr, h), 0);
    HostDataSet* out = open_out("o");
    void* writer = nullptr;
    ASSERT_EQ(host::host_ds_def_begin(out, 1, 32, &writer), 0);
    // The writer is valid, yet def_copy still fails when the source data set is null.
    EXPECT_LT(host::host_ds_def_copy(writer, nullptr, &var, 1, 0), 0);
}

TEST_F(DataSetTest, ABlankMemberFailsQuietly) {
    HostDsOpenBlock b{};
    std::memset(b.libref, ' ', 8);
    std::memset(b.member, ' ', 32);
    b.mode = kDsOpenInput;
    b.minus_one = -1;
    b.one = 1;
    void* h = reinterpret_cast<void*>(1);
    // An all-blank member fails with a negative status, clears the handle and logs nothing, as the
    // log check below shows.
    EXPECT_LT(host::host_ds_open(&h, &b), 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_TRUE(session_->log().messages().empty());
}

TEST_F(DataSetTest, OpenBlockNamesLibrefAndMember) {
    std::filesystem::create_directories(dir_ / "lib");
    // The libref MYLIB is mapped to the lib directory, and the member HOLIDAYS finds holidays.csv
    // there although the cases differ.
    session_->libraries["MYLIB"] = path("lib");
    write_file("lib/holidays.csv", "BEGIN\n2024-01-01\n");
    HostDsOpenBlock b{};
    std::memcpy(b.libref, "MYLIB   ", 8);
    std::memset(b.member, ' ', 32);
    std::memcpy(b.member, "HOLIDAYS", 8);
    b.member_length = 8;
    b.mode = kDsOpenInput;
    void* h = nullptr;
    ASSERT_EQ(host::host_ds_open(&h, &b), 0);
    int32_t v = 0;
    EXPECT_EQ(host::host_var_find(h, "BEGIN", 5, &v, 0), 0);
    EXPECT_EQ(host::host_ds_close(h, 0), 0);
    // A closed handle refuses further reads.
    HostReadRequest q{};
    q.handle = h;
    // The handle value is kept after close only to show that a read through it is refused.
    EXPECT_LT(host::host_ds_read_next(&q), 0);
}

// Both input modes open an existing data set; another mode is refused.
TEST_F(DataSetTest, OpenModes) {
    write_file("days.csv", "DAY\n1\n2\n");
    // kDsOpenInput and kDsOpenInputScan open the file; the third mode is refused, returns a
    // negative status and leaves the handle null.
    for (int32_t mode : {kDsOpenInput, kDsOpenInputScan, 0x2000001}) {
        HostDsOpenBlock b{};
        std::memset(b.libref, ' ', 8);
        std::memset(b.member, ' ', 32);
        std::memcpy(b.member, "days", 4);
        b.member_length = 4;
        b.mode = mode;
        void* h = nullptr;
        const int32_t st = host::host_ds_open(&h, &b);
        if (mode == 0x2000001) {
            EXPECT_LT(st, 0);
            EXPECT_EQ(h, nullptr);
            continue;
        }
        ASSERT_EQ(st, 0) << mode;
        int32_t v = 0;
        EXPECT_EQ(host::host_var_find(h, "DAY", 3, &v, 0), 0);
        EXPECT_EQ(host::host_ds_close(h, 0), 0);
    }
}

TEST_F(DataSetTest, NamesNeverLeaveTheirLibrary) {
    write_file("x.csv", "a\n1\n");
    // Each name is refused before any file is looked for: the path parts, a leading dot, a leading
    // digit, a space, and a name of 33 characters.
    for (const char* bad : {"../x", "x/y", ".x", "9abc", "a b", "abcdefghijabcdefghijabcdefghijabc"}) {
        int32_t st = 0;
        EXPECT_EQ(dataset::open({}, bad, dataset::Mode::Input, &st), nullptr) << bad;
        EXPECT_EQ(st, dataset::kStatusBadName) << bad;
    }
    int32_t st = 0;
    EXPECT_EQ(dataset::open("..", "x", dataset::Mode::Input, &st), nullptr);
    EXPECT_EQ(dataset::open("NOLIB", "x", dataset::Mode::Input, &st), nullptr);
    // Only one 9002/4 message is logged across the ".." and NOLIB opens.
    EXPECT_EQ(messages(9002, 4).size(), 1u);
    // A well-formed name with no file gives kStatusNotFound and one 9002/3 message.
    EXPECT_EQ(dataset::open({}, "missing", dataset::Mode::Input, &st), nullptr);
    EXPECT_EQ(st, dataset::kStatusNotFound);
    EXPECT_EQ(messages(9002, 3).size(), 1u);
}

TEST_F(DataSetTest, MemberFilesAreFoundWhateverTheirCase) {
    write_file("Sales.csv", kSales);
    // The file is Sales.csv, and the member asked for is SALES.
    EXPECT_NE(open_in("SALES"), nullptr);
}

TEST_F(DataSetTest, ObservationNumberOfEveryRow) {
    std::string text = "v\n";
    for (int i = 1; i <= 1000; ++i) text += std::to_string(i) + "\n";
    write_file("n.csv", text);
    HostDataSet* h = open_in("n");
    HostDataSetPart part{};
    part.request.handle = h;
    double v = 0;
    ASSERT_EQ(host::host_ds_cursor_open(h, 1, &part.cursor), 0);
    ASSERT_EQ(host::host_ds_bind_var(part.cursor, 1, 0, &v, 8, 8, 0, 0), 0);
    // The same 80-byte request plus 128-byte reply as Reader::obs.
    alignas(8) uint8_t req[208]{};
    reinterpret_cast<HostReadRequest*>(req)->handle = h;
    reinterpret_cast<HostReadRequest*>(req)->code = kRequestObsNumber;
    int n = 0;
    while (module_read(part)) {
        ++n;
        ASSERT_EQ(host::host_ds_request(req, req + 80), 0);
        int32_t obs;
        std::memcpy(&obs, req + 80 + kObsNumberOffset, 4);
        ASSERT_EQ(obs, n);
        ASSERT_EQ(v, n);
        double direct = 0;
        // get_num reads column 1 of the current row straight from the handle, and it must agree
        // with the bound buffer and with the observation number.
        ASSERT_EQ(host::host_ds_get_num(h, 1, &direct), 0);
        ASSERT_EQ(direct, n);
    }
    EXPECT_EQ(n, 1000);
}

// Peak resident memory of the process in KB, after clearing the peak when
// the system allows it.
int64_t peak_kb(bool reset) {
    // Writing 5 to clear_refs resets the peak resident size, so VmHWM then shows the peak from
    // this point on. Where /proc is missing, nothing is read and the function returns -1.
    if (reset) std::ofstream("/proc/self/clear_refs") << "5";
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
    return -1;
}

TEST_F(DataSetTest, ReadingByGroupsHoldsOneGroupNotTheDataSet) {
    // 400000 rows, about 10 MB of text and 16 MB as records; 100 groups.
    {
        std::ofstream out(path("big.csv"), std::ios::binary);
        out << "store,day,sales,note\n";
        char row[64];
        for (int i = 0; i < 400000; ++i) {
            // Row i has store S(1000 + i/4000), giving 100 stores of 4000 rows each, and sales i.
            // The quoted note holds a comma, so the parser has to handle quoting on every row.
            const int len = std::snprintf(row, sizeof row, "S%d,2024-01-01,%d,\"a, b\"\n", 1000 + i / 4000, i);
            out.write(row, len);
        }
    }
    HostDataSet* h = open_in("big");
    ASSERT_NE(h, nullptr);
    int64_t n = 0;
    ASSERT_EQ(host::host_ds_attr(h, kAttrObsCount, &n), 0);
    EXPECT_EQ(n, 400000);
    set_by(h, {1});
    HostDataSetPart part{};
    part.request.handle = h;
    double sales = 0;
    ASSERT_EQ(host::host_ds_cursor_open(h, 1, &part.cursor), 0);
    ASSERT_EQ(host::host_ds_bind_var(part.cursor, 3, 0, &sales, 8, 8, 0, 0), 0);
    // Memory is measured from the end of the first group on: what reading
    // holds for good (its buffers, the thread that reads ahead) is in place
    // by then, and the 99 groups after it must not add up.
    int64_t before = 0;
    int64_t groups = 0, rows = 0;
    double sum = 0;
    while (host::host_ds_next_group(h) != 0) {
        ++groups;
        while (module_read(part)) {
            ++rows;
            sum += sales;
        }
        // The peak is reset after group 1, so what reading holds from then on is in place before
        // the measure starts.
        if (groups == 1) before = peak_kb(true);
        // Group 50 is read a second time after a rewind, which adds 4000 rows and that group's sum
        // once more.
        if (groups == 50) {
            ASSERT_EQ(host::host_ds_rewind(h, kRewindGroup), 0);
            while (module_read(part)) {
                ++rows;
                sum += sales;
            }
        }
    }
    const int64_t after = peak_kb(false);
    EXPECT_EQ(groups, 100);
    EXPECT_EQ(rows, 400000 + 4000);
    // The sum of 0 through 399999 is 399999 * 400000 / 2. Group 50 holds the values 196000 through
    // 199999, and its second reading adds 49 * 4000 * 4000 + 3999 * 4000 / 2.
    EXPECT_EQ(sum, 399999.0 * 400000 / 2 + (49 * 4000 * 4000 + 3999.0 * 4000 / 2));
    // Skipped where /proc gives no reading; the allowed growth is 6 MB (6 * 1024 KB).
    if (before > 0 && after > 0) {
        EXPECT_LT(after - before, 6 * 1024) << "KB";
    }
}

TEST_F(DataSetTest, LibraryServicesMatchTheGroupsOfTwoDataSets) {
    write_file("a.csv", "k,x\n1,1\n2,2\n3,3\n");
    write_file("b.csv", "K,y\n2,20\n3,30\n3,31\n");
    HostDataSet* a = open_in("a");
    HostDataSet* b = open_in("b");
    set_by(a, {1});
    // Couples b to a's BY: a's k is matched to b's K although the cases differ, and by_list on b
    // then gives the one BY variable, number 1.
    ASSERT_EQ(host::host_ds_by_match(a, b, 1), 0);
    int32_t count = 0;
    int32_t* list = nullptr;
    ASSERT_EQ(host::host_ds_by_list(b, &count, &list, 0, 0, 0, 0, 85), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0], 1);
    std::vector<int32_t> states;
    while (host::host_ds_next_group(a) != 0) states.push_back(host::host_ds_group_sync(a, b));
    // The group k=1, which b lacks, gives 1; the groups k=2 and k=3, which b has, give 0.
    EXPECT_EQ(states, (std::vector<int32_t>{1, 0, 0}));
}

TEST_F(DataSetTest, GroupSyncWithoutByVariablesKeepsTheOneGroup) {
    write_file("a.csv", "x\n1\n2\n");
    write_file("sales.csv", kSales);
    HostDataSet* a = open_in("a");
    HostDataSet* b = open_in("sales");
    Reader r(b);
    ASSERT_EQ(host::host_ds_next_group(a), 1);
    // Neither has BY variables: the whole second data set is the group,
    // and a second synchronisation reads it again from its start.
    EXPECT_EQ(host::host_ds_group_sync(a, b), 0);
    EXPECT_EQ(r.rows().size(), 5u);
    EXPECT_EQ(host::host_ds_group_sync(a, b), 0);
    EXPECT_EQ(r.rows().size(), 5u);
    // A data set with BY variables must have been coupled first.
    set_by(b, {1});
    EXPECT_LT(host::host_ds_group_sync(a, b), 0);
}

TEST_F(DataSetTest, OpeningAndClosingOverAndOverKeepsMemoryBounded) {
    write_file("ci.csv", "BEGIN,END\n2024-01-01,2024-01-31\n");
    for (int i = 0; i < 10000; ++i) {
        HostDataSet* h = open_in("ci");
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(host::host_ds_close(h, 0), 0);
        // A failed open of a missing member is repeated too, so failures must not leave entries
        // behind either.
        dataset::open({}, "absent", dataset::Mode::Input);
    }
    // The scope's list of sets stays at or below 4096 after 10000 opens and closes.
    EXPECT_LE(dataset::current_scope().sets.size(), 4096u);
}

}  // namespace
}  // namespace qor::kernel::testing

namespace qor::kernel::testing {
namespace {

// Groups of thousands of rows, so that rows read ahead come in several
// blocks and rewinds land in earlier ones.
TEST_F(DataSetTest, ARecordReadStaysAsReadUntilTheNextRead) {
    // The record a read hands out may lie where the group's kept rows lie;
    // the next group, which keeps its own rows there from the first on, and
    // a rewind leave it as it was read.
    write_file("sales.csv", "region,day,amount\nEast,2024-01-01,1\nWest,2024-01-01,3\nWest,2024-01-03,4\n");
    HostDataSet* probe = open_in("sales");
    ASSERT_NE(probe, nullptr);
    // The record size is read from a probe handle, so the bound below can keep exactly one row
    // (size + 16) or a whole group (1 MiB).
    const auto size = static_cast<std::size_t>(dataset::from_handle(probe)->schema.record_size);
    dataset::close(probe);
    for (const std::size_t bound : {size + 16, std::size_t{1} << 20}) {
        SCOPED_TRACE("bound " + std::to_string(bound));
        HostDataSet* h = open_in("sales");
        ASSERT_NE(h, nullptr);
        dataset::set_group_cache_bytes(h, bound);
        set_by(h, {1});
        HostDataSetPart part{};
        part.request.handle = h;
        // read_next_record hands out a pointer to the record itself, not a copy, so the checks
        // below compare bytes through the old pointers.
        const auto read = [&] { return static_cast<const uint8_t*>(host::read_next_record(part)); };
        const auto bytes = [&](const uint8_t* p) { return std::vector<uint8_t>(p, p + size); };
        ASSERT_EQ(host::host_ds_next_group(h), 1);
        const uint8_t* east = read();
        ASSERT_NE(east, nullptr);
        const std::vector<uint8_t> east_bytes = bytes(east);
        // East has one row, so the second read returns null at the end of the group.
        EXPECT_EQ(read(), nullptr);
        ASSERT_EQ(host::host_ds_next_group(h), 1);
        // Starting West, which keeps its rows from the first on, must not overwrite the East
        // record still held.
        EXPECT_EQ(bytes(east), east_bytes);
        const uint8_t* west = read();
        ASSERT_NE(west, nullptr);
        const std::vector<uint8_t> west_bytes = bytes(west);
        EXPECT_NE(west_bytes, east_bytes);
        ASSERT_EQ(host::host_ds_rewind(h, kRewindGroup), 0);
        // The rewind leaves the West record as it was read, and the read after it gives the same
        // bytes again.
        EXPECT_EQ(bytes(west), west_bytes);
        const uint8_t* again = read();
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(bytes(again), west_bytes);
        dataset::close(h);
    }
}

TEST_F(DataSetTest, LargeGroupsReadAndRewoundGiveTheirRows) {
    std::ostringstream csv;
    csv << "region,day,amount\n";
    std::vector<std::vector<std::string>> want;
    int64_t obs = 0;
    for (int g = 0; g < 5; ++g) {
        want.emplace_back();
        // The groups have 1500, 3200, 4900, 6600 and 8300 rows, 24500 in all, so each spans
        // several blocks read ahead.
        const int rows = 1500 + 1700 * g;
        char region[16];
        std::snprintf(region, sizeof region, "R%02d", g);
        for (int i = 0; i < rows; ++i) {
            ++obs;
            csv << region << ",2024-01-01," << i << "\n";
            // The blank line is not a row: obs counts only the data lines.
            if (i % 1000 == 999) csv << "\n";  // blank lines are passed over
            want.back().push_back(std::to_string(obs) + ":" + region + "/23376/" + std::to_string(i));
        }
    }
    write_file("big.csv", csv.str());
    HostDataSet* h = open_in("big");
    ASSERT_NE(h, nullptr);
    Reader r(h);
    set_by(h, {1});
    // Every group is larger than the 100-row cap rows() uses with no limit, so an explicit limit
    // above 8300 is needed.
    const int limit = 20000;
    for (std::size_t g = 0; g < want.size(); ++g) {
        ASSERT_EQ(host::host_ds_next_group(h), 1) << g;
        EXPECT_EQ(r.rows(limit), want[g]) << g;
        ASSERT_EQ(host::host_ds_rewind(h, kRewindGroup), 0);
        EXPECT_EQ(r.rows(limit), want[g]) << g;
        // Half, then a rewind in the middle.
        ASSERT_EQ(host::host_ds_rewind(h, kRewindGroup), 0);
        // A partial read of half the group, then a rewind from the middle.
        const auto half = r.rows(static_cast<int>(want[g].size() / 2));
        ASSERT_EQ(host::host_ds_rewind(h, kRewindGroup), 0);
        EXPECT_EQ(r.rows(limit), want[g]) << g;
        EXPECT_EQ(half.size(), want[g].size() / 2);
    }
    EXPECT_EQ(host::host_ds_next_group(h), 0);
    // Positioned reads far back and far ahead.
    HostReadRequest q{};
    q.handle = h;
    q.code = kReadAt;
    // Record 2 is East's second row, want[0][1]; obs - 1 is 24499, the last group's next-to-last
    // row.
    q.record_number = 2;
    ASSERT_EQ(host::host_ds_read_open(&q), 0);
    EXPECT_EQ(r.rows(1), (std::vector<std::string>{want[0][1]}));
    q.record_number = obs - 1;
    ASSERT_EQ(host::host_ds_read_open(&q), 0);
    EXPECT_EQ(r.rows(1), (std::vector<std::string>{want.back()[want.back().size() - 2]}));
    dataset::close(h);
}

TEST_F(DataSetTest, ABadValueFarIntoTheFileIsReportedAtItsLine) {
    std::ostringstream csv;
    csv << "region,day,amount\n";
    // Row 9876 holds "x1" in the numeric column amount; every other row holds its index.
    for (int i = 0; i < 12000; ++i) csv << "A,2024-01-01," << (i == 9876 ? "x1" : std::to_string(i)) << "\n";
    write_file("bad.csv", csv.str());
    // The column is numbers with a stray text, so a sidecar keeps it numeric.
    write_file("bad.schema.json", R"({"columns":[{"name":"region","type":"character","length":4},)"
                                  R"({"name":"day","format":"DATE"},{"name":"amount"}]})");
    HostDataSet* h = open_in("bad");
    ASSERT_NE(h, nullptr);
    Reader r(h);
    // The limit of 20000 keeps the 100-row cap from ending the read before the bad row.
    const auto rows = r.rows(20000);
    // Reading stops at the bad value, after rows 0 through 9875.
    EXPECT_EQ(rows.size(), 9876u);
    const auto m = messages(9002, 1);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].values[1].i, 9876 + 2);
    EXPECT_EQ(m[0].values[2].s, "amount");
    EXPECT_NE(m[0].text.find("\"x1\""), std::string::npos) << m[0].text;
    dataset::close(h);
}

}  // namespace
}  // namespace qor::kernel::testing
