// Journals that earlier versions left are settled as they always were.
//
// earlier_journals.txt holds the folders that the versions 75b8943 (journal
// format 4), e500373 (format 3) and 7a38e3e (format 5) left when a step over
// two or three libraries was killed before each file operation of its
// commit (made by earlier_journals.sh), and the same cases of e500373 with
// their copies in formats 2 and 1. Each case is made again in fresh
// folders (its copies naming them as the originals named theirs) and its
// outputs are read in the libraries' order and in the reverse order. What
// each read says, the state of each output and the files left must be what
// version 7a38e3e gave, as the fixture records it: all old or all new in
// every folder, or the same refusal.
//
// QOR_EARLIER_JOURNALS_PACK=RAW (the folder earlier_journals.sh made)
// makes the fixture again from RAW, with what this build gives for each
// case, into QOR_EARLIER_JOURNALS_OUT (by default the source tree's file).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>

#include "tests/kernel/dataset_fixture.h"

namespace qor::kernel::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFixture = QOR_SOURCE_DIR "/tests/kernel/earlier_journals.txt";
constexpr const char* kFolders[] = {"A", "B", "C"};
constexpr const char* kOrders[] = {"forward", "reverse"};
// A process id no system gives (above the largest a Linux system may use),
// so that no writer named so is alive where the test runs.
constexpr int64_t kDeadPid = 90000001;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One output of a step: its library's folder, its member, and the blobs
// of its CSV and sidecar as each version wrote them (-1: none).
struct Output {
    std::string folder, member;
    int32_t old_csv = -1, old_schema = -1, new_csv = -1, new_schema = -1;
};

// A file of a case: its name (an index into the series' names) and what it
// holds, or the name of a file it is a second name (hard link) of.
struct File {
    int32_t name = -1, blob = -1, link_of = -1;
};

struct Case {
    int32_t kill = 0;
    std::string operation;
    std::vector<File> files;
    std::map<std::string, std::string> expected;  // by order
};

struct Name {
    std::string folder, name;
    uint32_t mode = 0;
};

struct Series {
    std::string maker, shape;
    std::vector<Output> outputs;
    std::vector<Name> names;
    std::vector<Case> cases;
    int32_t name_of(const std::string& folder, const std::string& name, uint32_t mode) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i].folder == folder && names[i].name == name && names[i].mode == mode) return static_cast<int32_t>(i);
        names.push_back({folder, name, mode});
        return static_cast<int32_t>(names.size() - 1);
    }
};

struct Fixture {
    std::vector<std::string> blobs;
    std::vector<Series> series;
    int32_t blob_of(const std::string& text) {
        for (std::size_t i = 0; i < blobs.size(); ++i)
            if (blobs[i] == text) return static_cast<int32_t>(i);
        blobs.push_back(text);
        return static_cast<int32_t>(blobs.size() - 1);
    }
};

int32_t number(const std::string& s) { return s == "-" ? -1 : static_cast<int32_t>(std::stol(s)); }
std::string text_of(int32_t n) { return n < 0 ? std::string("-") : std::to_string(n); }

