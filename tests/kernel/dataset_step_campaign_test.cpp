// A step over two or three libraries, killed before each file operation of
// its commit. Then, in one campaign, one of its libraries is out of reach
// for a while, removed for good, copied, or the whole project copied or
// moved, and every way by hand a refusal prints is followed; in the other,
// a second user renames, removes, replaces or plants each file of the step
// in each folder he may write. Each read ends with every folder it
// settles on one step (all its outputs old, or all new: the one the step's
// home decided), or is refused with what to do and changes nothing; a
// folder the second user spoiled is said to be so.
//
// The folders are private (no other user may write them), sticky, or
// shared (anyone may rename or remove a file there); the step's home is
// the first private one in the order of their identities, else the first
// sticky one, else the first. A plain run takes a sample of the kill
// points; QOR_STEP_CAMPAIGN=full runs every one (the campaign by hand) and
// prints its counts. Run as the administrator, who gives the folders their
// owners and whose child processes take other users.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>

#include "kernel/platform.h"
#include "tests/kernel/dataset_fixture.h"

namespace qor::kernel::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kWriter = 4701, kNeighbour = 4702;
constexpr int kNoSecondUser = 126;

enum class Kind { Private, Sticky, Shared };

// The folders of a step and the outputs it writes into them: two folders
// (F0 gets x and y, F1 gets x written for the first time) or three (each
// gets x, written before).
struct Layout {
    const char* label;
    std::vector<Kind> kinds;
    bool two() const { return kinds.size() == 2; }
    std::vector<std::string> members(std::size_t folder) const {
        return two() && folder == 0 ? std::vector<std::string>{"x", "y"} : std::vector<std::string>{"x"};
    }
    bool written_before(std::size_t folder) const { return !(two() && folder == 1); }
    // The outputs of the step; `before`, those written before it.
    std::vector<std::string> names(bool before = false) const {
        std::vector<std::string> v;
        for (std::size_t f = 0; f < kinds.size(); ++f)
            for (const std::string& m : members(f))
                if (!before || written_before(f)) v.push_back("f" + std::to_string(f) + "." + m);
        return v;
    }
};

const Layout kLayouts[] = {
    {"private, private", {Kind::Private, Kind::Private}},
    {"private, sticky", {Kind::Private, Kind::Sticky}},
    {"sticky, private", {Kind::Sticky, Kind::Private}},
    {"shared, private", {Kind::Shared, Kind::Private}},
    {"sticky, shared", {Kind::Sticky, Kind::Shared}},
    {"shared, sticky", {Kind::Shared, Kind::Sticky}},
    {"shared, shared", {Kind::Shared, Kind::Shared}},
    {"private, sticky, shared", {Kind::Private, Kind::Sticky, Kind::Shared}},
    {"shared, sticky, private", {Kind::Shared, Kind::Sticky, Kind::Private}},
    {"sticky, shared, sticky", {Kind::Sticky, Kind::Shared, Kind::Sticky}},
    {"shared, shared, shared", {Kind::Shared, Kind::Shared, Kind::Shared}},
};

std::string folder_name(std::size_t f) { return "F" + std::to_string(f); }

// A message as a read gave it.
struct Said {
    char severity = 'N';
    int32_t set = 0, number = 0;
    std::string text;
    std::vector<std::string> values;
};

// A read of each output of one folder, in turn, until one is refused.
struct Read {
    std::size_t folder = 0;
    std::string dir;  // below the test's folder
    bool refused = false;
    std::vector<Said> said;
    // Whether the read was refused because the step's commit could not be
    // settled (not for what the data set holds).
    bool unsettled() const {
        for (const Said& s : said)
            if (s.severity == 'E' && ((s.set == 9021 && s.number == 1) || (s.set == 9030 && s.number == 2))) return true;
        return false;
    }
    std::string error() const {
        for (const Said& s : said)
            if (s.severity == 'E') return s.text;
        return {};
    }
};

// What the files of the step's commit tell of its decision, before
// operation k: not taken (the record was not made), taken (the record is
// whole in the home), or either (the record is being written); unknown
// where the commit makes no record.
enum class Decided { No, Yes, Either, Unknown };
struct Decision {
    int record = 0;      // the operation that makes the record (0: none)
    int made = 0;        // the first operation after the record is whole
    std::string path;    // the record's path
    Decided at(int k) const {
        if (record == 0) return Decided::Unknown;
        if (k <= record) return Decided::No;
        return k > made ? Decided::Yes : Decided::Either;
    }
};

Decision decision_of(const std::vector<std::pair<std::string, std::string>>& operations) {
    Decision d;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const std::string name = fs::path(operations[i].second).filename().string();
        if (d.record == 0 && name.rfind(".qor.step.", 0) == 0) {
            d.record = static_cast<int>(i) + 1;
            d.path = operations[i].second;
            continue;
        }
        if (d.record != 0 && (operations[i].first == "syncdir" || (!operations[i].second.empty() && operations[i].second != d.path))) {
            d.made = static_cast<int>(i) + 1;
            break;
        }
    }
    if (d.record != 0 && d.made == 0) d.made = static_cast<int>(operations.size()) + 1;
    return d;
}

std::string expected_of(Decided d) { return d == Decided::Yes ? "new" : d == Decided::No ? "old" : ""; }

std::vector<std::pair<std::string, std::string>> g_seen;
bool record_operation(const char* operation, const std::string& path) {
    g_seen.emplace_back(operation, path);
    return false;
}

// A way by hand a refusal offers: what to do in which folder, and the state
// it leaves.
struct Way {
    std::string text, leaves;
};

// What a message tells the user to do in a folder: files to rename (from,
// to) and files to remove, in order, from a text such as "rename p to q and
// r to s, remove t, then remove u and v".
struct Instruction {
    std::vector<std::pair<std::string, std::string>> renames, copies;
    std::vector<std::string> removes;
    // write the line "TEXT" to a new file NAME: (NAME, TEXT)
    std::vector<std::pair<std::string, std::string>> writes;
};

