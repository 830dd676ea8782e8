// The series reader's record, its table and the helpers the front end
// calls: installing the table, the settings of operations 9, 11 and 31, the
// group reset and the per-row time bookkeeping.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "interval/interval.h"
#include "kernel/session.h"
#include "series/reader.h"
#include "tests/support/support.h"

namespace qor {
namespace {


using testsupport::is_dot;
// Builds a string of exactly n bytes, so blank padding and text without a terminating NUL compare
// as stored.
std::string str(const char* p, int n) { return std::string(p, static_cast<std::size_t>(n)); }

// A failed parse is reported with the name, and the zeroed descriptor is returned anyway.
IntervalDesc interval(const char* name) {
    IntervalDesc d{};
    EXPECT_EQ(zintparse(name, -1, &d), 0) << name;
    return d;
}

// Each test gets a session with its log stream off, a fresh pool and a reader that already holds
// the pool as allocator, which ZTSInCreate needs.
class Reader : public ::testing::Test {
protected:
    Reader() {
        s.log().set_stream(nullptr);
        pool = host::host_pool_new(0, 1024, 6);
        r = std::make_unique<ZTSInput>();
        ZTSInSetAllocator(r.get(), pool);
    }

    // Gives the reader an interval, an ID variable (or none) and row times
    // of `block` entries with no capacity yet, as the input set-up leaves it.
    void prepare(const char* name, bool with_id, bool unsorted = false, int32_t block = 16) {
        r->tid.interval = interval(name);
        // With no ID the column and kind are 0, and rows then take interval positions, as
        // WithoutIdVariableRowsTakeIntervalPositions shows.
        r->tid.id_var = with_id ? 3 : 0;
        r->tid.id_kind = with_id ? 1 : 0;
        r->tid.unsorted_ok = unsorted ? 1 : 0;
        r->rows_per_block = block;
        // Room for block rows of 8-byte times, though row_capacity stays 0 until the first booked
        // row grows it.
        r->tid.row_times = static_cast<double*>(pool_alloc(pool, 8 * block, kAllocList));
        // The reset sets obs_from_kernel to 1, so it is put back to 0 and rows are numbered by
        // counting rather than by asking the kernel.
        ZTSInResetGroup(r.get());
        r->obs_from_kernel = 0;
    }

    // Books one row the way the group reader does: the ID value is written,
    // then the row's time is booked and the row counted when it was kept.
    int32_t book(double t, bool keep = true) {
        r->tid.id_value = t;
        // The ID value is written before ZTSInRowTime runs; the row is counted only when booking
        // returned 0 and the row is kept.
        const int32_t rc = ZTSInRowTime(r.get());
        if (rc == 0 && keep) ++r->rows;
        return rc;
    }

