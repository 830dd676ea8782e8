// Scratch files of table 48: open with the utility block, write, seek 0 and
// -2, read to the end, positions, and deletion when the step ends.
#include "tests/kernel/dataset_fixture.h"

namespace qor::kernel::testing {
namespace {

// Builds the open block every test here uses: both blank fields padded with spaces, an
// eight-character space-padded kind, and the scratch mode.
HostFileOpenBlock utility_block() {
    HostFileOpenBlock b{};
    std::memset(b.blanks8, ' ', 8);
    std::memset(b.blanks32, ' ', 32);
    std::memcpy(b.kind, "UTILITY ", 8);
    b.mode = kFileOpenScratch;
    return b;
}

// A read status counts as end of file only when its bits under the mask equal the compared value
// exactly, so other failures do not pass for end of file.
bool end_of_file(int32_t st) { return (static_cast<uint32_t>(st) & 0x803FFFFFu) == 0x801u; }

TEST_F(DataSetTest, ScratchFilesKeepRowsOfDoubles) {
    HostFileOpenBlock b = utility_block();
    void* f = nullptr;
    ASSERT_GE(host::host_file_open(&f, &b), 0);
    ASSERT_NE(f, nullptr);
    const double rows[3][2] = {{1, 2}, {3, 4}, {5, 6}};
    // Three rows of two doubles at 16 bytes each leave the position at 3 * 16 = 48.
    for (const auto& r : rows) ASSERT_EQ(host::host_file_write(f, r, 16), 0);
    int64_t pos = -1;
    EXPECT_EQ(host::host_file_getpos(f, &pos), 0);
    EXPECT_EQ(pos, 48);
    // Offset 16 skips the first row, so the reads give {3, 4}, then {5, 6}, then end of file at
    // 48.
    ASSERT_EQ(host::host_file_seek(f, 16), 0);
    double r[2];
    ASSERT_EQ(host::host_file_read(f, r, 16), 0);
    EXPECT_EQ(r[0], 3);
    ASSERT_EQ(host::host_file_read(f, r, 16), 0);
    EXPECT_EQ(r[1], 6);
    EXPECT_TRUE(end_of_file(host::host_file_read(f, r, 16)));
    // A zero-length read at the end still returns 0.
    EXPECT_EQ(host::host_file_read(f, r, 0), 0);
}

TEST_F(DataSetTest, SeekMinusTwoStartsTheFileAnewOnTheNextWrite) {
    HostFileOpenBlock b = utility_block();
    void* f = nullptr;
    ASSERT_GE(host::host_file_open(&f, &b), 0);
    const double big[4] = {1, 2, 3, 4};
    ASSERT_EQ(host::host_file_write(f, big, 32), 0);
    // Rewind for reading: the contents stay.
    ASSERT_EQ(host::host_file_seek(f, 0), 0);
    double r[4];
    ASSERT_EQ(host::host_file_read(f, r, 32), 0);
    // Rewind for rewriting: a shorter second write leaves no stale tail.
    ASSERT_EQ(host::host_file_seek(f, 0), 0);
    // After this restart, the 8-byte write leaves a file of 8 bytes, so the second read below hits
    // end of file instead of the stale value 2.
    ASSERT_EQ(host::host_file_seek(f, -2), 0);
    const double small[1] = {9};
    ASSERT_EQ(host::host_file_write(f, small, 8), 0);
    ASSERT_EQ(host::host_file_seek(f, 0), 0);
    ASSERT_EQ(host::host_file_read(f, r, 8), 0);
    EXPECT_EQ(r[0], 9);
    EXPECT_TRUE(end_of_file(host::host_file_read(f, r, 8)));
    // Only -2 is accepted among negative offsets.
    EXPECT_LT(host::host_file_seek(f, -5), 0);
}

TEST_F(DataSetTest, SixtyFourBitPositionsReachBeyondTwoGigabytes) {
    HostFileOpenBlock b = utility_block();
    void* f = nullptr;
    ASSERT_GE(host::host_file_open(&f, &b), 0);
    // A row far out leaves a hole (read back as zeros) before it.
    const int64_t far = int64_t{3} << 30;
    const double v = 42.5;
    ASSERT_EQ(host::host_file_seek64(f, far), 0);
    ASSERT_EQ(host::host_file_write(f, &v, 8), 0);
    int64_t pos = -1;
    EXPECT_EQ(host::host_file_getpos(f, &pos), 0);
    EXPECT_EQ(pos, far + 8);
    double r = -1;
    ASSERT_EQ(host::host_file_seek64(f, far), 0);
    ASSERT_EQ(host::host_file_read(f, &r, 8), 0);
    EXPECT_EQ(r, 42.5);
    // Eight bytes before the row lie inside the hole.
    ASSERT_EQ(host::host_file_seek64(f, far - 8), 0);
    ASSERT_EQ(host::host_file_read(f, &r, 8), 0);
    EXPECT_EQ(r, 0.0);
    // -2 restarts the file as the 32-bit seek does; other negatives are refused.
    ASSERT_EQ(host::host_file_seek64(f, 0), 0);
    ASSERT_EQ(host::host_file_seek64(f, -2), 0);
    ASSERT_EQ(host::host_file_write(f, &v, 8), 0);
    ASSERT_EQ(host::host_file_seek64(f, 8), 0);
    EXPECT_TRUE(end_of_file(host::host_file_read(f, &r, 8)));
    EXPECT_LT(host::host_file_seek64(f, -3), 0);
    // A null handle is refused rather than dereferenced.
    EXPECT_LT(host::host_file_seek64(nullptr, 0), 0);
}

TEST_F(DataSetTest, ScratchFilesLeaveNothingBehind) {
    // The old TMPDIR is saved so the directory change lasts only for the open.
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("TMPDIR", dir_.c_str(), 1);
    HostFileOpenBlock b = utility_block();
    void* f = nullptr;
    const int32_t st = host::host_file_open(&f, &b);
    // The environment is restored before the status is checked, so a failed open cannot leave
    // TMPDIR pointing at the test's folder.
    if (old != nullptr) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
    ASSERT_GE(st, 0);
    ASSERT_EQ(host::host_file_write(f, &b, 8), 0);
    // Nothing shows up in the test's folder while the file is still open and written.
    EXPECT_TRUE(files().empty());
    EXPECT_LT(host::host_file_read(nullptr, &b, 8), 0);
}

}  // namespace
}  // namespace qor::kernel::testing