// Reads the fixture; false with the reason where it is not one.
bool load(const std::string& text, Fixture& f, std::string& why) {
    std::size_t at = 0;
    Series* s = nullptr;
    Case* c = nullptr;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            why = "the last line does not end";
            return false;
        }
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "blob") {
            int64_t id = 0, size = 0;
            words >> id >> size;
            if (id != static_cast<int64_t>(f.blobs.size()) || size < 0 || at + static_cast<std::size_t>(size) + 1 > text.size()) {
                why = "a blob out of order or cut short: " + line;
                return false;
            }
            f.blobs.push_back(text.substr(at, static_cast<std::size_t>(size)));
            at += static_cast<std::size_t>(size) + 1;
        } else if (kind == "series") {
            s = &f.series.emplace_back();
            words >> s->maker >> s->shape;
            c = nullptr;
        } else if (s != nullptr && kind == "output") {
            Output& o = s->outputs.emplace_back();
            std::string a, b, d, e;
            words >> o.folder >> o.member >> a >> b >> d >> e;
            o.old_csv = number(a), o.old_schema = number(b), o.new_csv = number(d), o.new_schema = number(e);
        } else if (s != nullptr && kind == "name") {
            Name& n = s->names.emplace_back();
            std::string id, mode;
            words >> id >> n.folder >> mode;
            if (id != std::to_string(s->names.size() - 1)) {
                why = "a name out of order: " + line;
                return false;
            }
            n.mode = static_cast<uint32_t>(std::stoul(mode, nullptr, 8));
            words.get();
            std::getline(words, n.name);
        } else if (s != nullptr && kind == "case") {
            c = &s->cases.emplace_back();
            words >> c->kill;
            words.get();
            std::getline(words, c->operation);
        } else if (c != nullptr && kind == "files") {
            for (std::string item; words >> item;) {
                // NAME:BLOB, or NAME=OTHER for a second name of OTHER's file.
                const auto colon = item.find(':'), equal = item.find('=');
                File& file = c->files.emplace_back();
                file.name = number(item.substr(0, std::min(colon, equal)));
                if (colon != std::string::npos) file.blob = number(item.substr(colon + 1));
                else file.link_of = number(item.substr(equal + 1));
            }
        } else if (c != nullptr && kind == "expect") {
            std::string order;
            words >> order;
            words.get();
            std::getline(words, c->expected[order]);
            if (order == "both") {
                c->expected["forward"] = c->expected["reverse"] = c->expected["both"];
                c->expected.erase("both");
            }
        } else {
            why = "a line of no known kind: " + line;
            return false;
        }
    }
    return true;
}

std::string dump(const Fixture& f) {
    std::string t =
        "# Folders left by earlier versions of a step killed before each file operation of its\n"
        "# commit, and what version 7a38e3e gives when their outputs are read (made by\n"
        "# earlier_journals.sh and the pack mode of dataset_earlier_journals_test.cpp).\n"
        "# blob ID SIZE, then SIZE bytes: a file's contents; @LIB:X@ stands for library X's\n"
        "#   folder as a journal names it (device, inode, path), @DIR:X@ for its path.\n"
        "# series MAKER SHAPE; output FOLDER MEMBER OLDCSV OLDSIDECAR NEWCSV NEWSIDECAR (blobs);\n"
        "# name ID FOLDER MODE NAME; case KILL OPERATION; files NAME:BLOB or NAME=NAME (a hard\n"
        "# link); expect ORDER (forward, reverse or both) READS | STATES | FILES LEFT (#NAME).\n";
    for (std::size_t i = 0; i < f.blobs.size(); ++i) t += "blob " + std::to_string(i) + " " + std::to_string(f.blobs[i].size()) + "\n" + f.blobs[i] + "\n";
    for (const Series& s : f.series) {
        t += "series " + s.maker + " " + s.shape + "\n";
        for (const Output& o : s.outputs)
            t += "output " + o.folder + " " + o.member + " " + text_of(o.old_csv) + " " + text_of(o.old_schema) + " " + text_of(o.new_csv) + " " +
                 text_of(o.new_schema) + "\n";
        for (std::size_t i = 0; i < s.names.size(); ++i) {
            char mode[16];
            std::snprintf(mode, sizeof mode, "%04o", s.names[i].mode);
            t += "name " + std::to_string(i) + " " + s.names[i].folder + " " + mode + " " + s.names[i].name + "\n";
        }
        for (const Case& c : s.cases) {
            t += "case " + std::to_string(c.kill) + " " + c.operation + "\nfiles";
            for (const File& file : c.files)
                t += " " + std::to_string(file.name) + (file.link_of >= 0 ? "=" + std::to_string(file.link_of) : ":" + std::to_string(file.blob));
            t += "\n";
            const auto forward = c.expected.find("forward"), reverse = c.expected.find("reverse");
            if (c.expected.size() == 2 && forward != c.expected.end() && reverse != c.expected.end() && forward->second == reverse->second)
                t += "expect both " + forward->second + "\n";
            else
                for (const auto& [order, outcome] : c.expected) t += "expect " + order + " " + outcome + "\n";
        }
    }
    return t;
}

