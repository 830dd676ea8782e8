// The system interface on this system: atomic replacement, exclusive
// creation, UTF-8 file names, scratch files, numbers in the C locale and
// module loading, each checked through the file system itself.
#include "kernel/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace qor::kernel::platform {
namespace {

namespace fs = std::filesystem;

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        dir_ = fs::temp_directory_path() / ("qor-platform-" + std::to_string(process_id()) + "-" + std::to_string(++counter));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(dir_)) v.push_back(e.path().filename().string());
        return v;
    }

    fs::path dir_;
};

TEST_F(PlatformTest, ReplaceFilePutsTheNewFileInPlaceOfTheOld) {
    write("data.csv", "old\n");
    write(".data.csv.tmp", "new\n");
    ASSERT_TRUE(replace_file(path(".data.csv.tmp"), path("data.csv")));
    EXPECT_EQ(read("data.csv"), "new\n");
    EXPECT_EQ(names(), std::vector<std::string>{"data.csv"});
    // A missing source is a failure and leaves the target alone.
    EXPECT_FALSE(replace_file(path("gone.tmp"), path("data.csv")));
    EXPECT_EQ(read("data.csv"), "new\n");
}

// A folder is one folder whatever name reaches it: through a link, a
// second relative or absolute name; two folders are two.
TEST_F(PlatformTest, AFolderHasOneIdentityWhateverItsName) {
    fs::create_directories(dir_ / "lib" / "sub");
    fs::create_directories(dir_ / "other");
    fs::create_directory_symlink(dir_ / "lib", dir_ / "link");
    FileIdentity lib, link, dotted, other;
    ASSERT_TRUE(file_identity(path("lib"), lib));
    ASSERT_TRUE(file_identity(path("link"), link));
    ASSERT_TRUE(file_identity(path("lib/sub/.."), dotted));
    ASSERT_TRUE(file_identity(path("other"), other));
    EXPECT_EQ(lib, link);
    EXPECT_EQ(lib, dotted);
    EXPECT_NE(lib, other);
    FileIdentity none;
    EXPECT_FALSE(file_identity(path("gone"), none));
}

// A folder whose names changed is put on disk; a folder that is not there
// cannot be, and says so; a failure injected there is the operation's.
bool fail_folder_syncs(const char* operation, const std::string&) { return std::string(operation) == "syncdir"; }

TEST_F(PlatformTest, AFolderIsPutOnDiskOrSaysWhy) {
    write(".data.csv.tmp", "new\n");
    ASSERT_TRUE(replace_file(path(".data.csv.tmp"), path("data.csv")));
    EXPECT_TRUE(sync_folder(dir_.string()));
    errno = 0;
    EXPECT_FALSE(sync_folder(path("gone")));
    EXPECT_EQ(errno, ENOENT);
    set_fault_hook(&fail_folder_syncs);
    errno = 0;
    const bool injected = sync_folder(dir_.string());
    set_fault_hook(nullptr);
    EXPECT_FALSE(injected);
    EXPECT_EQ(errno, EIO);
}

TEST_F(PlatformTest, CreateExclusiveRefusesAnExistingName) {
    write("taken.tmp", "keep");
    errno = 0;
    EXPECT_EQ(create_exclusive(path("taken.tmp")), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read("taken.tmp"), "keep");

    std::FILE* f = create_exclusive(path("fresh.tmp"));
    ASSERT_NE(f, nullptr);
    EXPECT_GE(std::fputs("a\n", f), 0);
    // Syncing early, in the middle of the stream, changes nothing in it.
    EXPECT_EQ(std::fflush(f), 0);
    EXPECT_TRUE(sync_written(file_descriptor(f)));
    EXPECT_GE(std::fputs("b\n", f), 0);
    EXPECT_TRUE(sync_written(file_descriptor(f)));
    EXPECT_TRUE(sync_file(f));
    EXPECT_EQ(std::fclose(f), 0);
    EXPECT_EQ(read("fresh.tmp"), "a\nb\n");
}

// A hold is seen by every other look at the file, this process's own too,
// until it is released; it goes with its file where that is renamed.
TEST_F(PlatformTest, AHeldFileIsSeenHeldUntilItsHoldGoes) {
    EXPECT_EQ(file_held(path("none")), Held::Missing);
    write("a.tmp", "rows\n");
    EXPECT_EQ(file_held(path("a.tmp")), Held::No);
    const int64_t hold = hold_file(path("a.tmp"));
    ASSERT_GE(hold, 0);
    EXPECT_EQ(file_held(path("a.tmp")), Held::Yes);
    EXPECT_EQ(file_held(path("a.tmp")), Held::Yes);  // a look leaves it held
    ASSERT_TRUE(replace_file(path("a.tmp"), path("a.csv")));
    EXPECT_EQ(file_held(path("a.csv")), Held::Yes);
    release_hold(hold);
    EXPECT_EQ(file_held(path("a.csv")), Held::No);
    EXPECT_LT(hold_file(path("none")), 0);
}