Instruction instruction_of(const std::string& text) {
    Instruction in;
    const std::string line = "write the line \"", to_file = "\" to a new file ";
    if (text.rfind(line, 0) == 0) {
        const auto end = text.find(to_file);
        if (end == std::string::npos) return in;
        std::istringstream name(text.substr(end + to_file.size()));
        std::string file;
        name >> file;
        in.writes.emplace_back(file, text.substr(line.size(), end - line.size()));
        return in;
    }
    std::istringstream words(text);
    std::string verb, from;
    bool to = false;
    for (std::string w; words >> w;) {
        while (!w.empty() && (w.back() == ',' || w.back() == '.' || w.back() == ';')) w.pop_back();
        if (w == "rename" || w == "remove" || w == "copy") verb = w, to = false, from.clear();
        else if (w == "then" || w == "and") continue;
        else if (w == "to" && (verb == "rename" || verb == "copy")) to = true;
        else if (verb == "rename" && to) in.renames.emplace_back(from, w), to = false;
        else if (verb == "copy" && to) in.copies.emplace_back(from, w), to = false, verb = "copied";
        else if (verb == "rename" || verb == "copy") from = w;
        else if (verb == "remove") in.removes.push_back(w);
    }
    return in;
}

bool follow(const fs::path& folder, const Instruction& in, std::string& why) {
    for (const auto& [from, to] : in.copies) {
        std::error_code ec;
        fs::copy_file(folder / from, folder / to, ec);
        if (ec) {
            why = "copy " + (folder / from).string() + ": " + ec.message();
            return false;
        }
    }
    for (const auto& [name, text] : in.writes) {
        std::ofstream out(folder / name);
        out << text << "\n";
        if (!out) {
            why = "write " + (folder / name).string();
            return false;
        }
    }
    if (in.renames.empty() && in.removes.empty() && in.copies.empty() && in.writes.empty()) {
        why = "nothing to do";
        return false;
    }
    for (const auto& [from, to] : in.renames) {
        const fs::path a = fs::path(from).is_absolute() ? fs::path(from) : folder / from;
        const fs::path b = fs::path(to).is_absolute() ? fs::path(to) : folder / to;
        std::error_code ec;
        fs::rename(a, b, ec);
        if (ec) {
            why = "rename " + a.string() + ": " + ec.message();
            return false;
        }
    }
    for (const std::string& name : in.removes) {
        const fs::path a = fs::path(name).is_absolute() ? fs::path(name) : folder / name;
        std::error_code ec;
        if (!fs::remove(a, ec)) {
            why = "no " + a.string() + " to remove";
            return false;
        }
    }
    return true;
}

// The ways by hand a refused read offers, each with the state it leaves.
std::vector<Way> ways_of(const Read& r) {
    std::vector<Way> ways;
    for (const Said& s : r.said) {
        if (s.severity != 'E') continue;
        if (s.set == 9030 && s.number == 2 && s.values.size() >= 5) {
            ways.push_back({s.values[3], "new"});
            ways.push_back({s.values[4], "old"});
        }
        // "... to keep the step's new data sets (x.csv new in DIR, ...), copy
        // C to R in DIR as its owner: ...; to keep the previous ones (x.csv
        // old in DIR, ...), write the line "previous ID" to a new file R in
        // DIR as its owner: ...".
        const std::string keep_new = "to keep the step's new data sets", keep_old = "; to keep the previous ones (";
        if (const auto at = s.text.find(keep_new); at != std::string::npos) {
            std::string rest = s.text.substr(at);
            for (const char* tail : {" (the step also wrote", "; the step also wrote"})
                if (const auto also = rest.find(tail); also != std::string::npos) rest = rest.substr(0, also);
            if (rest.ends_with(".")) rest.pop_back();
            const auto old_at = rest.find(keep_old);
            const auto after_list = [](const std::string& t) {
                const auto close = t.find("), ");
                std::string way = close == std::string::npos ? std::string() : t.substr(close + 3);
                // What follows the deed explains it.
                if (const auto colon = way.find(": "); colon != std::string::npos) way = way.substr(0, colon);
                return way;
            };
            ways.push_back({after_list(rest.substr(0, old_at)), "new"});
            if (old_at != std::string::npos) ways.push_back({after_list(rest.substr(old_at)), "old"});
            continue;
        }
        if (s.set == 9021 && s.number == 1 && s.values.size() >= 3) {
            const std::string& remedy = s.values[2];
            const auto hand = remedy.find("by hand: ");
            if (hand == std::string::npos) continue;
            std::string rest = remedy.substr(hand + 9);
            if (rest.ends_with(".")) rest.pop_back();
            const std::string keep = "to keep the step's new data sets, ";
            const std::string back_first = "to go back to the previous data sets, ", back_then = "; to go back to the previous ones, ";
            if (rest.rfind(back_first, 0) == 0) {
                ways.push_back({rest.substr(back_first.size()), "old"});
                continue;
            }
            if (rest.rfind(keep, 0) != 0) continue;
            rest = rest.substr(keep.size());
            const auto then_back = rest.find(back_then);
            ways.push_back({rest.substr(0, then_back), "new"});
            if (then_back != std::string::npos) ways.push_back({rest.substr(then_back + back_then.size()), "old"});
        }
    }
    return ways;
}

struct Counts {
    int64_t runs = 0, reads = 0, refusals = 0, ways = 0, spoiled = 0, said_spoiled = 0, away_then_back_differs = 0, writes = 0,
            private_refused = 0, written_not_in_place = 0;
    std::map<std::string, int64_t> refusals_by;
    void print(const std::string& what) const {
        std::printf("%s: %lld runs, %lld reads, %lld refusals, %lld ways by hand followed, %lld shared folders spoiled (%lld said so)\n",
                    what.c_str(), static_cast<long long>(runs), static_cast<long long>(reads), static_cast<long long>(refusals),
                    static_cast<long long>(ways), static_cast<long long>(spoiled), static_cast<long long>(said_spoiled));
        if (writes > 0 || private_refused > 0)
            std::printf("  %lld writes (%lld data sets written with a file of his left at its name); %lld reads of a private folder refused for a folder "
                        "the neighbour spoiled\n",
                        static_cast<long long>(writes), static_cast<long long>(written_not_in_place), static_cast<long long>(private_refused));
        if (away_then_back_differs > 0)
            std::printf("  a way taken while the home was away, the home back on the other step: %lld\n",
                        static_cast<long long>(away_then_back_differs));
        for (const auto& [k, n] : refusals_by) std::printf("  refused: %s x%lld\n", k.c_str(), static_cast<long long>(n));
    }
};