// ---- Making the fixture from the folders earlier_journals.sh left ----

bool is_journal(const std::string& name) { return name.find(".commit") != std::string::npos || name.ends_with(".journal"); }

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    if (from.empty()) return s;
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
}

struct RawFile {
    std::string folder, name, text;
    uint32_t mode = 0;
    uint64_t inode = 0;
};

// The files of a case as the killed step left them, with every value that
// differs from one run to the next (folders, process ids, random names and
// step ids) made the same in every case: the folders as placeholders, the
// process id one no system gives, the rest numbered.
std::vector<RawFile> normalised(const fs::path& project, const std::string& identities) {
    std::vector<RawFile> files;
    for (const char* folder : kFolders) {
        std::vector<fs::path> names;
        for (const auto& e : fs::directory_iterator(project / folder)) names.push_back(e.path());
        std::sort(names.begin(), names.end());
        for (const fs::path& p : names) {
            struct stat st {};
            EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << p;
            files.push_back({folder, p.filename().string(), slurp(p), static_cast<uint32_t>(st.st_mode & 07777), static_cast<uint64_t>(st.st_ino)});
        }
    }
    // Folders: "device inode path" as a journal names a library, then the
    // path alone.
    std::istringstream lines(identities);
    std::vector<std::pair<std::string, std::string>> folder_names;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream w(line);
        std::string x, device, inode, path;
        w >> x >> device >> inode >> path;
        folder_names.emplace_back(device + " " + inode + " " + path, "@LIB:" + x + "@");
        folder_names.emplace_back(path, "@DIR:" + x + "@");
    }
    std::map<std::string, std::string> pids, tokens, steps;
    const std::regex temp(R"(\.csv\.tmp\.([0-9]+)([.-])([0-9a-f]{16})?)");
    const auto scan = [&](const std::string& s) {
        for (auto it = std::sregex_iterator(s.begin(), s.end(), temp); it != std::sregex_iterator(); ++it) {
            const std::string pid = (*it)[1].str();
            if (!pids.count(pid)) pids[pid] = std::to_string(kDeadPid + static_cast<int64_t>(pids.size()));
            if ((*it)[3].matched && !tokens.count((*it)[3].str())) {
                char t[32];
                std::snprintf(t, sizeof t, "%016llx", static_cast<unsigned long long>(0xa0 + tokens.size()));
                tokens[(*it)[3].str()] = t;
            }
        }
    };
    for (const RawFile& f : files) {
        scan(f.name);
        if (is_journal(f.name)) scan(f.text);
    }
    const auto rename_temp = [&](const std::string& s) {
        std::string out;
        std::size_t last = 0;
        for (auto it = std::sregex_iterator(s.begin(), s.end(), temp); it != std::sregex_iterator(); ++it) {
            out += s.substr(last, static_cast<std::size_t>(it->position()) - last);
            out += ".csv.tmp." + pids[(*it)[1].str()] + (*it)[2].str() + ((*it)[3].matched ? tokens[(*it)[3].str()] : std::string());
            last = static_cast<std::size_t>(it->position() + it->length());
        }
        return out + s.substr(last);
    };
    for (RawFile& f : files) {
        f.name = rename_temp(f.name);
        if (!is_journal(f.name)) continue;
        std::string t = f.text;
        for (const auto& [from, to] : folder_names) t = replace_all(t, from, to);
        t = rename_temp(t);
        // The step's id: a new one for each step, in the same form.
        std::istringstream in(t);
        std::string out;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("step ", 0) == 0) {
                const std::string id = line.substr(5);
                if (!steps.count(id)) {
                    const std::string n = std::to_string(steps.size() + 1);
                    const auto dot = id.find('.');
                    if (dot == std::string::npos) steps[id] = std::string(id.size() - std::min(id.size(), n.size()), '0') + n;
                    else steps[id] = (pids.count(id.substr(0, dot)) ? pids[id.substr(0, dot)] : id.substr(0, dot)) + id.substr(dot, id.rfind('.') - dot) + "." + n;
                }
                line = "step " + steps[id];
            }
            out += line + "\n";
        }
        if (!t.empty() && t.back() != '\n') out.pop_back();
        f.text = out;
    }
    return files;
}