    kernel::Session s;
    MemPool* pool = nullptr;
    std::unique_ptr<ZTSInput> r;
};

TEST_F(Reader, CreateInstallsTheSingleTableAndCopiesTheItem) {
    DataSetPart item{};
    item.request.handle = reinterpret_cast<void*>(0x1234);
    std::memcpy(item.libref, "WORK    ", 8);
    item.full_name[5] = 'x';  // unnamed bytes travel too
    // The item's bytes, named fields or not, are copied whole into the reader's ds, and the
    // allocated table matches the single reader's table entry for entry.
    ASSERT_EQ(ZTSInCreate(r.get(), &item, 0, nullptr), 0);
    ASSERT_NE(r->ops, nullptr);
    EXPECT_EQ(std::memcmp(r->ops, &ZTSInSingleOps(), sizeof(ZTSInputOps)), 0);
    EXPECT_EQ(r->ops->multi, nullptr);
    const auto* slots = reinterpret_cast<void* const*>(r->ops);
    // Seen as 32 pointers, slots 1 to 31 each hold an operation.
    for (int i = 1; i < 32; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
    EXPECT_EQ(std::memcmp(&r->ds, &item, sizeof item), 0);
    EXPECT_EQ(host::host_mem_failed_bytes(), 0);
}

TEST_F(Reader, SetUpChecksItsArguments) {
    ASSERT_EQ(ZTSInCreate(r.get(), nullptr, 0, nullptr), 0);
    // setup adds one code for each thing it lacks; from these totals kZtsBadCall is 64,
    // kZtsNoDataSet 4 and kZtsNoAllocator 2.
    EXPECT_EQ(r->ops->setup(r.get()), kZtsNoDataSet + kZtsBadCall);  // 68
    int handle = 0;
    r->ds.request.handle = &handle;
    EXPECT_EQ(r->ops->setup(r.get()), kZtsBadCall);  // no variable items
    ZTSInput bare{};
    EXPECT_EQ(ZTSInSingleOps().setup(&bare), kZtsNoAllocator + kZtsNoDataSet + kZtsBadCall);  // 70
    bare.ds.request.handle = &handle;
    EXPECT_EQ(ZTSInSingleOps().setup(&bare), kZtsNoAllocator + kZtsBadCall);  // 66
    // A null reader gets kZtsNoReader alone.
    EXPECT_EQ(ZTSInSingleOps().setup(nullptr), kZtsNoReader);
}

TEST_F(Reader, TableAllocationFailureLeavesNoOperations) {
    // The table is the first allocation, 256 bytes; when it fails nothing is installed and ops
    // stays null.
    s.memory().fail_nth(1);
    EXPECT_EQ(ZTSInCreate(r.get(), nullptr, 0, nullptr), kZtsNoMemory);
    EXPECT_EQ(r->ops, nullptr);
    EXPECT_EQ(host::host_mem_failed_bytes(), 256);

    auto bare = std::make_unique<ZTSInput>();  // no allocator at all
    // A reader that never got an allocator fails the same way, with kZtsNoMemory and no table.
    EXPECT_EQ(ZTSInCreate(bare.get(), nullptr, 0, nullptr), kZtsNoMemory);
    EXPECT_EQ(bare->ops, nullptr);
}

TEST_F(Reader, ExtraInputsMakeTheMultiReader) {
    DataSetPart a{}, b{};
    const DataSetPart* extras[] = {&a, &b};
    ASSERT_EQ(ZTSInCreate(r.get(), &a, 2, extras), 0);
    ASSERT_NE(r->ops, nullptr);
    // Two extras install the multi table, whose setup differs from the single reader's.
    EXPECT_NE(r->ops->multi, nullptr);
    EXPECT_NE(r->ops->setup, ZTSInSingleOps().setup);
}

TEST_F(Reader, AccumulateSettingThroughTheTable) {
    ASSERT_EQ(ZTSInCreate(r.get(), nullptr, 0, nullptr), 0);
    EXPECT_EQ(r->ops->set_accumulate(r.get(), 1), 0);
    EXPECT_EQ(ZTSInAccumCode(r.get()), 1);
    EXPECT_EQ(str(r->acc_keyword.text, r->acc_keyword.length), "TOTAL");
    EXPECT_EQ(str(r->acc_label.text, r->acc_label.length), "Total");

    // Code 14 answers -1 yet is still stored, and its keyword and label become the unknown ones.
    EXPECT_EQ(r->ops->set_accumulate(r.get(), 14), -1);
    EXPECT_EQ(ZTSInAccumCode(r.get()), 14);
    EXPECT_EQ(str(r->acc_keyword.text, r->acc_keyword.length), "UNKNOWN");
    EXPECT_EQ(str(r->acc_label.text, r->acc_label.length), "Unknown accumulation");
}

int g_lookups = 0;
// Stands in for the host format lookup: every call is counted and answers format id 7.
int32_t fake_fmt_lookup(void*, const char*, int32_t, int32_t, const HostFormatRecord**, int32_t* id) {
    ++g_lookups;
    *id = 7;
    return 0;
}

TEST_F(Reader, IntervalSettingCopiesTheDescriptorAndName) {
    s.provide<svc::host_fmt_lookup>(&fake_fmt_lookup);
    g_lookups = 0;
    ASSERT_EQ(ZTSInCreate(r.get(), nullptr, 0, nullptr), 0);
    r->tid.format_id = 42;  // the variable's own format
    const IntervalDesc month = interval("MONTH");
    r->ops->set_interval(r.get(), &month);
    EXPECT_EQ(std::memcmp(&r->tid.interval, &month, sizeof month), 0);
    // The name is stored padded with blanks to 32 characters, with its true length kept beside it:
    // 5 for MONTH, 6 for DTHOUR.
    EXPECT_EQ(str(r->tid.interval_name.text, 32), "MONTH" + std::string(27, ' '));
    EXPECT_EQ(r->tid.interval_name.length, 5);
    EXPECT_EQ(r->tid.datetime, 0);
    // The interval's default format is looked up and replaces the
    // variable's own.
    EXPECT_EQ(g_lookups, 1);
    EXPECT_EQ(r->tid.format_id, 7);

    const IntervalDesc hours = interval("DTHOUR");
    r->ops->set_interval(r.get(), &hours);
    EXPECT_EQ(r->tid.datetime, 1);
    EXPECT_EQ(r->tid.interval_name.length, 6);
}

TEST_F(Reader, IntervalSpecFromTheReader) {
    ASSERT_EQ(ZTSInCreate(r.get(), nullptr, 0, nullptr), 0);
    const IntervalDesc week = interval("WEEK");
    r->ops->set_interval(r.get(), &week);
    r->ops->set_seasonality(r.get(), 52);
    EXPECT_EQ(r->tid.seasonality, 52);
    IntervalSpec spec;
    // Filling the spec with 0xAB first shows that every field checked below was written by the
    // call and not left from before.
    std::memset(&spec, 0xAB, sizeof spec);
    EXPECT_EQ(ZTSInIntervalSpec(&spec, r.get()), &spec);
    EXPECT_EQ(std::memcmp(&spec.desc, &week, sizeof week), 0);
    EXPECT_EQ(spec.seasonality, 52);
    EXPECT_EQ(spec.custom, nullptr);
    EXPECT_EQ(spec.season, nullptr);
    EXPECT_EQ(spec.reserved, 0);
    EXPECT_EQ(spec.format_name_length, 0);
}

TEST_F(Reader, ResetClearsTheGroupCounters) {
    // Each counter gets a nonzero value so the reset's effect shows; obs_number is set too but
    // must survive the reset.
    r->rows = 5;
    r->rows_with_values = 4;
    r->first_obs = 3;
    r->last_obs = 9;
    r->beyond_bound = 1;
    r->repeats = 2;
    r->gaps = 3;
    r->smallest = 10;
    r->largest = 20;
    r->reordered = 1;
    r->tid.id_value = 5;
    r->tid.prev_time = 6;
    r->obs_number = 77;
    r->obs_from_kernel = 0;
    ZTSInResetGroup(r.get());
    EXPECT_EQ(r->rows + r->rows_with_values + r->first_obs + r->last_obs + r->beyond_bound + r->repeats + r->gaps, 0);
    EXPECT_EQ(r->smallest, 0.0);
    EXPECT_EQ(r->largest, 0.0);
    EXPECT_EQ(r->reordered, 0);
    EXPECT_TRUE(is_dot(r->tid.id_value));
    EXPECT_TRUE(is_dot(r->tid.prev_time));
    // The reset also turns kernel observation numbering back on.
    EXPECT_EQ(r->obs_from_kernel, 1);
    EXPECT_EQ(r->obs_number, 77);  // not a group counter
}

// One row-time case: the interval, whether unsorted rows are allowed, the ID values booked, each
// booking's result, and the counters and extremes expected after the last.
struct RowCase {
    const char* name;
    const char* interval;
    bool unsorted;
    std::vector<double> times;
    std::vector<int32_t> results;
    int32_t repeats, gaps;
    uint8_t reordered;
    double smallest, largest;
};

TEST_F(Reader, RowTimeBookkeeping) {
    const double m = missing_value();
    // DAY 1, 2, 2, 4 has one repeat and one gap at day 3; MONTH 0, 10, 40, 100 has January twice
    // and skips March between February's 40 and April's 100; a refused row, such as 3 after 5,
    // leaves the extremes alone; 3e9 seconds is more than an int32 holds, 2147483647.
    const RowCase cases[] = {
        {"sorted with a repeat and a gap", "DAY", false, {1, 2, 2, 4}, {0, 0, 0, 0}, 1, 1, 0, 1, 4},
        {"sorted, going back", "DAY", false, {5, 3}, {0, kZtsNotAscending}, 0, 0, 0, 5, 5},
        {"sorted, same month", "MONTH", false, {0, 10, 40, 100}, {0, 0, 0, 0}, 1, 1, 0, 0, 100},
        {"unsorted, new extremes", "DAY", true, {5, 3, 7}, {0, 0, 0}, 1, 0, 1, 3, 7},
        {"unsorted, equal values", "DAY", true, {4, 4, 4}, {0, 0, 0}, 2, 0, 0, 4, 4},
        {"missing first ID", "DAY", false, {m, 2, 3}, {kZtsMissingTime, 0, 0}, 0, 0, 0, 2, 3},
        {"missing ID between rows", "DAY", false, {1, m, 2}, {0, kZtsMissingTime, 0}, 0, 0, 0, 1, 2},
        {"span of seconds beyond 32 bits", "SECOND", false, {0, 3e9}, {0, kZtsSpanTooLarge}, 0, 0, 0, 0, 0},
        {"unsorted span beyond 32 bits", "SECOND", true, {3e9, 0}, {0, kZtsSpanTooLarge}, 0, 0, 0, 3e9, 3e9},
        {"count fails outside the dates", "DAY", false, {1, 7e6}, {0, kZtsCountFailed}, 0, 0, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // prepare resets the reader for each case, so every case starts from zeroed counters.
        prepare(c.interval, true, c.unsorted);
        std::vector<int32_t> got;
        for (double t : c.times) got.push_back(book(t));
        EXPECT_EQ(got, c.results);
        EXPECT_EQ(r->repeats, c.repeats);
        EXPECT_EQ(r->gaps, c.gaps);
        EXPECT_EQ(r->reordered, c.reordered);
        EXPECT_EQ(r->smallest, c.smallest);
        EXPECT_EQ(r->largest, c.largest);
    }
}

TEST_F(Reader, RowTimesHoldTheKeptRows) {
    prepare("DAY", true);
    for (double t : {10.0, 11.0, 13.0}) ASSERT_EQ(book(t), 0);
    EXPECT_EQ(r->rows, 3);
    EXPECT_EQ(r->tid.row_times[0], 10.0);
    EXPECT_EQ(r->tid.row_times[2], 13.0);
    EXPECT_EQ(r->tid.prev_time, 13.0);
}

TEST_F(Reader, WithoutIdVariableRowsTakeIntervalPositions) {
    prepare("OBS", false);
    // With no ID the booked -1 is ignored; each row takes the next interval position from 0, which
    // also becomes the ID value.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(book(-1.0), 0);
    EXPECT_EQ(r->tid.row_times[0], 0.0);
    EXPECT_EQ(r->tid.row_times[1], 1.0);
    EXPECT_EQ(r->tid.row_times[2], 2.0);
    EXPECT_EQ(r->tid.id_value, 2.0);
    EXPECT_EQ(r->smallest, 0.0);
    EXPECT_EQ(r->largest, 2.0);
}

TEST_F(Reader, CustomIntervalIsNotCountedBetweenRows) {
    prepare("DAY", true);
    // A custom interval is not counted between rows, so 1 then 1 is no repeat and 1 to 9 no gap,
    // yet a time going back is still refused.
    r->tid.interval.kind = kIntCustom;
    for (double t : {1.0, 1.0, 9.0}) ASSERT_EQ(book(t), 0);
    EXPECT_EQ(r->repeats, 0);
    EXPECT_EQ(r->gaps, 0);
    EXPECT_EQ(book(2.0), kZtsNotAscending);
}

// Rows filtered out by START= or END= are booked but not counted: the first
// row booked since the reset sets the smallest time, kept or not.
TEST_F(Reader, FilteredRowsCountForTheExtremes) {
    // 31, 60 and 91 are the first days of February, March and April 1960, each a month of its own.
    prepare("MONTH", true);
    // END= before every row: nothing is kept.
    for (double t : {31.0, 60.0, 91.0}) ASSERT_EQ(book(t, false), 0);
    EXPECT_EQ(r->rows, 0);
    EXPECT_EQ(r->smallest, 31.0);
    EXPECT_EQ(r->largest, 91.0);

    // START= after the first two rows.
    ZTSInResetGroup(r.get());
    // The reset turns kernel numbering back on, so it is switched off again as prepare does.
    r->obs_from_kernel = 0;
    ASSERT_EQ(book(31.0, false), 0);
    ASSERT_EQ(book(60.0, false), 0);
    ASSERT_EQ(book(91.0), 0);
    ASSERT_EQ(book(121.0), 0);
    EXPECT_EQ(r->rows, 2);
    EXPECT_EQ(r->smallest, 31.0);
    EXPECT_EQ(r->largest, 121.0);
    // Only kept rows go into the row times, so 91 comes first although 31 set the smallest time.
    EXPECT_EQ(r->tid.row_times[0], 91.0);
    EXPECT_EQ(r->tid.row_times[1], 121.0);
}

TEST_F(Reader, RowTimesGrowFromTheSetUpBlock) {
    // The input set-up leaves the capacity at 0 with a block of L rows: the
    // first row already doubles the buffer.
    prepare("DAY", true, false, 4);
    // With capacity 0 the first row already grows the buffer, doubling the block of 4 to 8 and
    // setting rows_per_block to the same new capacity.
    ASSERT_EQ(book(1), 0);
    EXPECT_EQ(r->rows_per_block, 8);
    EXPECT_EQ(r->tid.row_capacity, 8);
    for (int i = 2; i <= 8; ++i) ASSERT_EQ(book(i), 0);
    EXPECT_EQ(r->tid.row_capacity, 8);
    // The ninth row overflows capacity 8 and doubles it to 16, keeping the first eight times.
    ASSERT_EQ(book(9), 0);  // the ninth row doubles again
    EXPECT_EQ(r->tid.row_capacity, 16);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(r->tid.row_times[i], i + 1.0);
    EXPECT_EQ(host::host_mem_failed_bytes(), 0);
}

TEST_F(Reader, RowTimesGrowWithoutABlockSize) {
    prepare("DAY", true, false, 4);
    r->rows_per_block = 0;
    r->tid.row_times = nullptr;
    // With neither a block size nor a buffer the times still grow, and rows_per_block follows the
    // capacity.
    for (int i = 1; i <= 40; ++i) ASSERT_EQ(book(i), 0);
    EXPECT_GE(r->tid.row_capacity, 40);
    EXPECT_EQ(r->rows_per_block, r->tid.row_capacity);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(r->tid.row_times[i], i + 1.0);
}

TEST_F(Reader, RowTimesGrowthFailureIsAMemoryResult) {
    prepare("DAY", true, false, 4);
    s.memory().fail_nth(1);
    // The failed growth returns kZtsNoMemory before the row is counted and leaves capacity 0, so
    // the next booking grows again and succeeds.
    EXPECT_EQ(book(1), kZtsNoMemory);
    EXPECT_EQ(r->rows, 0);
    EXPECT_GT(host::host_mem_failed_bytes(), 0);
    EXPECT_EQ(r->tid.row_capacity, 0);
    EXPECT_EQ(book(1), 0);  // the next try succeeds
}

std::vector<HostReadRequest> g_requests;
int32_t g_next_obs = 0;
// Stands in for the kernel read: records each request, checks that the buffer passed is the
// request's own, and writes observation numbers 10 apart at kObsNumberOffset.
int32_t fake_ds_request(void* request, void* buffer) {
    auto* q = static_cast<HostReadRequest*>(request);
    g_requests.push_back(*q);
    EXPECT_EQ(q->buffer, buffer);
    const int32_t n = g_next_obs;
    g_next_obs += 10;
    std::memcpy(static_cast<uint8_t*>(buffer) + kObsNumberOffset, &n, sizeof n);
    return 0;
}

TEST_F(Reader, ObservationNumbersFromTheKernel) {
    s.provide<svc::host_ds_request>(&fake_ds_request);
    g_requests.clear();
    g_next_obs = 100;
    prepare("DAY", true);
    r->ds.request.handle = reinterpret_cast<void*>(0x5678);
    ZTSInResetGroup(r.get());  // asks the kernel from now on
    ASSERT_EQ(book(1), 0);
    ASSERT_EQ(book(2), 0);
    ASSERT_EQ(book(3), 0);
    ASSERT_EQ(g_requests.size(), 3u);
    EXPECT_EQ(g_requests[0].handle, r->ds.request.handle);
    EXPECT_EQ(g_requests[0].code, 7);
    // Each booking asks the kernel once, getting 100, 110 and 120; the first and the third become
    // first_obs and last_obs.
    EXPECT_EQ(r->first_obs, 100);
    EXPECT_EQ(r->last_obs, 120);
    EXPECT_EQ(r->obs_number, 120);
}

TEST_F(Reader, CountedObservationNumbersRunOn) {
    prepare("DAY", true);
    r->obs_number = 10;
    const double m = missing_value();
    ASSERT_EQ(book(1), 0);
    ASSERT_EQ(book(m), kZtsMissingTime);  // numbered though not counted
    ASSERT_EQ(book(2), 0);
    // Counting runs on from obs_number 10, giving 11, 12 and 13; the missing row takes 12 though
    // it is not counted, so last_obs is 13.
    EXPECT_EQ(r->first_obs, 11);
    EXPECT_EQ(r->last_obs, 13);
}

std::vector<int32_t> g_attr_codes;
// Answers four attributes: 11 with an 8-byte libref, 12 a name, 14 a label, and 81 a 2-byte length
// followed by the text, which alone returns -12.
int32_t fake_ds_attr(void* data_set, int32_t code, void* out) {
    EXPECT_EQ(data_set, reinterpret_cast<void*>(0x99));
    g_attr_codes.push_back(code);
    switch (code) {
        case 11: std::memcpy(out, "MYLIB   ", 8); break;
        case 12: {
            TsName n{};
            series::set_text(n, "SALES", 5);
            std::memcpy(out, &n, sizeof n);
            break;
        }
        case 14: {
            auto* l = static_cast<TsLabel*>(out);
            series::set_text(*l, "Monthly sales", 13);
            break;
        }
        case 81: {
            const int16_t len = 3;
            std::memcpy(out, &len, 2);
            std::memcpy(static_cast<char*>(out) + 2, "abc", 3);
            return -12;
        }
    }
    return 0;
}

TEST_F(Reader, DataSetInitReadsTheFourAttributesInOrder) {
    s.provide<svc::host_ds_attr>(&fake_ds_attr);
    g_attr_codes.clear();
    DataSetPart part{};
    // ztsdsinit asks for the attributes in the order 11, 12, 14, 81 and returns -12, the result of
    // attribute 81, while still storing the full name that call wrote.
    EXPECT_EQ(ztsdsinit(&part, reinterpret_cast<void*>(0x99)), -12);
    EXPECT_EQ(g_attr_codes, (std::vector<int32_t>{11, 12, 14, 81}));
    EXPECT_EQ(part.request.handle, reinterpret_cast<void*>(0x99));
    EXPECT_EQ(str(part.libref, 8), "MYLIB   ");
    EXPECT_EQ(str(part.member.text, part.member.length), "SALES");
    EXPECT_EQ(str(part.label.text, part.label.length), "Monthly sales");
    EXPECT_EQ(str(part.full_name, part.full_name_length), "abc");
    EXPECT_EQ(part.values, nullptr);
}

}  // namespace
}  // namespace qor
