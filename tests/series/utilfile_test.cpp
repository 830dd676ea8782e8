// Utility files of rows of doubles: the pair, one-row reads and writes, the
// transposition against a brute-force one (with its block plan against the
// 32-bit formula), the two scatter builds and copying rows to a data set.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/dataset.h"
#include "host/missing.h"
#include "host/services.h"
#include "kernel/dataset/datasets.h"
#include "kernel/session.h"
#include "series/utilfile.h"
#include "series/utilfile_scatter.h"
#include "tests/support/support.h"

namespace qor {
namespace {

// Every test body runs inside a kernel step: the step allocator exists and
// scratch files live until the step ends.
class UtilFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testsupport::fresh_dir("qor-util");
        session_.work_dir = dir_.string();
        session_.log().set_stream(nullptr);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void in_step(const std::function<void()>& body) {
        EXPECT_EQ(session_.run_kernel_step("TEST", body), 0);
    }
    int count(int32_t set, int32_t number) {
        int n = 0;
        for (const auto& m : session_.log().messages()) n += m.set == set && m.number == number;
        return n;
    }
    // Value of the last shortage report (kernel message 9000/7).
    int64_t last_shortage() {
        int64_t v = -1;
        for (const auto& m : session_.log().messages())
            if (m.set == 9000 && m.number == 7 && !m.values.empty()) v = m.values[0].i;
        return v;
    }
    std::string read_text(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::filesystem::path dir_;
    kernel::Session session_;
};

void* new_file() {
    void* a = nullptr;
    void* b = nullptr;
    EXPECT_EQ(zts_utilfile_create_pair(&a, &b), 0);
    return a;
}

// A file of rows x columns distinct values: row j, column k holds j*columns+k.
void fill(void* f, int32_t rows, int32_t columns) {
    std::vector<double> row(static_cast<std::size_t>(columns));
    for (int32_t j = 0; j < rows; ++j) {
        for (int32_t k = 0; k < columns; ++k) row[k] = static_cast<double>(int64_t{j} * columns + k);
        ASSERT_EQ(zts_utilfile_write(f, columns, row.data()), 0);
    }
}

TEST_F(UtilFile, ThreeRowsOfTwoTransposeToTwoRowsOfThree) {
    in_step([&] {
        void* in = nullptr;
        void* out = nullptr;
        ASSERT_EQ(zts_utilfile_create_pair(&in, &out), 0);
        ASSERT_NE(in, out);
        const double a = 1, b = 2, c = 3, d = 4, e = 5, f = MissingValue::letter('F');
        const double rows[3][2] = {{a, b}, {c, d}, {e, f}};
        for (const auto& r : rows) ASSERT_EQ(zts_utilfile_write(in, 2, r), 0);
        ASSERT_EQ(zts_utilfile_transpose(in, out, 3, 2), 0);
        // The output is at 0: the next row is the first.
        double got[3];
        ASSERT_EQ(zts_utilfile_read(out, kUtilNextRow, 3, got), 0);
        EXPECT_EQ(std::vector<double>(got, got + 3), (std::vector<double>{a, c, e}));
        ASSERT_EQ(zts_utilfile_read(out, kUtilNextRow, 3, got), 0);
        EXPECT_EQ(got[0], b);
        EXPECT_EQ(got[1], d);
        EXPECT_EQ(std::bit_cast<uint64_t>(got[2]), std::bit_cast<uint64_t>(f));
        // The input was rewound for rewriting: one new row is all it holds.
        ASSERT_EQ(zts_utilfile_write(in, 2, rows[2]), 0);
        double r[2];
        ASSERT_EQ(zts_utilfile_read(in, 0, 2, r), 0);
        EXPECT_EQ(r[0], e);
        EXPECT_EQ(zts_utilfile_read(in, kUtilNextRow, 2, r), kUtilReadFailed);
    });
}

struct TransposeCase {
    int32_t rows;
    int32_t columns;
    int64_t block_rows;  // output rows per block
    int64_t blocks;
};

// Counts the kernel's reads and writes per file, passing them on.
struct FileCalls {
    static inline svc::host_file_read::type* read = nullptr;
    static inline svc::host_file_write::type* write = nullptr;
    static inline void* input = nullptr;
    static inline void* output = nullptr;
    static inline int64_t input_reads = 0;
    static inline int64_t output_writes = 0;
    static int32_t counted_read(void* f, void* d, int64_t n) {
        input_reads += f == input;
        return read(f, d, n);
    }
    static int32_t counted_write(void* f, const void* s, int64_t n) {
        output_writes += f == output;
        return write(f, s, n);
    }
    static void install(kernel::Session& s) {
        read = reinterpret_cast<svc::host_file_read::type*>(s.service(48, svc::host_file_read::slot));
        write = reinterpret_cast<svc::host_file_write::type*>(s.service(48, svc::host_file_write::slot));
        s.provide<svc::host_file_read>(&counted_read);
        s.provide<svc::host_file_write>(&counted_write);
    }
};

class Transpose : public UtilFile, public ::testing::WithParamInterface<TransposeCase> {};

TEST_P(Transpose, EqualsTheBruteForceTransposition) {
    const TransposeCase c = GetParam();
    const UtilTransposePlan plan = zts_utilfile_transpose_plan(c.rows, c.columns);
    EXPECT_EQ(plan.block_rows, c.block_rows);
    EXPECT_EQ(plan.blocks, c.blocks);
    in_step([&] {
        void* in = nullptr;
        void* out = nullptr;
        ASSERT_EQ(zts_utilfile_create_pair(&in, &out), 0);
        fill(in, c.rows, c.columns);
        FileCalls::install(session_);
        FileCalls::input = in;
        FileCalls::output = out;
        FileCalls::input_reads = FileCalls::output_writes = 0;
        ASSERT_EQ(zts_utilfile_transpose(in, out, c.rows, c.columns), 0);
        // The input is read once per block, row by row; each block is one write.
        EXPECT_EQ(FileCalls::input_reads, c.blocks * c.rows);
        EXPECT_EQ(FileCalls::output_writes, c.blocks);
        std::vector<double> row(static_cast<std::size_t>(c.rows));
        for (int32_t k = 0; k < c.columns; ++k) {
            ASSERT_EQ(zts_utilfile_read(out, kUtilNextRow, c.rows, row.data()), 0) << k;
            for (int32_t j = 0; j < c.rows; ++j)
                ASSERT_EQ(row[j], static_cast<double>(int64_t{j} * c.columns + k)) << "row " << k << " value " << j;
        }
        EXPECT_EQ(zts_utilfile_read(out, kUtilNextRow, c.rows, row.data()), kUtilReadFailed);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Transpose,
    ::testing::Values(TransposeCase{3, 2, 2, 1},
                      // R = 8000: 262 output rows per block, so 262, 262, 262, 214.
                      TransposeCase{1000, 1000, 262, 4},
                      // R = 2400000 is above 2 MiB: every output row is its own block.
                      TransposeCase{300000, 4, 1, 4},
                      TransposeCase{1, 1, 1, 1}, TransposeCase{1, 300000, 262144, 2},
                      TransposeCase{7, 37449, 37449, 1}),
    [](const ::testing::TestParamInfo<TransposeCase>& i) {
        return std::to_string(i.param.rows) + "x" + std::to_string(i.param.columns);
    });

// A caller that may use more memory gives larger blocks: the input is read
// once per block, never in blocks below 2 MiB, and the output is the same.
TEST_F(UtilFile, LargerBlocksReadTheInputFewerTimes) {
    constexpr int32_t kRows = 1000, kColumns = 1000;  // output rows of 8000 bytes
    struct Case {
        int64_t block_bytes;
        int64_t blocks;
    };
    const Case cases[] = {{0, 4}, {1000, 4}, {2097152, 4}, {4 * 1048576, 2}, {8000 * 999, 2}, {8000 * 1000, 1},
                          {int64_t{1} << 40, 1}};
    FileCalls::install(session_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block_bytes);
        EXPECT_EQ(zts_utilfile_transpose_plan(kRows, kColumns, c.block_bytes).blocks, c.blocks);
        in_step([&] {
            void* in = nullptr;
            void* out = nullptr;
            ASSERT_EQ(zts_utilfile_create_pair(&in, &out), 0);
            fill(in, kRows, kColumns);
            FileCalls::input = in;
            FileCalls::output = out;
            FileCalls::input_reads = FileCalls::output_writes = 0;
            ASSERT_EQ(zts_utilfile_transpose_in(in, out, kRows, kColumns, c.block_bytes), 0);
            EXPECT_EQ(FileCalls::input_reads, c.blocks * kRows);
            EXPECT_EQ(FileCalls::output_writes, c.blocks);
            std::vector<double> row(kRows);
            for (int32_t k = 0; k < kColumns; ++k) {
                ASSERT_EQ(zts_utilfile_read(out, kUtilNextRow, kRows, row.data()), 0) << k;
                for (int32_t j = 0; j < kRows; ++j)
                    ASSERT_EQ(row[j], static_cast<double>(int64_t{j} * kColumns + k)) << "row " << k << " value " << j;
            }
        });
    }
}

// The 32-bit formula of the block size, or nothing where it overflows.
std::optional<UtilTransposePlan> plan32(int32_t rows, int32_t columns) {
    int32_t r = 0, cr = 0;
    if (__builtin_mul_overflow(rows, 8, &r) || __builtin_mul_overflow(columns, r, &cr)) return std::nullopt;
    const int32_t d = std::min(std::min(cr, std::max(2097152, r)) / r, columns);
    return UtilTransposePlan{d, columns / d + (columns % d != 0 ? 1 : 0)};
}

TEST(UtilFilePlan, EqualsTheThirtyTwoBitFormulaWhereverItDoesNotOverflow) {
    const int32_t sizes[] = {1, 2, 3, 7, 51, 100, 999, 1000, 4096, 16384, 65535, 262143, 262144, 262145,
                             300000, 525600, 1000000, 16777215, 268435455, 2147483647};
    int compared = 0, overflowing = 0;
    for (int32_t rows : sizes) {
        for (int32_t columns : sizes) {
            const UtilTransposePlan p = zts_utilfile_transpose_plan(rows, columns);
            // Every block fits the bound and the blocks cover every column.
            EXPECT_GE(p.block_rows, 1);
            EXPECT_LE(p.block_rows * rows * 8, std::max<int64_t>(2097152, int64_t{rows} * 8));
            EXPECT_GE(p.blocks * p.block_rows, columns);
            EXPECT_LT((p.blocks - 1) * p.block_rows, columns);
            if (const auto q = plan32(rows, columns)) {
                ++compared;
                EXPECT_EQ(p.block_rows, q->block_rows) << rows << " x " << columns;
                EXPECT_EQ(p.blocks, q->blocks) << rows << " x " << columns;
            } else {
                ++overflowing;
            }
        }
    }
    EXPECT_GT(compared, 100);
    EXPECT_GT(overflowing, 50);
    // The dummy writer transposes one row per definition of one value per
    // point: a leap year of 1-minute points with 500 definitions stays just
    // inside 32 bits, 600 definitions do not.
    const auto year500 = plan32(500, 527040);
    ASSERT_TRUE(year500.has_value());
    EXPECT_EQ(zts_utilfile_transpose_plan(500, 527040).block_rows, year500->block_rows);
    EXPECT_FALSE(plan32(600, 527040).has_value());
    const UtilTransposePlan year600 = zts_utilfile_transpose_plan(600, 527040);
    EXPECT_EQ(year600.block_rows, 2097152 / 4800);
    EXPECT_EQ(year600.blocks, 1209);
    EXPECT_EQ(zts_utilfile_transpose_plan(0, 5).blocks, 0);
}

// Rows as long as a series of a long axis are never held whole: every
// buffer of the transposition stays within its block, however long an
// input row is (requests above 2.5 MiB are refused here), for one input
// row and for several.
TEST_F(UtilFile, LongInputRowsTransposeWithinTheBlock) {
    in_step([&] {
        constexpr int32_t kColumns = 600000;  // 4.8 MB a row
        for (int32_t rows : {1, 3}) {
            void* in = nullptr;
            void* out = nullptr;
            ASSERT_EQ(zts_utilfile_create_pair(&in, &out), 0);
            fill(in, rows, kColumns);
            session_.memory().fail_above(int64_t{5} << 19);
            EXPECT_EQ(zts_utilfile_transpose(in, out, rows, kColumns), 0) << rows;
            session_.memory().fail_above(0);
            std::vector<double> row(static_cast<std::size_t>(rows));
            for (int32_t k : {0, 1, 262143, 262144, 400001, kColumns - 1}) {
                ASSERT_EQ(zts_utilfile_read(out, k, rows, row.data()), 0) << k;
                for (int32_t j = 0; j < rows; ++j)
                    EXPECT_EQ(row[static_cast<std::size_t>(j)], static_cast<double>(int64_t{j} * kColumns + k)) << k;
            }
        }
    });
}

TEST_F(UtilFile, TranspositionFailuresGiveTheirResults) {
    in_step([&] {
        void* in = nullptr;
        void* out = nullptr;
        ASSERT_EQ(zts_utilfile_create_pair(&in, &out), 0);
        fill(in, 4, 3);
        EXPECT_EQ(zts_utilfile_transpose(in, out, 0, 3), kUtilTransposeBadArgs);
        EXPECT_EQ(zts_utilfile_transpose(in, out, 4, 0), kUtilTransposeBadArgs);
        EXPECT_EQ(zts_utilfile_transpose(in, out, -1, 3), kUtilTransposeBadArgs);
        EXPECT_EQ(zts_utilfile_transpose(nullptr, out, 4, 3), kUtilTransposeBadArgs);
        EXPECT_EQ(zts_utilfile_transpose(in, nullptr, 4, 3), kUtilTransposeBadArgs);
        // A file shorter than rows x columns values ends early.
        const int before = count(9001, 7);
        EXPECT_EQ(zts_utilfile_transpose(in, out, 5, 3), kUtilTransposeShortInput);
        EXPECT_EQ(count(9001, 7), before + 1);
        // Row buffer, then block buffer refused: each shortage is reported
        // with its size and the buffers are freed.
        session_.memory().fail_nth(1);
        EXPECT_EQ(zts_utilfile_transpose(in, out, 4, 3), kUtilTransposeNoMemory);
        EXPECT_EQ(last_shortage(), 3 * 16);
        session_.memory().fail_nth(2);
        EXPECT_EQ(zts_utilfile_transpose(in, out, 4, 3), kUtilTransposeNoMemory);
        EXPECT_EQ(last_shortage(), 3 * 4 * 8);
        EXPECT_EQ(session_.memory().shortages_reported, 2);
        // A rewind the kernel refuses is an I/O error.
        uint64_t fake[4] = {};
        EXPECT_EQ(zts_utilfile_transpose(in, fake, 4, 3), kUtilTransposeIoError);
        // The input is still whole and transposes.
        EXPECT_EQ(zts_utilfile_transpose(in, out, 4, 3), 0);
    });
}

TEST_F(UtilFile, ReadsByRowNumberOrNextAndRefusesRowsBeforeTheStart) {
    in_step([&] {
        void* f = new_file();
        fill(f, 5, 3);
        double r[3];
        ASSERT_EQ(zts_utilfile_read(f, 3, 3, r), 0);
        EXPECT_EQ(r[0], 9);
        ASSERT_EQ(zts_utilfile_read(f, kUtilNextRow, 3, r), 0);
        EXPECT_EQ(r[2], 14);
        ASSERT_EQ(zts_utilfile_read(f, 0, 3, r), 0);
        EXPECT_EQ(r[1], 1);
        r[0] = -7;
        EXPECT_EQ(zts_utilfile_read(f, -2, 3, r), kUtilReadFailed);
        EXPECT_EQ(zts_utilfile_read(f, std::numeric_limits<int64_t>::min(), 3, r), kUtilReadFailed);
        EXPECT_EQ(zts_utilfile_read(f, 0, 0, r), kUtilReadFailed);
        EXPECT_EQ(zts_utilfile_read(f, 0, 3, nullptr), kUtilReadFailed);
        EXPECT_EQ(zts_utilfile_read(nullptr, 0, 3, r), kUtilReadFailed);
        EXPECT_EQ(r[0], -7);
        // Past the end: a read error, reported.
        const int before = count(9001, 7);
        EXPECT_EQ(zts_utilfile_read(f, 5, 3, r), kUtilReadFailed);
        EXPECT_EQ(count(9001, 7), before + 1);
        uint64_t fake[4] = {};
        EXPECT_EQ(zts_utilfile_read(fake, 0, 3, r), kUtilReadSeekFailed);
    });
}

TEST_F(UtilFile, RowPositionsBeyondTwoGigabytesAreExact) {
    in_step([&] {
        void* f = new_file();
        // Row 1100000 of 500 columns starts at byte 4.4e9: far beyond 32 bits.
        const int32_t columns = 500;
        const int64_t row = 1100000;
        std::vector<double> w(columns), r(columns, -1);
        for (int32_t k = 0; k < columns; ++k) w[k] = k + 0.5;
        ASSERT_EQ(host::host_file_seek64(f, row * columns * 8), 0);
        ASSERT_EQ(zts_utilfile_write(f, columns, w.data()), 0);
        ASSERT_EQ(zts_utilfile_read(f, row, columns, r.data()), 0);
        EXPECT_EQ(r, w);
        ASSERT_EQ(zts_utilfile_read(f, row - 1, columns, r.data()), 0);
        EXPECT_EQ(r, std::vector<double>(columns, 0.0));
    });
}

TEST_F(UtilFile, WritesNothingForZeroColumnsAndRewindsForRewriting) {
    in_step([&] {
        void* f = new_file();
        const double row[2] = {1, 2};
        EXPECT_EQ(zts_utilfile_write(f, 0, row), kUtilWriteBadArgs);
        EXPECT_EQ(zts_utilfile_write(f, -3, row), kUtilWriteBadArgs);
        EXPECT_EQ(zts_utilfile_write(f, 2, nullptr), kUtilWriteBadArgs);
        EXPECT_EQ(zts_utilfile_write(nullptr, 2, row), kUtilWriteBadArgs);
        int64_t pos = -1;
        ASSERT_EQ(host::host_file_getpos(f, &pos), 0);
        EXPECT_EQ(pos, 0);
        ASSERT_EQ(zts_utilfile_write(f, 2, row), 0);
        ASSERT_EQ(zts_utilfile_write(f, 2, row), 0);
        ASSERT_EQ(zts_utilfile_rewind(f), 0);
        const double other[1] = {9};
        ASSERT_EQ(zts_utilfile_write(f, 1, other), 0);
        double r[1];
        ASSERT_EQ(zts_utilfile_read(f, 0, 1, r), 0);
        EXPECT_EQ(r[0], 9);
        EXPECT_EQ(zts_utilfile_read(f, kUtilNextRow, 1, r), kUtilReadFailed);
        EXPECT_EQ(zts_utilfile_rewind(nullptr), kUtilRewindNullFile);
        uint64_t fake[4] = {};
        EXPECT_EQ(zts_utilfile_rewind(fake), kUtilRewindFailed);
        uint64_t fake_out[4] = {};
        EXPECT_EQ(zts_utilfile_write(fake_out, 2, row), kUtilWriteFailed);
    });
}

TEST_F(UtilFile, PairNeedsBothSlotsAndReportsAFileTheKernelRefuses) {
    in_step([&] {
        void* a = nullptr;
        EXPECT_EQ(zts_utilfile_create_pair(&a, nullptr), kUtilPairNullSlot);
        EXPECT_EQ(zts_utilfile_create_pair(nullptr, &a), kUtilPairNullSlot);
        EXPECT_EQ(a, nullptr);
        const char* old = std::getenv("TMPDIR");
        const std::string saved = old != nullptr ? old : "";
        ::setenv("TMPDIR", (dir_ / "no-such-directory").c_str(), 1);
        void* b = nullptr;
        const int before = count(9001, 8);
        const int32_t rc = zts_utilfile_create_pair(&a, &b);
        if (old != nullptr) ::setenv("TMPDIR", saved.c_str(), 1);
        else ::unsetenv("TMPDIR");
        EXPECT_EQ(rc, kUtilPairRefused);
        EXPECT_EQ(count(9001, 8), before + 1);
    });
}

// ---------------------------------------------------------------------------
// Scatter

std::vector<uint64_t> words(int64_t n) {
    std::vector<uint64_t> v(static_cast<std::size_t>(n));
    for (int64_t i = 0; i < n; ++i) v[i] = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(i + 1);
    if (n > 0) v[0] = std::bit_cast<uint64_t>(MissingValue::letter('Z'));
    return v;
}

TEST(UtilFileScatter, WritesEveryStrideThWordAndNothingElse) {
    std::vector<uint64_t> dst(12, 7);
    const std::vector<uint64_t> src = {11, 22, 33};
    zts_utilfile_scatter(dst.data(), 4, src.data(), 3);
    EXPECT_EQ(dst, (std::vector<uint64_t>{11, 7, 7, 7, 22, 7, 7, 7, 33, 7, 7, 7}));
    zts_utilfile_scatter(dst.data(), 1, src.data(), 0);
    zts_utilfile_scatter(dst.data(), 1, src.data(), -1);
    EXPECT_EQ(dst[1], 7u);
}

TEST(UtilFileScatter, BothBuildsEqualTheBruteForceScatter) {
    std::vector<utilfile::ScatterFn> builds = {&utilfile::scatter_generic};
    if (utilfile::has_avx2()) builds.push_back(&utilfile::scatter_avx2);
    for (int64_t count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 1001}) {
        for (int64_t stride : {1, 2, 3, 1000}) {
            const std::vector<uint64_t> src = words(count);
            std::vector<uint64_t> want(static_cast<std::size_t>(count * stride + 1), 0xABu);
            for (int64_t i = 0; i < count; ++i) want[i * stride] = src[i];
            for (auto* build : builds) {
                std::vector<uint64_t> got(want.size(), 0xABu);
                build(got.data(), stride, src.data(), count);
                EXPECT_EQ(got, want) << "count " << count << " stride " << stride;
            }
        }
    }
    if (!utilfile::has_avx2()) GTEST_SKIP() << "no AVX2 on this processor: generic build only";
}

// ---------------------------------------------------------------------------
// Copying rows to a data set

struct Answers {
    std::vector<int32_t> answers;  // per row read; past the end: take
    std::vector<int64_t> rows_seen;
};

int32_t answer(void* context, int64_t row, int32_t columns, double* buffer) {
    auto* a = static_cast<Answers*>(context);
    a->rows_seen.push_back(row);
    buffer[columns - 1] += 100;  // the callback's change reaches the output
    return row < static_cast<int64_t>(a->answers.size()) ? a->answers[row] : kUtilRowTake;
}

struct ToDsCase {
    const char* name;
    bool fast_moves;
    int32_t rows;
    std::vector<int32_t> answers;
    std::string csv;  // expected rows after the header
    int64_t rows_asked;
};

class ToDs : public UtilFile, public ::testing::WithParamInterface<ToDsCase> {};

TEST_P(ToDs, WritesTheTakenRows) {
    const ToDsCase& c = GetParam();
    // From the file of rows, and from the same values held in memory as
    // series (the matrix the transposition would read).
    for (const bool from_series : {false, true}) {
        SCOPED_TRACE(from_series ? "series in memory" : "file");
        Answers a{c.answers, {}};
        in_step([&] {
            kernel::dataset::Paths paths;
            paths.fast_moves = c.fast_moves;
            paths.always_status = c.fast_moves;
            HostDataSet* out = kernel::dataset::open_name("rows", kernel::dataset::Mode::Output);
            ASSERT_NE(out, nullptr);
            kernel::dataset::set_paths(out, paths);
            double buffer[2] = {0, 0};
            void* writer = nullptr;
            ASSERT_EQ(host::host_ds_def_begin(out, 2, 32, &writer), 0);
            const testsupport::ColumnSpec columns[2] = {{"a"}, {"b"}};
            for (int i = 0; i < 2; ++i) {
                const HostVarDesc d = testsupport::describe(columns[i]);
                ASSERT_EQ(host::host_ds_def_add(writer, &d, 0, &buffer[i], 8, 0, 0), 0);
            }
            ASSERT_EQ(host::host_ds_def_end(writer), 0);
            if (c.fast_moves) kernel::dataset::set_paths(out, paths);
            if (from_series) {
                std::vector<double> series(static_cast<std::size_t>(c.rows) * 2);
                for (int32_t j = 0; j < c.rows; ++j)
                    for (int32_t k = 0; k < 2; ++k) series[static_cast<std::size_t>(k * c.rows + j)] = j * 2 + k;
                ASSERT_EQ(zts_utilfile_series_to_ds(out, writer, series.data(), 2, c.rows, &a, buffer, &answer), 0);
            } else {
                void* f = new_file();
                fill(f, c.rows, 2);
                ASSERT_EQ(zts_utilfile_to_ds(out, writer, f, &a, 2, buffer, &answer), 0);
            }
        });
        EXPECT_EQ(read_text("rows.csv"), "a,b\n" + c.csv);
        EXPECT_EQ(static_cast<int64_t>(a.rows_seen.size()), c.rows_asked);
        for (std::size_t i = 0; i < a.rows_seen.size(); ++i) EXPECT_EQ(a.rows_seen[i], static_cast<int64_t>(i));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ToDs,
    ::testing::Values(ToDsCase{"EmptyFile", false, 0, {}, "", 0},
                      ToDsCase{"AllTaken", false, 3, {}, "0,101\n2,103\n4,105\n", 3},
                      ToDsCase{"StopOnTheThirdRow", false, 4, {0, 0, 2}, "0,101\n2,103\n", 3},
                      ToDsCase{"SkipOneAndNegative", true, 4, {1, 0, -5, 0}, "2,103\n6,107\n", 4},
                      ToDsCase{"FastMovesStop", true, 3, {0, 7}, "0,101\n", 2}),
    [](const ::testing::TestParamInfo<ToDsCase>& i) { return std::string(i.param.name); });

// Many rows of many series: each row holds value i of every series, bit for
// bit (missing values too), whatever the callback did to the row before;
// a stop ends the rows at once.
TEST(SeriesRows, EveryRowHoldsTheValuesOfItsPointUntilTheStop) {
    struct Seen {
        int32_t columns;
        int64_t rows;
        int64_t stop;
        const std::vector<double>* series;
        int64_t next = 0;
        bool exact = true;
    };
    // Rows are made a few at a time: one row, many small rows, rows of
    // many values, rows too wide for more than one at a time.
    const std::pair<int32_t, int64_t> shapes[] = {{1, 1}, {3, 5000}, {40, 700}, {2100, 40}};
    for (const auto& [columns, rows] : shapes) {
        {
            std::vector<double> series(static_cast<std::size_t>(columns * rows));
            for (std::size_t i = 0; i < series.size(); ++i)
                series[i] = i % 13 == 0 ? MissingValue::letter(static_cast<char>('A' + i % 26)) : static_cast<double>(i) * 0.25;
            Seen seen{columns, rows, rows * 2 / 3, &series};
            std::vector<double> buffer(static_cast<std::size_t>(columns));
            const UtilRowCallback look = [](void* context, int64_t row, int32_t n, double* values) -> int32_t {
                auto* s = static_cast<Seen*>(context);
                s->exact = s->exact && row == s->next && n == s->columns;
                for (int32_t k = 0; k < n; ++k) {
                    const double want = (*s->series)[static_cast<std::size_t>(k * s->rows + row)];
                    s->exact = s->exact && std::memcmp(&values[k], &want, 8) == 0;
                    values[k] = -1;  // the next row is not made from this one
                }
                ++s->next;
                return row == s->stop ? kUtilRowStop : kUtilRowSkip;
            };
            ASSERT_EQ(zts_utilfile_series_to_ds(nullptr, nullptr, series.data(), columns, rows, &seen, buffer.data(), look), 0);
            EXPECT_TRUE(seen.exact) << columns << "x" << rows;
            EXPECT_EQ(seen.next, seen.stop + 1) << columns << "x" << rows;
            // The same rows laid out one after another already.
            std::vector<double> laid(series.size());
            for (int64_t i = 0; i < rows; ++i)
                for (int32_t k = 0; k < columns; ++k)
                    laid[static_cast<std::size_t>(i * columns + k)] = series[static_cast<std::size_t>(k * rows + i)];
            Seen again{columns, rows, rows * 2 / 3, &series};
            ASSERT_EQ(zts_utilfile_rows_to_ds(nullptr, nullptr, laid.data(), columns, rows, &again, buffer.data(), look), 0);
            EXPECT_TRUE(again.exact) << columns << "x" << rows;
            EXPECT_EQ(again.next, again.stop + 1) << columns << "x" << rows;
        }
    }
}

TEST_F(UtilFile, CopyingRowsRefusesZeroColumnsAndReportsFileErrors) {
    in_step([&] {
        void* f = new_file();
        fill(f, 2, 2);
        double buffer[2];
        EXPECT_EQ(zts_utilfile_to_ds(nullptr, nullptr, f, nullptr, 0, buffer, nullptr), kUtilToDsFailed);
        EXPECT_EQ(zts_utilfile_to_ds(nullptr, nullptr, f, nullptr, 2, nullptr, nullptr), kUtilToDsFailed);
        EXPECT_EQ(zts_utilfile_to_ds(nullptr, nullptr, nullptr, nullptr, 2, buffer, nullptr), kUtilToDsFailed);
        uint64_t fake[4] = {};
        const int before = count(9001, 8) + count(9001, 7);
        EXPECT_EQ(zts_utilfile_to_ds(nullptr, nullptr, fake, nullptr, 2, buffer, nullptr), kUtilToDsFailed);
        EXPECT_EQ(count(9001, 8) + count(9001, 7), before + 1);
        // No data set and no cursor: the rows are only read.
        EXPECT_EQ(zts_utilfile_to_ds(nullptr, nullptr, f, nullptr, 2, buffer, nullptr), 0);
        EXPECT_EQ(buffer[1], 3);
        // From series in memory: the same refusals.
        const double series[4] = {1, 2, 3, 4};
        EXPECT_EQ(zts_utilfile_series_to_ds(nullptr, nullptr, series, 0, 2, nullptr, buffer, nullptr), kUtilToDsFailed);
        EXPECT_EQ(zts_utilfile_series_to_ds(nullptr, nullptr, series, 2, -1, nullptr, buffer, nullptr), kUtilToDsFailed);
        EXPECT_EQ(zts_utilfile_series_to_ds(nullptr, nullptr, nullptr, 2, 2, nullptr, buffer, nullptr), kUtilToDsFailed);
        EXPECT_EQ(zts_utilfile_series_to_ds(nullptr, nullptr, nullptr, 2, 0, nullptr, buffer, nullptr), 0);
        EXPECT_EQ(zts_utilfile_series_to_ds(nullptr, nullptr, series, 2, 2, nullptr, nullptr, nullptr), kUtilToDsFailed);
        EXPECT_EQ(zts_utilfile_series_to_ds(nullptr, nullptr, series, 2, 2, nullptr, buffer, nullptr), 0);
        EXPECT_EQ(buffer[0], 2);
        EXPECT_EQ(buffer[1], 4);
        // Series anywhere in memory: each row takes value i of each.
        const double apart[2] = {7, 8};
        const double* starts[2] = {series + 2, apart};
        EXPECT_EQ(zts_utilfile_columns_to_ds(nullptr, nullptr, starts, 2, 2, nullptr, buffer, nullptr), 0);
        EXPECT_EQ(buffer[0], 4);
        EXPECT_EQ(buffer[1], 8);
        const double* missing[2] = {series, nullptr};
        EXPECT_EQ(zts_utilfile_columns_to_ds(nullptr, nullptr, missing, 2, 2, nullptr, buffer, nullptr), kUtilToDsFailed);
        EXPECT_EQ(zts_utilfile_columns_to_ds(nullptr, nullptr, nullptr, 2, 2, nullptr, buffer, nullptr), kUtilToDsFailed);
        // Rows laid out already: row i at i * count.
        EXPECT_EQ(zts_utilfile_rows_to_ds(nullptr, nullptr, series, 2, 2, nullptr, buffer, nullptr), 0);
        EXPECT_EQ(buffer[0], 3);
        EXPECT_EQ(buffer[1], 4);
        EXPECT_EQ(zts_utilfile_rows_to_ds(nullptr, nullptr, series, 0, 2, nullptr, buffer, nullptr), kUtilToDsFailed);
        EXPECT_EQ(zts_utilfile_rows_to_ds(nullptr, nullptr, series, 2, -1, nullptr, buffer, nullptr), kUtilToDsFailed);
        EXPECT_EQ(zts_utilfile_rows_to_ds(nullptr, nullptr, nullptr, 2, 2, nullptr, buffer, nullptr), kUtilToDsFailed);
        EXPECT_EQ(zts_utilfile_rows_to_ds(nullptr, nullptr, series, 2, 2, nullptr, nullptr, nullptr), kUtilToDsFailed);
    });
}

// Copying a data set into a file and back: the rows of an input data set go
// into a file with from_ds (all of them, or until the callback stops) and
// from the file into an output data set with to_ds2.
namespace copy {

// Rows the callbacks saw; a stop on a given row.
std::vector<int64_t> g_seen;
int64_t g_stop_at = -1;

int32_t plain(int64_t row, int32_t, double* buffer) {
    g_seen.push_back(row);
    if (row == g_stop_at) return kUtilRowStop;
    return buffer[0] == 2 ? kUtilRowSkip : kUtilRowTake;  // the row whose a is 2 is skipped
}

int32_t with_context(void* context, int64_t row, int32_t, double*) {
    *static_cast<int64_t*>(context) += 1;
    return row == g_stop_at ? kUtilRowStop : kUtilRowTake;
}

}  // namespace copy

class CopyRows : public UtilFile {
protected:
    // Defines an output data set of columns a and b over `buffer`.
    static void* define_output(HostDataSet* out, double* buffer) {
        void* writer = nullptr;
        EXPECT_EQ(host::host_ds_def_begin(out, 2, 32, &writer), 0);
        const testsupport::ColumnSpec columns[2] = {{"a"}, {"b"}};
        for (int i = 0; i < 2; ++i) {
            const HostVarDesc d = testsupport::describe(columns[i]);
            EXPECT_EQ(host::host_ds_def_add(writer, &d, 0, &buffer[i], 8, 0, 0), 0);
        }
        EXPECT_EQ(host::host_ds_def_end(writer), 0);
        return writer;
    }
    // Writes `rows` rows (j, j + 0.5 and a missing value every third row)
    // into the data set `name`.
    static void write_source(const char* name, int32_t rows) {
        HostDataSet* out = kernel::dataset::open_name(name, kernel::dataset::Mode::Output);
        ASSERT_NE(out, nullptr);
        double buffer[2] = {0, 0};
        void* writer = define_output(out, buffer);
        void* f = new_file();
        for (int32_t j = 0; j < rows; ++j) {
            const double row[2] = {static_cast<double>(j), j % 3 == 2 ? MissingValue::letter('C') : j + 0.5};
            ASSERT_EQ(zts_utilfile_write(f, 2, row), 0);
        }
        ASSERT_EQ(zts_utilfile_to_ds2(out, writer, f, 2, buffer, nullptr), 0);
        ASSERT_EQ(host::host_ds_close(out, 0), 0);
    }
    // Opens `name` for input with a cursor binding a and b into `buffer`.
    static HostDataSet* open_source(const char* name, double* buffer, void** cursor) {
        HostDataSet* in = kernel::dataset::open_name(name, kernel::dataset::Mode::Input);
        EXPECT_NE(in, nullptr);
        int32_t a = 0, b = 0;
        EXPECT_EQ(host::host_var_find(in, "a", 1, &a, 0), 0);
        EXPECT_EQ(host::host_var_find(in, "b", 1, &b, 0), 0);
        EXPECT_EQ(host::host_ds_read_prepare(in), 0);
        EXPECT_EQ(host::host_ds_cursor_open(in, 2, cursor), 0);
        EXPECT_EQ(host::host_ds_bind_var(*cursor, a, 0, &buffer[0], 8, 8, 0, 0), 0);
        EXPECT_EQ(host::host_ds_bind_var(*cursor, b, 0, &buffer[1], 8, 8, 0, 0), 0);
        EXPECT_EQ(host::host_ds_cursor_ready(*cursor), 0);
        return in;
    }
};

TEST_F(CopyRows, ADataSetThroughAFileAndBackIsTheSameDataSet) {
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast moves" : "services");
        kernel::dataset::set_default_paths(kernel::dataset::Paths{fast, fast, fast});
        // A step's outputs are committed when it ends: the source is
        // written in a step of its own.
        in_step([&] { write_source("src", 7); });
        in_step([&] {
            double in_row[2] = {-1, -1};
            void* cursor = nullptr;
            HostDataSet* in = open_source("src", in_row, &cursor);
            void* f = new_file();
            ASSERT_EQ(zts_utilfile_from_ds(in, cursor, f, 2, in_row, nullptr), 7);

            HostDataSet* out = kernel::dataset::open_name("copy", kernel::dataset::Mode::Output);
            ASSERT_NE(out, nullptr);
            double out_row[2] = {0, 0};
            void* writer = define_output(out, out_row);
            ASSERT_EQ(zts_utilfile_to_ds2(out, writer, f, 2, out_row, nullptr), 0);
            ASSERT_EQ(host::host_ds_close(out, 0), 0);
        });
        kernel::dataset::set_default_paths(kernel::dataset::Paths{});
        const std::string src = read_text("src.csv");
        EXPECT_EQ(src.substr(0, 15), "a,b\n0,0.5\n1,1.5");
        EXPECT_EQ(read_text("copy.csv"), src);
    }
}

TEST_F(CopyRows, CallbacksSkipAndStopAndHearTheirContext) {
    in_step([&] { write_source("src", 6); });
    in_step([&] {
        double row[2] = {-1, -1};
        void* cursor = nullptr;
        // Without a context: row a = 2 skipped, a stop when 4 rows are written.
        HostDataSet* in = open_source("src", row, &cursor);
        void* f = new_file();
        copy::g_seen.clear();
        copy::g_stop_at = 4;
        ASSERT_EQ(zts_utilfile_from_ds(in, cursor, f, 2, row, copy::plain), 4);
        EXPECT_EQ(copy::g_seen, (std::vector<int64_t>{0, 1, 2, 2, 3, 4}));
        double back[2];
        std::vector<double> firsts;
        for (int64_t i = 0; zts_utilfile_read(f, i, 2, back) == 0; ++i) firsts.push_back(back[0]);
        EXPECT_EQ(firsts, (std::vector<double>{0, 1, 3, 4}));

        // Through the caller's part, with a context: a stop at once writes
        // nothing.
        double row2[2];
        void* cursor2 = nullptr;
        HostDataSet* in2 = open_source("src", row2, &cursor2);
        HostDataSetPart part{};
        part.request.handle = in2;
        int64_t asked = 0;
        copy::g_stop_at = 0;
        EXPECT_EQ(zts_utilfile_from_ds2(&part, cursor2, f, &asked, 2, row2, copy::with_context), 0);
        EXPECT_EQ(asked, 1);
        // The rest of the records: all taken, counted from 0 again.
        copy::g_stop_at = -1;
        EXPECT_EQ(zts_utilfile_from_ds2(&part, cursor2, f, &asked, 2, row2, copy::with_context), 5);
        EXPECT_EQ(asked, 6);

        // to_ds2 with a callback: rows numbered from 0 in the file; a stop
        // on the third row.
        copy::g_seen.clear();
        copy::g_stop_at = 2;
        EXPECT_EQ(zts_utilfile_to_ds2(nullptr, nullptr, f, 2, back, copy::plain), 0);
        EXPECT_EQ(copy::g_seen, (std::vector<int64_t>{0, 1, 2}));
    });
}

TEST_F(CopyRows, FileErrorsAndBadArgumentsGiveTheirResults) {
    in_step([&] { write_source("src", 2); });
    in_step([&] {
        double row[2];
        void* cursor = nullptr;
        HostDataSet* in = open_source("src", row, &cursor);
        void* f = new_file();
        EXPECT_EQ(zts_utilfile_from_ds(in, cursor, f, 0, row, nullptr), kUtilFromDsFailed);
        EXPECT_EQ(zts_utilfile_from_ds(in, cursor, nullptr, 2, row, nullptr), kUtilFromDsFailed);
        EXPECT_EQ(zts_utilfile_from_ds(in, cursor, f, 2, nullptr, nullptr), kUtilFromDsFailed);
        EXPECT_EQ(zts_utilfile_from_ds2(nullptr, cursor, f, nullptr, 2, row, nullptr), kUtilFromDsFailed);
        // A handle the kernel does not know: the rewind fails, reported once.
        uint64_t fake[4] = {};
        const int before = count(9001, 8) + count(9001, 7);
        EXPECT_EQ(zts_utilfile_from_ds(in, cursor, fake, 2, row, nullptr), kUtilFromDsFailed);
        EXPECT_EQ(count(9001, 8) + count(9001, 7), before + 1);
        EXPECT_EQ(zts_utilfile_to_ds2(nullptr, nullptr, f, 0, row, nullptr), kUtilToDsFailed);
        // No data set: nothing to read, nothing written.
        EXPECT_EQ(zts_utilfile_from_ds(nullptr, nullptr, f, 2, row, nullptr), 0);
        // The records of the data set were not used by the refusals.
        EXPECT_EQ(zts_utilfile_from_ds(in, cursor, f, 2, row, nullptr), 2);
    });
    // A step tells a status once: the file error of to_ds2 in a step of its own.
    in_step([&] {
        uint64_t fake[4] = {};
        double row[2];
        const int before = count(9001, 8) + count(9001, 7);
        EXPECT_EQ(zts_utilfile_to_ds2(nullptr, nullptr, fake, 2, row, nullptr), kUtilToDsFailed);
        EXPECT_EQ(count(9001, 8) + count(9001, 7), before + 1);
    });
}

}  // namespace
}  // namespace qor