std::string changes(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after);

class StepCampaign : public OutputVersionsTest {
protected:
    void SetUp() override {
        // The campaigns' folders in memory where the system has such a
        // folder: a kill is no power loss, and the many steps' syncs would
        // take most of the time.
        if (const char* t = std::getenv("TMPDIR")) saved_tmpdir_ = t;
        if (fs::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
        OutputVersionsTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "the folders' owners and rights are set by the administrator";
        ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
        const char* e = std::getenv("QOR_STEP_CAMPAIGN");
        full_ = e != nullptr && std::string(e) == "full";
        // QOR_STEP_CAMPAIGN_PART=I/N: only the layouts I, I+N, ... (to run
        // the campaign in N processes).
        if (const char* part = std::getenv("QOR_STEP_CAMPAIGN_PART")) {
            const std::string t = part;
            part_ = std::stoi(t.substr(0, t.find('/')));
            parts_ = std::stoi(t.substr(t.find('/') + 1));
        }
        // The old and the new pair of an output, written elsewhere.
        fs::create_directories(dir_ / "ref");
        session_->libraries["REF"] = path("ref");
        ASSERT_EQ(write_version({"ref.r"}, 1, kRows), 0);
        old_pair_ = pair("ref/r");
        ASSERT_EQ(write_version({"ref.r"}, 2, kRows), 0);
        new_pair_ = pair("ref/r");
    }

    // Fresh folders for the layout under `project`, owned as their kinds
    // say (a private one by `writer`), the libraries F0... naming them.
    void make_folders(const Layout& layout, uid_t writer, const std::string& project = "p") {
        fs::remove_all(dir_ / project);
        fs::create_directories(dir_ / project);
        ASSERT_EQ(::chmod(path(project).c_str(), 0755), 0);
        for (std::size_t f = 0; f < layout.kinds.size(); ++f) {
            const std::string folder = project + "/" + folder_name(f);
            fs::create_directories(dir_ / folder);
            const Kind k = layout.kinds[f];
            ASSERT_EQ(::chown(path(folder).c_str(), k == Kind::Private ? writer : 0, k == Kind::Private ? writer : 0), 0);
            ASSERT_EQ(::chmod(path(folder).c_str(), k == Kind::Private ? 0755 : k == Kind::Sticky ? 01777 : 0777), 0);
            session_->libraries["F" + std::to_string(f)] = path(folder);
        }
    }
    // The home of the step: the first private folder in the order of
    // identities, else the first sticky one, else the first.
    std::size_t home_of(const Layout& layout, const std::string& project = "p") const {
        std::vector<std::pair<std::pair<uint64_t, uint64_t>, std::size_t>> order;
        for (std::size_t f = 0; f < layout.kinds.size(); ++f) {
            struct stat st {};
            EXPECT_EQ(::stat(path(project + "/" + folder_name(f)).c_str(), &st), 0);
            order.push_back({{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}, f});
        }
        std::sort(order.begin(), order.end());
        for (const Kind wanted : {Kind::Private, Kind::Sticky})
            for (const auto& [id, f] : order)
                if (layout.kinds[f] == wanted) return f;
        return order.front().second;
    }

    // The state of a folder's outputs: "old", "new", or what is wrong.
    std::string state(const Layout& layout, std::size_t folder, const std::string& dir) const {
        std::string all;
        for (const std::string& m : layout.members(folder)) {
            const std::string p = pair(dir + "/" + m);
            const std::string none = "(no csv)|(no sidecar)", old = layout.written_before(folder) ? old_pair_ : none;
            const auto halves = [](const std::string& t) { return std::make_pair(t.substr(0, t.find('|')), t.substr(t.find('|') + 1)); };
            // A pair of one step's CSV beside the other's sidecar is torn,
            // and so is half of the new pair where there was none; one
            // holding neither step's data is "other".
            const auto [csv, sidecar] = halves(p);
            const bool torn = p == halves(old_pair_).first + "|" + halves(new_pair_).second || p == halves(new_pair_).first + "|" + halves(old_pair_).second ||
                              (!layout.written_before(folder) &&
                               ((csv == "(no csv)" && sidecar == halves(new_pair_).second) || (csv == halves(new_pair_).first && sidecar == "(no sidecar)")));
            const std::string s = p == new_pair_ ? "new" : p == old ? "old" : p == none ? m + " gone" : torn ? "torn " + m : "other " + m;
            all = all.empty() || all == s ? s : "mixed";
        }
        return all;
    }
    // Every file below the project folders, with its contents and owner.
    std::map<std::string, std::string> snapshot(const std::vector<std::string>& dirs) const {
        std::map<std::string, std::string> s;
        for (const std::string& d : dirs) {
            if (!fs::exists(dir_ / d)) continue;
            for (const auto& e : fs::directory_iterator(dir_ / d)) {
                const std::string name = e.path().filename().string();
                if (name == ".qor.lock") continue;
                struct stat st {};
                ::lstat(e.path().c_str(), &st);
                s[d + "/" + name] = std::to_string(st.st_uid) + " " + std::to_string(st.st_ino) + " " +
                                    (fs::is_regular_file(e.symlink_status()) ? read_file(d + "/" + name) : "(not a file)");
            }
        }
        return s;
    }

    // Reads each output of `dir` (folder `folder` of the step, or a copy of
    // it) until one is refused, in this process.
    Read read_here(const Layout& layout, std::size_t folder, const std::string& dir) {
        Read r;
        r.folder = folder;
        r.dir = dir;
        session_->libraries["R"] = path(dir);
        for (const std::string& member : layout.members(folder)) {
            session_->log().clear();
            const bool opened = opens("r." + member);
            bool other_error = false;
            for (const auto& m : session_->log().messages()) {
                if (m.severity != 'E' && m.severity != 'W') continue;
                Said s{m.severity, m.set, m.number, m.text, {}};
                for (const auto& v : m.values) s.values.push_back(v.s);
                r.said.push_back(s);
                if (m.severity == 'E' && !(m.set == 9002 && m.number == 3)) other_error = true;
            }
            // An output written for the first time by a step that went back
            // is not there: a read that says only that has read what is.
            const bool absent = !opened && !layout.written_before(folder) && !other_error;
            if (!opened && !absent) {
                r.refused = true;
                break;
            }
        }
        return r;
    }

    void TearDown() override {
        OutputVersionsTest::TearDown();
        if (saved_tmpdir_.empty()) ::unsetenv("TMPDIR");
        else ::setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
    }

    // Reads every folder of `dirs` twice (in this process): a read that
    // ends 0 finds its folder whole, and where the folders still hold two
    // steps after the first round, every read of the second is refused.
    template <typename C>
    void never_read_mixed(const Layout& layout, const std::vector<std::pair<std::string, std::size_t>>& dirs, const std::string& where,
                          C& counts) {
        const auto whole = [](const std::string& t) { return t == "old" || t == "new" || t.rfind("other ", 0) == 0 || t.ends_with(" gone"); };
        std::set<std::string> steps;
        for (int round = 0; round < 2; ++round) {
            if (round == 1) {
                steps.clear();
                for (const auto& [dir, f] : dirs) {
                    const std::string t = state(layout, f, dir);
                    steps.insert(t == "old" || t == "new" ? t : "mixed");
                }
            }
            for (const auto& [dir, f] : dirs) {
                const Read r = read_here(layout, f, dir);
                ++counts.reads;
                if (r.refused) continue;
                const std::string t = state(layout, f, dir);
                EXPECT_TRUE(whole(t)) << where << ": " << dir << " read though it is " << t;
                if (round == 1) { EXPECT_TRUE(steps.size() == 1) << where << ": " << dir << " read though the step's folders hold " << t << " and another"; }
            }
        }
        // Then each folder written again: a write that ends 0 leaves its
        // data sets whole, one refused leaves the folder as it was.
        for (const auto& [dir, f] : dirs) {
            if (!fs::exists(dir_ / dir)) continue;
            session_->libraries["R"] = path(dir);
            std::vector<std::string> own;
            for (const std::string& m : layout.members(f)) own.push_back("r." + m);
            const auto before = snapshot({dir});
            const int32_t rc = write_version(own, 1, kRows);
            ++counts.writes;
            if (rc == 0) {
                for (const std::string& m : layout.members(f)) EXPECT_EQ(pair(dir + "/" + m), old_pair_) << where << ": " << dir << " written, yet not whole";
            } else {
                EXPECT_EQ(changes(before, snapshot({dir})), "") << where << ": " << dir << " was refused a write, yet changed";
            }
        }
    }

    static constexpr int kRows = 5;
    std::string saved_tmpdir_;
    std::string old_pair_, new_pair_;
    bool full_ = false;
    int32_t part_ = 0, parts_ = 1;
    bool mine(int32_t layout_number) const { return (layout_number - 1) % parts_ == part_; }
};

// What changed between two snapshots: the files gone, come or changed.
std::string changes(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
    std::string t;
    for (const auto& [name, text] : before)
        if (!after.count(name)) t += " -" + name;
        else if (after.at(name) != text) t += " ~" + name;
    for (const auto& [name, text] : after)
        if (!before.count(name)) t += " +" + name;
    return t;
}

// ---- The mishaps ----

enum class Then { Left, HomeAway, OtherAway, HomeRemoved, OtherRemoved, HomeCopied, OtherCopied, AllCopied, AllMoved, Restored };
const std::pair<Then, const char*> kThens[] = {
    {Then::Left, "left alone"},
    {Then::HomeAway, "the home out of reach"},
    {Then::OtherAway, "another folder out of reach"},
    {Then::HomeRemoved, "the home removed"},
    {Then::OtherRemoved, "another folder removed"},
    {Then::HomeCopied, "the home copied"},
    {Then::OtherCopied, "another folder copied"},
    {Then::AllCopied, "the project copied"},
    {Then::AllMoved, "the project moved"},
    {Then::Restored, "the project restored from a copy at its place"},
};

TEST_F(StepCampaign, AKilledStepThenAnyMishapEndsOnOneStepOrARefusalThatChangesNothing) {
    Counts counts;
    int32_t layout_number = 0;
    for (const Layout& layout : kLayouts) {
        ++layout_number;
        if (!mine(layout_number)) continue;
        const std::vector<std::string> names = layout.names();
        const std::size_t n = layout.kinds.size();
        make_folders(layout, 0);
        ASSERT_EQ(write_version(layout.names(true), 1, kRows), 0) << layout.label;
        g_seen.clear();
        platform::set_fault_hook(&record_operation);
        ASSERT_EQ(write_version(names, 2, kRows), 0) << layout.label;
        platform::set_fault_hook(nullptr);
        const std::vector<std::pair<std::string, std::string>> operations = g_seen;
        const Decision decision = decision_of(operations);
        for (int k = 1; k <= static_cast<int>(operations.size()); ++k) {
            for (const auto& [then, what] : kThens) {
                // A sample in a plain run: each layout meets every mishap at
                // kill points spread over the commit.
                if (!full_ && (k + static_cast<int>(then) * 3 + layout_number) % 11 != 0) continue;
                const std::string where = std::string(layout.label) + ", " + what + ", killed before operation " + std::to_string(k) + " (" +
                                          operations[static_cast<std::size_t>(k - 1)].first + " " +
                                          fs::path(operations[static_cast<std::size_t>(k - 1)].second).filename().string() + ")";
                const auto end_at = [&] {
                    make_folders(layout, 0);
                    return write_version(layout.names(true), 1, kRows) == 0 && write_version_ended_at(names, k, kRows);
                };
                ASSERT_TRUE(end_at()) << where;
                ++counts.runs;
                const std::size_t home = home_of(layout);
                const std::size_t other = home == 0 ? 1 : 0;
                const std::string expected = expected_of(decision.at(k));
                // The folders read (below the test's folder), each with the
                // step's folder it is or is a copy of; a folder away, brought
                // back after.
                std::vector<std::pair<std::string, std::size_t>> reads;
                std::string away_from, away_to;
                bool refusal_allowed = false;
                const auto all_in = [&](const std::string& project) {
                    std::vector<std::pair<std::string, std::size_t>> v;
                    for (std::size_t f = 0; f < n; ++f) v.emplace_back(project + "/" + folder_name(f), f);
                    return v;
                };
                switch (then) {
                    case Then::Left: reads = all_in("p"); break;
                    case Then::HomeAway:
                    case Then::OtherAway: {
                        const std::size_t gone = then == Then::HomeAway ? home : other;
                        away_from = "p/" + folder_name(gone);
                        away_to = "away";
                        fs::rename(dir_ / away_from, dir_ / away_to);
                        for (const auto& r : all_in("p"))
                            if (r.second != gone) reads.push_back(r);
                        refusal_allowed = then == Then::HomeAway;
                        break;
                    }
                    case Then::HomeRemoved:
                    case Then::OtherRemoved: {
                        const std::size_t gone = then == Then::HomeRemoved ? home : other;
                        fs::remove_all(dir_ / "p" / folder_name(gone));
                        for (const auto& r : all_in("p"))
                            if (r.second != gone) reads.push_back(r);
                        refusal_allowed = then == Then::HomeRemoved;
                        break;
                    }
                    case Then::HomeCopied:
                    case Then::OtherCopied: {
                        const std::size_t copied = then == Then::HomeCopied ? home : other;
                        fs::remove_all(dir_ / "q");
                        fs::create_directories(dir_ / "q");
                        fs::copy(dir_ / "p" / folder_name(copied), dir_ / "q" / folder_name(copied), fs::copy_options::recursive);
                        reads.emplace_back("q/" + folder_name(copied), copied);
                        for (const auto& r : all_in("p")) reads.push_back(r);
                        break;
                    }
                    case Then::AllCopied:
                        fs::remove_all(dir_ / "q");
                        fs::copy(dir_ / "p", dir_ / "q", fs::copy_options::recursive);
                        reads = all_in("q");
                        for (const auto& r : all_in("p")) reads.push_back(r);
                        break;
                    case Then::AllMoved:
                        fs::remove_all(dir_ / "q");
                        fs::rename(dir_ / "p", dir_ / "q");
                        reads = all_in("q");
                        break;
                    case Then::Restored:
                        // (As cp -a: the folders' owners and rights kept.)
                        fs::remove_all(dir_ / "q");
                        ASSERT_EQ(std::system(("cp -a " + path("p") + " " + path("q")).c_str()), 0);
                        fs::remove_all(dir_ / "p");
                        fs::rename(dir_ / "q", dir_ / "p");
                        reads = all_in("p");
                        break;
                }
                std::vector<std::string> every_dir = {"p/F0", "p/F1", "p/F2", "q/F0", "q/F1", "q/F2", "away"};
                std::map<std::string, std::string> settled;  // folder: state
                std::vector<std::pair<Read, std::map<std::string, std::string>>> refused;  // with the files before
                for (const auto& [dir, f] : reads) {
                    const auto before = snapshot(every_dir);
                    const Read r = read_here(layout, f, dir);
                    ++counts.reads;
                    if (!r.refused) {
                        const std::string s = state(layout, f, dir);
                        EXPECT_TRUE(s == "old" || s == "new") << where << ": " << dir << " is " << s;
                        if (!expected.empty()) { EXPECT_EQ(s, expected) << where << ": " << dir << " is not as the home decided"; }
                        settled[dir] = s;
                        continue;
                    }
                    ++counts.refusals;
                    ++counts.refusals_by[std::string(what)];
                    EXPECT_TRUE(refusal_allowed) << where << ": " << dir << " was refused: " << r.error();
                    EXPECT_EQ(changes(before, snapshot(every_dir)), "") << where << ": " << dir << " was refused, yet files changed: " << r.error();
                    refused.emplace_back(r, before);
                }
                // Every folder settled is on one step.
                for (const auto& [dir, s] : settled) EXPECT_EQ(s, settled.begin()->second) << where << ": " << dir << " and " << settled.begin()->first;
                // With every folder there, no read ends 0 while they hold two
                // steps.
                if (away_to.empty() && then != Then::HomeRemoved && then != Then::OtherRemoved) never_read_mixed(layout, reads, where, counts);
                // Each way by hand, followed on the folder refused, the step
                // ended again before each: every folder reached then follows
                // it, and the library away too once it is back.
                bool as_refused = true;  // the folders still as the run left them
                for (const auto& [r, before] : refused) {
                    const std::vector<Way> ways = ways_of(r);
                    EXPECT_TRUE(!ways.empty() || r.error().find("bring") != std::string::npos)
                        << where << ": the refusal names no way and no library to bring back: " << r.error();
                    for (std::size_t w = 0; w < ways.size(); ++w) {
                        ++counts.ways;
                        Way way = ways[w];
                        if (!as_refused) {
                            // The same run again, up to the refusal.
                            if (!away_to.empty() && fs::exists(dir_ / away_to)) fs::rename(dir_ / away_to, dir_ / away_from);
                            ASSERT_TRUE(end_at()) << where;
                            ASSERT_EQ(home_of(layout), home) << where << ": the folders' order changed";
                            if (then == Then::HomeAway) fs::rename(dir_ / away_from, dir_ / away_to);
                            if (then == Then::HomeRemoved) fs::remove_all(dir_ / "p" / folder_name(home));
                            const Read again = read_here(layout, r.folder, r.dir);
                            ASSERT_TRUE(again.refused) << where << ": refused once, not again";
                            // (The step's temporary files have new names.)
                            const std::vector<Way> now = ways_of(again);
                            ASSERT_EQ(now.size(), ways.size()) << where << ": " << again.error();
                            way = now[w];
                        }
                        as_refused = false;
                        std::string why;
                        EXPECT_TRUE(follow(dir_ / r.dir, instruction_of(way.text), why)) << where << ": " << way.text << ": " << why;
                        for (const auto& [dir, f] : reads) {
                            if (!fs::exists(dir_ / dir)) continue;
                            const Read after = read_here(layout, f, dir);
                            EXPECT_FALSE(after.refused) << where << ", " << way.text << ": " << dir << " refused: " << after.error();
                            EXPECT_EQ(state(layout, f, dir), way.leaves) << where << ", after " << way.text << ": " << dir;
                        }
                        if (!away_to.empty() && fs::exists(dir_ / away_to)) {
                            fs::rename(dir_ / away_to, dir_ / away_from);
                            const std::size_t f = then == Then::HomeAway ? home : other;
                            const Read back = read_here(layout, f, away_from);
                            // The ways are offered for a home gone for good: one
                            // taken while the home was only away may leave the
                            // home, when it comes back, on the other step (it
                            // may have put its outputs in place). Counted and
                            // printed; but then no read ends 0 while the
                            // folders hold two steps that no later run makes
                            // one (two rounds of reads of every folder).
                            const std::string s = state(layout, f, away_from);
                            if (back.refused || s != way.leaves) {
                                ++counts.away_then_back_differs;
                                if (full_)
                                    std::printf("  home back differs: %s, %s: %s\n", where.c_str(), way.leaves.c_str(),
                                                back.refused ? back.error().c_str() : s.c_str());
                            }
                            EXPECT_TRUE(back.refused || s == "old" || s == "new") << where << ", " << way.text << ", the home back: read as " << s;
                            never_read_mixed(layout, all_in("p"), where + ", " + way.text + ", the home back", counts);
                        }
                    }
                }
                // The library away comes back: every folder settles alike.
                if (!away_to.empty() && fs::exists(dir_ / away_to)) {
                    fs::rename(dir_ / away_to, dir_ / away_from);
                    std::string first;
                    for (const auto& [dir, f] : all_in("p")) {
                        const Read r = read_here(layout, f, dir);
                        EXPECT_FALSE(r.refused) << where << ", the library back: " << dir << ": " << r.error();
                        const std::string s = state(layout, f, dir);
                        EXPECT_TRUE(s == "old" || s == "new") << where << ", the library back: " << dir << " is " << s;
                        if (!expected.empty()) { EXPECT_EQ(s, expected) << where << ", the library back: " << dir; }
                        if (first.empty()) first = s;
                        EXPECT_EQ(s, first) << where << ", the library back: " << dir;
                    }
                }
                if (HasFailure() && !full_) return;
            }
        }
    }
    counts.print(full_ ? "kill campaign (every kill point)" : "kill campaign (a sample)");
    RecordProperty("runs", static_cast<int>(counts.runs));
    RecordProperty("refusals", static_cast<int>(counts.refusals));
    RecordProperty("ways_followed", static_cast<int>(counts.ways));
}


// ---- A second user's doings ----

// Runs `run` in a child process of the user `uid`; its exit status and what
// it wrote to `out`.
template <typename F>
std::pair<int, std::string> as_user_telling(uid_t uid, F run) {
    int fds[2];
    if (::pipe(fds) != 0) return {-1, {}};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        ::umask(022);
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(kNoSecondUser);
        std::string out;
        // (This process's failures only, not the parent's before the fork.)
        const int before = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        run(out);
        const bool failed = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != before;
        for (std::size_t at = 0; at < out.size();) {
            const ssize_t n = ::write(fds[1], out.data() + at, out.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
        ::_exit(failed ? 1 : 0);
    }
    ::close(fds[1]);
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    const int rc = ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return {rc, got};
}

std::string one_line(std::string s) {
    for (char& c : s)
        if (c == '\n') c = ' ';
    return s;
}

std::string told(const Read& r) {
    std::string t = std::string("R ") + (r.refused ? "1" : "0") + "\n";
    for (const Said& s : r.said) {
        t += "S " + std::string(1, s.severity) + " " + std::to_string(s.set) + " " + std::to_string(s.number) + " " + std::to_string(s.values.size()) + "\n";
        t += one_line(s.text) + "\n";
        for (const std::string& v : s.values) t += one_line(v) + "\n";
    }
    return t;
}

Read read_told(const std::string& t, std::size_t folder, const std::string& dir) {
    Read r;
    r.folder = folder;
    r.dir = dir;
    std::istringstream in(t);
    std::string line;
    if (!std::getline(in, line) || line.size() < 3) {
        r.refused = true;
        r.said.push_back({'E', 0, 0, "(the reader's process told nothing)", {}});
        return r;
    }
    r.refused = line[2] == '1';
    while (std::getline(in, line)) {
        std::istringstream w(line.substr(2));
        Said s;
        std::size_t values = 0;
        w >> s.severity >> s.set >> s.number >> values;
        std::getline(in, s.text);
        for (std::size_t i = 0; i < values; ++i) {
            std::string v;
            std::getline(in, v);
            s.values.push_back(v);
        }
        r.said.push_back(s);
    }
    return r;
}

enum class Doing { Remove, RenameAside, RenameTo, Replace, Plant };

struct Deed {
    Doing doing;
    std::size_t folder;
    std::string name, to;
    std::string text() const {
        const std::string f = folder_name(folder) + "/";
        switch (doing) {
            case Doing::Remove: return "removes " + f + name;
            case Doing::RenameAside: return "renames " + f + name + " to " + to;
            case Doing::RenameTo: return "renames " + f + name + " to " + to;
            case Doing::Replace: return "replaces " + f + name + " by a copy of his own";
            case Doing::Plant: return "plants " + f + name + (to.empty() ? "" : " holding " + to);
        }
        return {};
    }
};

TEST_F(StepCampaign, WhatASecondUserDoesInAFolderHeMayWriteNeverChangesAPrivateOneAndIsSaid) {
    Counts counts;
    int64_t not_possible = 0, sample = 0;
    int32_t layout_number = 0;
    for (const Layout& layout : kLayouts) {
        ++layout_number;
        if (!mine(layout_number)) continue;
        if (std::all_of(layout.kinds.begin(), layout.kinds.end(), [](Kind k) { return k == Kind::Private; })) continue;
        const std::vector<std::string> names = layout.names();
        const std::size_t n = layout.kinds.size();
        // The operations of the step's commit, as the writer makes them.
        make_folders(layout, kWriter);
        const auto [made, listed] = as_user_telling(kWriter, [&](std::string& out) {
            ASSERT_EQ(write_version(layout.names(true), 1, kRows), 0);
            g_seen.clear();
            platform::set_fault_hook(&record_operation);
            ASSERT_EQ(write_version(names, 2, kRows), 0);
            platform::set_fault_hook(nullptr);
            for (const auto& [op, p] : g_seen) out += op + "\t" + p + "\n";
        });
        if (made == kNoSecondUser) GTEST_SKIP() << "no second user can be taken here";
        ASSERT_EQ(made, 0) << layout.label;
        std::vector<std::pair<std::string, std::string>> operations;
        {
            std::istringstream in(listed);
            for (std::string line; std::getline(in, line);) operations.emplace_back(line.substr(0, line.find('\t')), line.substr(line.find('\t') + 1));
        }
        const Decision decision = decision_of(operations);
        // The names of the step's files in each folder, as its operations
        // show them (the data sets' own files too).
        std::vector<std::set<std::string>> step_names(n);
        for (const auto& [op, p] : operations)
            for (std::size_t f = 0; f < n; ++f)
                if (!p.empty() && fs::path(p).parent_path() == dir_ / "p" / folder_name(f)) step_names[f].insert(fs::path(p).filename().string());
        for (int k = 1; k <= static_cast<int>(operations.size()); ++k) {
            const std::string expected = expected_of(decision.at(k));
            const auto end_at = [&] {
                make_folders(layout, kWriter);
                const auto [rc, unused] = as_user_telling(kWriter, [&](std::string&) {
                    ASSERT_EQ(write_version(layout.names(true), 1, kRows), 0);
                    ASSERT_TRUE(write_version_ended_at(names, k, kRows));
                });
                return rc == 0;
            };
            // A sample in a plain run: a few kill points of each layout.
            if (!full_ && (k + layout_number) % 9 != 0) continue;
            // The neighbour's deeds at this kill point: in each folder he may
            // write, each file the step made there removed, renamed aside,
            // renamed to each other name of the step (its data sets' too),
            // replaced; each name of the step that is free planted.
            ASSERT_TRUE(end_at()) << layout.label << ", kill point " << k;
            std::vector<Deed> deeds;
            std::set<std::string> targets;
            for (std::size_t f = 0; f < n; ++f)
                for (const std::string& m : layout.members(f)) targets.insert(m + ".csv"), targets.insert(m + ".schema.json");
            for (std::size_t f = 0; f < n; ++f) {
                if (layout.kinds[f] == Kind::Private) continue;
                std::set<std::string> present;
                for (const auto& e : fs::directory_iterator(dir_ / "p" / folder_name(f)))
                    if (e.path().filename() != ".qor.lock") present.insert(e.path().filename().string());
                for (const std::string& name : present) {
                    if (!step_names[f].count(name) || targets.count(name)) continue;
                    deeds.push_back({Doing::Remove, f, name, {}});
                    deeds.push_back({Doing::RenameAside, f, name, name + ".aside"});
                    deeds.push_back({Doing::Replace, f, name, {}});
                    for (const std::string& to : step_names[f])
                        if (to != name) deeds.push_back({Doing::RenameTo, f, name, to});
                }
                for (const std::string& name : step_names[f])
                    if (!present.count(name)) deeds.push_back({Doing::Plant, f, name, {}});
                // The names by which earlier versions said which way a step
                // went in a folder, holding the step's copy there.
                for (const std::string& m : layout.members(f))
                    for (const char* way : {".forward", ".back"}) deeds.push_back({Doing::Plant, f, "." + m + ".csv.commit" + way, "." + m + ".csv.commit"});
            }
            for (std::size_t d = 0; d < deeds.size(); ++d) {
                const Deed& deed = deeds[d];
                if (!full_ && (++sample + layout_number) % 17 != 0) continue;
                const std::string where = std::string(layout.label) + ", killed before operation " + std::to_string(k) + " (" +
                                          operations[static_cast<std::size_t>(k - 1)].first + " " +
                                          fs::path(operations[static_cast<std::size_t>(k - 1)].second).filename().string() + "), the neighbour " +
                                          deed.text();
                ASSERT_TRUE(end_at()) << where;
                const fs::path folder = dir_ / "p" / folder_name(deed.folder);
                const std::string held = deed.doing == Doing::Plant ? deed.to : deed.name;
                const std::string bytes = !held.empty() && fs::exists(folder / held) ? read_file("p/" + folder_name(deed.folder) + "/" + held) : "";
                const auto [did, unused] = as_user_telling(kNeighbour, [&](std::string&) {
                    std::error_code ec;
                    switch (deed.doing) {
                        case Doing::Remove: fs::remove(folder / deed.name, ec); break;
                        case Doing::RenameAside:
                        case Doing::RenameTo: fs::rename(folder / deed.name, folder / deed.to, ec); break;
                        case Doing::Replace:
                            fs::remove(folder / deed.name, ec);
                            if (!ec) std::ofstream(folder / deed.name, std::ios::binary) << bytes;
                            break;
                        case Doing::Plant: std::ofstream(folder / deed.name, std::ios::binary) << bytes; break;
                    }
                    if (ec) ::_exit(2);
                });
                if (did == 2) {
                    ++not_possible;  // a sticky folder keeps the writer's files his
                    continue;
                }
                ASSERT_EQ(did, 0) << where;
                ++counts.runs;
                // The writer reads every folder, private ones first.
                std::vector<std::size_t> order;
                for (std::size_t f = 0; f < n; ++f)
                    if (layout.kinds[f] == Kind::Private) order.push_back(f);
                for (std::size_t f = 0; f < n; ++f)
                    if (layout.kinds[f] != Kind::Private) order.push_back(f);
                std::vector<std::string> every_dir;
                for (std::size_t f = 0; f < n; ++f) every_dir.push_back("p/" + folder_name(f));
                std::string said_all;
                std::map<std::size_t, std::string> states;
                for (const std::size_t f : order) {
                    const std::string dir = "p/" + folder_name(f);
                    const auto before = snapshot(every_dir);
                    const auto [rc, text] = as_user_telling(kWriter, [&](std::string& out) { out = told(read_here(layout, f, dir)); });
                    const Read r = read_told(text, f, dir);
                    ++counts.reads;
                    for (const Said& s : r.said) said_all += s.text + "\n";
                    const std::string s = state(layout, f, dir);
                    states[f] = s;
                    if (layout.kinds[f] == Kind::Private) {
                        // Refused only for a folder he may write, named: the
                        // step is left two steps there for good.
                        bool names_his = false;
                        for (std::size_t g = 0; g < n; ++g)
                            names_his = names_his || (layout.kinds[g] != Kind::Private && r.error().find(path("p/" + folder_name(g))) != std::string::npos);
                        if (r.refused) ++counts.private_refused;
                        EXPECT_TRUE(!r.refused || names_his) << where << ": the private folder " << dir << " was refused: " << r.error();
                        EXPECT_TRUE(s == "old" || s == "new") << where << ": the private folder " << dir << " is " << s;
                        if (!expected.empty()) { EXPECT_EQ(s, expected) << where << ": the private folder " << dir << " is not as the home decided"; }
                    }
                    if (r.refused) ++counts.refusals;
                    // A refusal that says it changed nothing changed nothing
                    // (one that says the step went forward has put in place
                    // what it could).
                    if (r.unsettled() && r.error().find("no file was changed") != std::string::npos) {
                        EXPECT_EQ(changes(before, snapshot(every_dir)), "") << where << ": " << dir << " was refused, yet files changed: " << r.error();
                    }
                }
                // Private folders agree with each other.
                std::string first_private;
                for (const auto& [f, s] : states)
                    if (layout.kinds[f] == Kind::Private) {
                        if (first_private.empty()) first_private = s;
                        EXPECT_EQ(s, first_private) << where << ": private folders differ";
                    }
                // A shared folder the neighbour spoiled (not whole when read,
                // or, once every folder was read, not whole, not as the home
                // decided, or another step than a private folder's) is said
                // to be so, naming the folder. (A read between the decision
                // and the apply of a folder whose copy he took away reads the
                // old pair, as every folder then holds; a later read of
                // another folder puts the new one in place.)
                for (const auto& [f, read_as] : states) {
                    if (layout.kinds[f] == Kind::Private) continue;
                    const std::string agreed = !expected.empty() ? expected : first_private;
                    const std::string s = state(layout, f, "p/" + folder_name(f));
                    const auto torn = [](const std::string& t) { return t == "mixed" || t.rfind("torn ", 0) == 0; };
                    // (A file that holds neither step's data is his own doing,
                    // as he could without any step.)
                    const bool spoiled = torn(read_as) || torn(s) || ((s == "old" || s == "new") && !agreed.empty() && s != agreed);
                    if (!spoiled) continue;
                    ++counts.spoiled;
                    const bool said = said_all.find(path("p/" + folder_name(f))) != std::string::npos;
                    if (said) ++counts.said_spoiled;
                    EXPECT_TRUE(said) << where << ": " << folder_name(f) << " is " << s << " (the step: " << (agreed.empty() ? "?" : agreed)
                                      << ") and no read said so:\n" << said_all;
                }
                // Two more rounds of reads of every folder by the victim: a
                // read that ends 0 finds its folder whole, and where the
                // folders still hold two steps after the first round, every
                // read of the second is refused. Then he writes each folder
                // again: a write that ends 0 leaves it whole, one refused
                // leaves it as it was.
                std::set<std::string> steps;
                for (int round = 0; round < 2; ++round) {
                    if (round == 1) {
                        steps.clear();
                        // (Each data set by itself: one that holds neither
                        // step's data is his own doing.)
                        for (std::size_t f = 0; f < n; ++f)
                            for (const std::string& m : layout.members(f)) {
                                const std::string p = pair("p/" + folder_name(f) + "/" + m);
                                const std::string old = layout.written_before(f) ? old_pair_ : "(no csv)|(no sidecar)";
                                if (p == new_pair_) steps.insert("new");
                                else if (p == old) steps.insert("old");
                                else {
                                    const auto half = [](const std::string& t, bool csv) { return csv ? t.substr(0, t.find('|')) : t.substr(t.find('|') + 1); };
                                    const bool csv_of_one = half(p, true) == half(old, true) || half(p, true) == half(new_pair_, true);
                                    const bool sidecar_of_one = half(p, false) == half(old, false) || half(p, false) == half(new_pair_, false);
                                    if (csv_of_one && sidecar_of_one) steps.insert("torn");
                                }
                            }
                    }
                    for (std::size_t f = 0; f < n; ++f) {
                        const std::string dir = "p/" + folder_name(f);
                        const auto [rc, text] = as_user_telling(kWriter, [&](std::string& out) { out = told(read_here(layout, f, dir)); });
                        const Read r = read_told(text, f, dir);
                        ++counts.reads;
                        if (r.refused) continue;
                        const std::string t = state(layout, f, dir);
                        EXPECT_TRUE(t.rfind("torn ", 0) != 0 && t != "mixed") << where << ", round " << round << ": " << dir << " read though it is " << t;
                        if (round == 1) { EXPECT_LE(steps.size(), 1u) << where << ": " << dir << " read though the step's folders hold two steps"; }
                    }
                }
                for (std::size_t f = 0; f < n; ++f) {
                    const std::string dir = "p/" + folder_name(f);
                    const auto before = snapshot({dir});
                    std::vector<std::string> own;
                    for (const std::string& m : layout.members(f)) own.push_back("f" + std::to_string(f) + "." + m);
                    const auto [rc, text] = as_user_telling(kWriter, [&](std::string& out) { out = std::to_string(write_version(own, 1, kRows)); });
                    ++counts.writes;
                    const int32_t step_rc = text.empty() ? -1 : std::stoi(text);
                    if (step_rc == 0) {
                        // (A file of his at a data set's name in a sticky
                        // folder the writer cannot replace: his own doing,
                        // counted.)
                        for (const std::string& m : layout.members(f)) {
                            const std::string p = pair(dir + "/" + m);
                            if (p == old_pair_) continue;
                            ++counts.written_not_in_place;
                            const std::string half_csv = p.substr(0, p.find('|')), half_sidecar = p.substr(p.find('|') + 1);
                            EXPECT_FALSE(half_csv == old_pair_.substr(0, old_pair_.find('|')) || half_sidecar == old_pair_.substr(old_pair_.find('|') + 1))
                                << where << ": " << dir << "/" << m << " written, yet torn";
                        }
                    } else if (layout.kinds[f] == Kind::Private) {
                        EXPECT_EQ(changes(before, snapshot({dir})), "") << where << ": the private folder " << dir << " was refused a write, yet changed";
                    }
                }
                if (HasFailure() && !full_) return;
            }
        }
    }
    counts.print(full_ ? "neighbour campaign (every kill point and deed)" : "neighbour campaign (a sample)");
    std::printf("  deeds a sticky folder did not allow: %lld\n", static_cast<long long>(not_possible));
    RecordProperty("runs", static_cast<int>(counts.runs));
    RecordProperty("spoiled", static_cast<int>(counts.spoiled));
}

}  // namespace
}  // namespace qor::kernel::testing