// The copies of a format-3 journal as format 2 (libraries by path) or
// format 1 (each copy the journal of its own data set) wrote them.
std::string earlier_format(const std::string& text, const RawFile& copy, int format) {
    if (text.rfind("qor commit 3\n", 0) != 0) return text;
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (format == 2) {
        std::string out = "qor commit 2\n";
        for (std::size_t i = 1; i < lines.size(); ++i) {
            std::string line = lines[i];
            if (line.rfind("output @LIB:", 0) == 0) line = "output @DIR:" + line.substr(12);
            out += line + "\n";
        }
        return out;
    }
    // The output the copy lies beside: ".MEMBER.csv.commit" in its folder
    // (or ".MEMBER.csv.tmp...journal" while it is written).
    const std::string csv = copy.name.substr(1, copy.name.find(".csv") + 3);
    for (std::size_t i = 3; i + 2 < lines.size(); ++i)
        if (lines[i] == "output @LIB:" + copy.folder + "@" && lines[i + 1].rfind(csv + " ", 0) == 0)
            return "qor commit 1\n" + lines[2] + "\n" + lines[i + 1] + "\n" + lines[i + 2] + "\n";
    ADD_FAILURE() << "no output beside " << copy.folder << "/" << copy.name << " in\n" << text;
    return text;
}

std::vector<Output> outputs_of(const std::string& shape) {
    if (shape == "two") return {{"A", "kd"}, {"A", "cal"}, {"B", "dum"}};
    return {{"A", "kd"}, {"B", "cal"}, {"C", "dum"}};
}

// ---- Making a case again and reading its outputs ----