TEST_F(PlatformTest, Utf8NamesReachTheDiskUnchanged) {
    const std::string name = "donn\xC3\xA9" "es-\xE6\x97\xA5\xE6\x9C\xAC.csv";  // "données-日本.csv"
    std::FILE* f = open_file(path(name), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite("x,y\n", 1, 4, f), 4u);
    EXPECT_EQ(std::fclose(f), 0);
    // The directory holds exactly these bytes as the name, and the file
    // reads back through a descriptor.
    EXPECT_EQ(names(), std::vector<std::string>{name});
    EXPECT_EQ(utf8_of(path_of(path(name))), path(name));
    // Bytes that are not UTF-8 stay as they are.
    EXPECT_EQ(utf8_of(path_of("x\xFFy")), "x\xFFy");
    const int fd = open_read(path(name));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(file_size(fd), 4);
    char buffer[8] = {};
    EXPECT_EQ(platform::read(fd, buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "x,y\n");
    EXPECT_TRUE(seek(fd, 2));
    EXPECT_EQ(platform::read(fd, buffer, sizeof buffer), 2);
    EXPECT_EQ(buffer[0], 'y');
    close(fd);
    EXPECT_TRUE(remove_file(path(name)));
    EXPECT_TRUE(names().empty());
}

TEST_F(PlatformTest, ScratchFilesLeaveNothingBehindAndKeepTheirOffsets) {
    const int fd = create_scratch(dir_.string());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(write_at(fd, "abcde", 5, 10), 5);
    EXPECT_EQ(write_at(fd, "XY", 2, 0), 2);
    char buffer[16] = {};
    EXPECT_EQ(read_at(fd, buffer, 5, 10), 5);
    EXPECT_EQ(std::string(buffer, 5), "abcde");
    EXPECT_EQ(read_at(fd, buffer, 2, 0), 2);
    EXPECT_EQ(std::string(buffer, 2), "XY");
    // The gap reads as zero bytes; past the end is the end.
    EXPECT_EQ(read_at(fd, buffer, 3, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), std::string(3, '\0'));
    EXPECT_EQ(read_at(fd, buffer, 4, 15), 0);
    ASSERT_TRUE(truncate(fd, 12));
    EXPECT_EQ(read_at(fd, buffer, 5, 10), 2);
    close(fd);
    EXPECT_TRUE(names().empty());
}

TEST(Platform, NumbersBeyondTheRangeOfDoublesRoundAsIeeeArithmetic) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        double value;
        bool negative;
    } cases[] = {{"1e400", inf, false}, {"-1e400", -inf, true}, {"1e-400", 0.0, false},
                 {"-1e-400", 0.0, true}, {"2.5", 2.5, false}, {"-0.125e1", -1.25, true}};
    for (const Case& c : cases) {
        const double v = read_double_c(c.text);
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(std::signbit(v), c.negative) << c.text;
    }
}

TEST_F(PlatformTest, ModulesLoadWithTheirExportsOrSayWhy) {
    std::string error;
    EXPECT_EQ(module_load(path(std::string("none") + kModuleSuffix), error), nullptr);
    EXPECT_NE(error.find(path("none")), std::string::npos) << error;

    error.clear();
    void* m = module_load(std::string(QOR_BIN_DIR) + "/qorkalma" + kModuleSuffix, error);
    ASSERT_NE(m, nullptr) << error;
    EXPECT_NE(module_symbol(m, "mcn_main"), nullptr);
    EXPECT_NE(module_symbol(m, "qzvercn1"), nullptr);
    EXPECT_EQ(module_symbol(m, "procmain"), nullptr);
    module_unload(m);
}

// Here every path names a folder as it is written: "//" at the start is "/"
// and "\" is a character of a name, so a Windows share path is a relative
// folder of that odd name. (Windows takes these paths in
// tests/windows/folder_check.cpp.)
TEST(Platform, LibraryFoldersAreTakenFromTheProgramsFolderAsWritten) {
    struct Case {
        const char* written;
        const char* base;
        const char* folder;
    };
    const Case cases[] = {
        {"data", "/p/q", "/p/q/data"},
        {"data/../x/./y/", "/p/q", "/p/q/x/y/"},
        {"../../../x", "/p/q", "/x"},
        {"/abs/lib", "/p/q", "/abs/lib"},
        {"//server/share/lib", "/p/q", "/server/share/lib"},
        {"\\\\server\\share\\lib", "/p/q", "/p/q/\\\\server\\share\\lib"},
        {"\\\\?\\C:\\x", "/p/q", "/p/q/\\\\?\\C:\\x"},
        {"\\\\.\\C:\\x", "", "\\\\.\\C:\\x"},
        {"C:/x", "/p", "/p/C:/x"},
        {"a/./b/..", "", "a/"},
        {"../x", "q", "x"},
    };
    for (const Case& c : cases) {
        std::string folder, why;
        ASSERT_TRUE(folder_of(c.written, folder, why)) << c.written;
        EXPECT_EQ(folder, c.written) << "a folder is its path as written";
        EXPECT_EQ(folder_from(c.base, folder), c.folder) << c.written << " from " << c.base;
    }
}

TEST(Platform, AnAbsolutePathStartsFromTheCurrentFolder) {
    EXPECT_EQ(absolute_path("/x/../y"), "/x/../y");
    EXPECT_EQ(absolute_path("a/b"), (fs::current_path() / "a/b").string());
}

}  // namespace
}  // namespace qor::kernel::platform