class EarlierJournals : public OutputVersionsTest {
protected:
    // Makes the folders of case `c` under a fresh project folder, its
    // copies naming them.
    void make(const Fixture& f, const Series& s, const Case& c) {
        session_.close();
        session_.open("qor-earlier");
        dir_ = fs::absolute(session_.dir());
        std::map<std::string, std::string> lib, folder;
        for (const char* x : kFolders) {
            const fs::path p = dir_ / "p" / x;
            fs::create_directories(p);
            ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
            struct stat st {};
            ASSERT_EQ(::stat(p.c_str(), &st), 0);
            folder[x] = p.string();
            lib[x] = std::to_string(static_cast<uint64_t>(st.st_dev)) + " " + std::to_string(static_cast<uint64_t>(st.st_ino)) + " " + p.string();
            session_->libraries[x] = p.string();
        }
        for (const File& file : c.files) {
            const Name& n = s.names[static_cast<std::size_t>(file.name)];
            const fs::path p = dir_ / "p" / n.folder / n.name;
            if (file.link_of >= 0) {
                const Name& other = s.names[static_cast<std::size_t>(file.link_of)];
                fs::create_hard_link(dir_ / "p" / other.folder / other.name, p);
                continue;
            }
            std::string text = f.blobs[static_cast<std::size_t>(file.blob)];
            for (const char* x : kFolders) {
                text = replace_all(text, std::string("@LIB:") + x + "@", lib[x]);
                text = replace_all(text, std::string("@DIR:") + x + "@", folder[x]);
            }
            std::ofstream(p, std::ios::binary) << text;
            ASSERT_EQ(::chmod(p.c_str(), n.mode), 0);
        }
    }
    // Reads each output in `order`; what each read said (listed in the
    // libraries' order), the state of each folder's outputs, and the files
    // left beside them, each as "#NAME" (an index into the series' names).
    std::string settle(const Fixture& f, Series& s, const std::string& order) {
        std::vector<std::string> reads(s.outputs.size());
        for (std::size_t k = 0; k < s.outputs.size(); ++k) {
            const std::size_t i = order == "reverse" ? s.outputs.size() - 1 - k : k;
            const Output& o = s.outputs[i];
            session_->log().clear();
            const bool opened = opens(o.folder + "." + o.member);
            std::string said;
            for (const auto& m : session_->log().messages())
                if (m.severity == 'E' || m.severity == 'W') said += std::string(1, m.severity) + std::to_string(m.set) + "/" + std::to_string(m.number);
            reads[i] = o.folder + "." + o.member + "=" + (opened ? "ok" : "no") + said;
        }
        const auto state_of = [&](const std::string& path, int32_t old_blob, int32_t new_blob) -> std::string {
            if (!fs::exists(fs::symlink_status(path))) return "none";
            const std::string text = slurp(path);
            if (new_blob >= 0 && text == f.blobs[static_cast<std::size_t>(new_blob)]) return "new";
            if (old_blob >= 0 && text == f.blobs[static_cast<std::size_t>(old_blob)]) return "old";
            return "other";
        };
        std::string outcome;
        for (const std::string& r : reads) outcome += (outcome.empty() ? "" : " ") + r;
        outcome += " |";
        std::string left;
        for (const char* x : kFolders) {
            std::set<std::string> own = {".qor.lock"};
            for (const Output& o : s.outputs) {
                if (o.folder != x) continue;
                const std::string stem = (dir_ / "p" / x / o.member).string();
                const std::string csv = state_of(stem + ".csv", o.old_csv, o.new_csv);
                const std::string schema = state_of(stem + ".schema.json", o.old_schema, o.new_schema);
                outcome += std::string(" ") + x + "." + o.member + "=" + (csv == schema ? csv : "torn:" + csv + "/" + schema);
                own.insert(o.member + ".csv");
                own.insert(o.member + ".schema.json");
            }
            std::vector<std::string> others;
            for (const auto& e : fs::directory_iterator(dir_ / "p" / x))
                if (!own.count(e.path().filename().string())) others.push_back(e.path().filename().string());
            std::sort(others.begin(), others.end());
            for (const std::string& n : others) {
                struct stat st {};
                const fs::path p = dir_ / "p" / x / n;
                const uint32_t mode = ::lstat(p.c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_mode & 07777) : 0;
                left += " #" + std::to_string(s.name_of(x, n, mode));
            }
        }
        return outcome + " |" + (left.empty() ? " -" : left);
    }
};

// The fixture made again from the folders earlier_journals.sh left, with
// what this build gives (run at the version whose settling the test keeps).
TEST_F(EarlierJournals, MakeFixture) {
    const char* raw_env = std::getenv("QOR_EARLIER_JOURNALS_PACK");
    if (raw_env == nullptr) GTEST_SKIP() << "QOR_EARLIER_JOURNALS_PACK names no folder of raw cases";
    const fs::path raw = raw_env;
    Fixture f;
    for (const char* maker : {"75b8943", "e500373", "7a38e3e"}) {
        for (const char* shape : {"two", "three"}) {
            const std::string prefix = std::string(maker) + "-" + shape + "-";
            Series s{maker, shape, outputs_of(shape), {}, {}};
            for (Output& o : s.outputs) {
                const auto blob = [&](const char* version, const std::string& ending) {
                    const fs::path p = raw / (prefix + version) / "p" / o.folder / (o.member + ending);
                    return fs::exists(p) ? f.blob_of(slurp(p)) : -1;
                };
                o.old_csv = blob("v1", ".csv"), o.old_schema = blob("v1", ".schema.json");
                o.new_csv = blob("v2", ".csv"), o.new_schema = blob("v2", ".schema.json");
                ASSERT_GE(o.new_csv, 0) << prefix << o.member;
                ASSERT_NE(o.old_csv, o.new_csv) << prefix << o.member;
                ASSERT_NE(o.old_schema, o.new_schema) << prefix << o.member;
            }
            std::vector<Series> made(std::string(maker) == "e500373" ? 3 : 1, s);
            if (made.size() == 3) made[1].maker = "e500373-as-2", made[2].maker = "e500373-as-1";
            for (int32_t k = 1; fs::exists(raw / (prefix + std::to_string(k))); ++k) {
                const fs::path d = raw / (prefix + std::to_string(k));
                std::string operation = slurp(d / "operation");
                while (!operation.empty() && operation.back() == '\n') operation.pop_back();
                const std::vector<RawFile> files = normalised(d / "p", slurp(d / "identities"));
                for (std::size_t m = 0; m < made.size(); ++m) {
                    Case c{k, operation, {}, {}};
                    std::map<uint64_t, int32_t> first_name;  // by inode
                    for (const RawFile& file : files) {
                        const int32_t name = made[m].name_of(file.folder, file.name, file.mode);
                        if (auto it = first_name.find(file.inode); it != first_name.end()) {
                            c.files.push_back({name, -1, it->second});
                            continue;
                        }
                        first_name[file.inode] = name;
                        const std::string text = m == 0 || !is_journal(file.name) ? file.text : earlier_format(file.text, file, m == 1 ? 2 : 1);
                        c.files.push_back({name, f.blob_of(text), -1});
                    }
                    made[m].cases.push_back(c);
                }
            }
            ASSERT_FALSE(made[0].cases.empty()) << "no case of " << prefix;
            for (Series& one : made) f.series.push_back(one);
        }
    }
    for (Series& s : f.series)
        for (Case& c : s.cases)
            for (const char* order : kOrders) {
                make(f, s, c);
                c.expected[order] = settle(f, s, order);
            }
    const char* out = std::getenv("QOR_EARLIER_JOURNALS_OUT");
    std::ofstream(out != nullptr ? out : kFixture, std::ios::binary) << dump(f);
}

// An outcome with the files left by their names.
std::string named(const Series& s, const std::string& outcome) {
    std::istringstream words(outcome);
    std::string out;
    for (std::string w; words >> w;) {
        if (w.size() > 1 && w[0] == '#') {
            const std::size_t n = static_cast<std::size_t>(std::stol(w.substr(1)));
            if (n < s.names.size()) w = s.names[n].folder + "/" + s.names[n].name;
        }
        out += (out.empty() ? "" : " ") + w;
    }
    return out;
}

class EarlierJournalsOf : public EarlierJournals, public ::testing::WithParamInterface<const char*> {};

// Each case of one series settles as the fixture says.
TEST_P(EarlierJournalsOf, SettleAsBefore) {
    static Fixture f;  // (names of files left that it lacks are added)
    static std::string why;
    static const bool loaded = load(slurp(kFixture), f, why);
    ASSERT_TRUE(loaded) << kFixture << ": " << why;
    std::istringstream param(GetParam());
    std::string maker, shape;
    param >> maker >> shape;
    Series* s = nullptr;
    for (Series& one : f.series)
        if (one.maker == maker && one.shape == shape) s = &one;
    ASSERT_NE(s, nullptr) << "no series " << GetParam() << " in " << kFixture;
    ASSERT_FALSE(s->cases.empty());
    int32_t checked = 0;
    for (const Case& c : s->cases)
        for (const char* order : kOrders) {
            make(f, *s, c);
            const auto expected = c.expected.find(order);
            ASSERT_NE(expected, c.expected.end()) << "case " << c.kill << " has no outcome read " << order;
            EXPECT_EQ(named(*s, settle(f, *s, order)), named(*s, expected->second))
                << maker << " " << shape << ", killed before operation " << c.kill << " (" << c.operation << "), read " << order;
            ++checked;
        }
    RecordProperty("cases", checked);
}

INSTANTIATE_TEST_SUITE_P(Versions, EarlierJournalsOf,
                         ::testing::Values("75b8943 two", "75b8943 three", "e500373 two", "e500373 three", "e500373-as-2 two",
                                           "e500373-as-2 three", "e500373-as-1 two", "e500373-as-1 three", "7a38e3e two", "7a38e3e three"));

}  // namespace
}  // namespace qor::kernel::testing
