// Which definitions of a step stand, and what they give, compared with a
// model worked out here over random programs run whole, in every order a
// user may write them:
//
// - KALMARKs keyed to KALMARKs (cycles among them, with and without dates
//   of their own), to events of the step, to outlier names and to names
//   that are nothing; events keyed to KALMARKs and to names that are
//   nothing;
// - KALMARKS with the statements in shuffled orders, writing KALMARKDATA
//   OUT= and EVENTDATA OUT=; VELDRANIX with those KALMARKs read back and the
//   events as shuffled statements, writing EVENTDATA OUT= (which keeps the
//   events' shapes); KALMARKS and VELDRANIX reading the KALMARKs and the
//   events back with their rows shuffled (KALMARKDATA IN=, EVENTDATA IN=,
//   OPTIONS EVENTDS=, one data set or two);
// - both procedures reading every KALMARK of the program, those to be
//   dropped too, from data sets made by hand with their rows shuffled, the
//   events as statements.
//
// The model: a KALMARK's keys name KALMARKs. A definition whose key names
// no KALMARK (an event, an outlier, nothing) is dropped, and so is every
// definition keyed to a dropped one, transitively. Of those that stand, a
// definition collects along every path: one met again on its own path gives
// nothing there, everything else gives its own dates and what its keys
// give. An event (POINT, LS or TC) draws its shape at each occurrence it
// collects, combined by its rule (ADD, MAX, MINNZ, MULT); a KALMARK marks it
// in its own column, but is 0 there when its keys lead back to it.
//
// Every output must be the model's, the same in every order, and the same
// after the definitions are written and read back; no warning that a
// definition is dropped names a KALMARK that stands, and only a KALMARK on
// a cycle is named as one whose occurrences cannot be collected.
//
// A sample runs in ctest. QOR_DEFS_CAMPAIGN=full runs 3000 programs (=N:
// N programs; QOR_DEFS_SEED=S another draw); QOR_DEFS_MODULES=DIR runs the
// procedures of another build; QOR_DEFS_MODULES_BEFORE=DIR also runs every
// program that holds none of the rule's cases with the procedures of an
// earlier build, whose data sets must be the same byte for byte (its log
// differences are counted). QOR_DEFS_REPORT=FILE writes the counts and the
// smallest program of each kind of difference there, QOR_DEFS_EVERY=FILE
// every program that differs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/log.h"
#include "kernel/program.h"
#include "kernel/session.h"
#include "tests/support/programs.h"
#include "tests/support/support.h"

namespace qor::eval::testing {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

constexpr sys_days kFirstDay = sys_days{2023y / January / 1};
constexpr int kDays = 10;
constexpr int kSampleSize = 12;
constexpr int kFullCampaign = 3000;

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The program's date literal of a day of the axis: '05JAN2023'D.
std::string literal(int day) { return testsupport::date_literal(kFirstDay + days{day}); }

struct Def {
    std::string name;
    bool kalmark = true;
    std::vector<int> days;          // own dates, days from kFirstDay
    std::vector<std::string> keys;  // key names, in order
    std::string text;               // its statement
    std::string rule = "ADD";       // of an event
    std::string shape = "POINT";    // of an event
};

struct Case {
    std::vector<Def> defs;
    std::set<std::string> features;  // what the program holds, for the counts
};

// ---------------------------------------------------------------- model

struct Model {
    std::set<std::string> standing;                // names of the definitions that stand
    std::set<std::string> on_cycle;                // KALMARKs that stand and reach themselves
    std::map<std::string, std::vector<double>> cols;  // each standing definition's column
};

class Modeller {
public:
    explicit Modeller(const Case& c) : c_(c) {
        for (const Def& d : c.defs) by_name_[d.name] = &d;
    }

    Model run() {
        Model m;
        // Dropped: a key that names no KALMARK, or a dropped definition.
        std::set<std::string> dropped;
        for (const Def& d : c_.defs)
            for (const std::string& k : d.keys)
                if (!is_kalmark(k)) dropped.insert(d.name);
        for (bool changed = true; changed;) {
            changed = false;
            for (const Def& d : c_.defs)
                if (dropped.count(d.name) == 0)
                    for (const std::string& k : d.keys)
                        if (dropped.count(k) != 0) {
                            dropped.insert(d.name);
                            changed = true;
                            break;
                        }
        }
        for (const Def& d : c_.defs) {
            if (dropped.count(d.name) != 0) continue;
            m.standing.insert(d.name);
            std::vector<int> listed;
            if (d.kalmark && reaches(d.name, d.name)) {
                m.on_cycle.insert(d.name);
            } else {
                std::set<std::string> path;
                collect(d, &path, &listed);
            }
            m.cols[d.name] = draw(d, listed);
        }
        return m;
    }

private:
    // A KALMARK marks the days it collects. An event draws its shape at
    // each occurrence, and the occurrences that meet at a point (POINT: on
    // it; LS and TC: on it or before) combine by its rule.
    static std::vector<double> draw(const Def& d, const std::vector<int>& listed) {
        std::vector<double> col(kDays, 0.0);
        for (int t = 0; t < kDays; ++t) {
            std::vector<double> meet;
            for (int day : listed) {
                if (d.kalmark || d.shape == "POINT") {
                    if (day == t) meet.push_back(1.0);
                } else if (day <= t) {
                    meet.push_back(d.shape == "LS" ? 1.0 : std::pow(0.5, t - day));
                }
            }
            double& v = col[static_cast<std::size_t>(t)];
            if (meet.empty()) continue;
            if (d.kalmark) {
                v = 1.0;
            } else if (d.rule == "ADD") {
                for (double x : meet) v += x;
            } else if (d.rule == "MULT") {
                v = 1.0;
                for (double x : meet) v *= x;
            } else if (d.rule == "MAX") {
                v = *std::max_element(meet.begin(), meet.end());
            } else {  // MINNZ: none is zero here
                v = *std::min_element(meet.begin(), meet.end());
            }
        }
        return col;
    }

    bool is_kalmark(const std::string& name) const {
        const auto at = by_name_.find(name);
        return at != by_name_.end() && at->second->kalmark;
    }

    // Its own dates, then what each key collects on the path that goes on
    // through it; a definition on the path gives nothing.
    void collect(const Def& d, std::set<std::string>* path, std::vector<int>* out) const {
        path->insert(d.name);
        out->insert(out->end(), d.days.begin(), d.days.end());
        for (const std::string& k : d.keys)
            if (path->count(k) == 0) collect(*by_name_.at(k), path, out);
        path->erase(d.name);
    }

    // Whether `from` reaches `to` through keys (one key at least).
    bool reaches(const std::string& from, const std::string& to) const {
        std::set<std::string> seen;
        std::vector<std::string> pending = by_name_.at(from)->keys;
        while (!pending.empty()) {
            const std::string d = pending.back();
            pending.pop_back();
            if (d == to) return true;
            if (!seen.insert(d).second) continue;
            const auto at = by_name_.find(d);
            if (at != by_name_.end()) pending.insert(pending.end(), at->second->keys.begin(), at->second->keys.end());
        }
        return false;
    }

    const Case& c_;
    std::map<std::string, const Def*> by_name_;
};

// ------------------------------------------------------------ programs

// What a program holds that the rule decides and earlier steps got wrong;
// a program with none of these must give what it always gave.
const std::string kKeyedToEvent = "a KALMARK keyed to an event";
const std::string kDroppedThrough = "a definition dropped through a dropped one";
const std::string kKeyedToCycleWithoutDates = "a definition keyed to a cycle without dates";
// A kind of difference counted, not failed: the order of warnings, which
// the rule may change.
const std::string kLogOnly = "(counted only) ";
bool holds_a_case_of_the_rule(const std::set<std::string>& features) {
    return features.count(kKeyedToEvent) + features.count(kDroppedThrough) + features.count(kKeyedToCycleWithoutDates) != 0;
}

Case random_case(std::mt19937& rng) {
    Case c;
    std::uniform_int_distribution<int> percent(0, 99), day(0, kDays - 1);
    // A quarter of the programs are plain: keys name KALMARKs only, and
    // most KALMARKs have dates of their own.
    const bool plain = percent(rng) < 25;
    const int kalmarks = 2 + static_cast<int>(rng() % 7);
    const int events = 1 + static_cast<int>(rng() % 4);
    auto kname = [](int i) { return "k" + std::to_string(i); };
    auto ename = [](int i) { return "e" + std::to_string(i); };
    auto own_days = [&](int most, int none_percent) {
        std::set<int> s;
        if (percent(rng) >= none_percent)
            for (int j = 1 + static_cast<int>(rng() % static_cast<unsigned>(most)); j > 0; --j) s.insert(day(rng));
        return std::vector<int>(s.begin(), s.end());
    };
    for (int i = 0; i < kalmarks; ++i) {
        Def d;
        d.name = kname(i);
        d.days = own_days(2, plain ? 10 : 35);
        for (int j = static_cast<int>(rng() % 4); j > 0; --j) {
            const int r = plain ? 0 : percent(rng);
            if (r < 78) {
                d.keys.push_back(kname(static_cast<int>(rng() % static_cast<unsigned>(kalmarks))));
            } else if (r < 86) {
                d.keys.push_back(ename(static_cast<int>(rng() % static_cast<unsigned>(events))));
                c.features.insert(kKeyedToEvent);
            } else if (r < 93) {
                d.keys.push_back("AO" + literal(day(rng)).substr(1, 9) + "D");
                c.features.insert("kalmark keyed to an outlier");
            } else {
                d.keys.push_back("zz" + std::to_string(rng() % 3));
                c.features.insert("key names nothing");
            }
        }
        if (d.days.empty() && d.keys.empty()) d.keys.push_back(kname(i));
        c.defs.push_back(d);
    }
    // Now and then a cycle of its own without dates (x = y; y = x), which
    // others may name.
    if (!plain && percent(rng) < 30) {
        const int a = kalmarks, b = kalmarks + 1;
        c.defs.push_back(Def{kname(a), true, {}, {kname(b)}, {}});
        c.defs.push_back(Def{kname(b), true, {}, {kname(a)}, {}});
        c.defs[rng() % static_cast<unsigned>(kalmarks)].keys.push_back(kname(a + static_cast<int>(rng() % 2)));
    }
    const int all_kalmarks = static_cast<int>(c.defs.size());
    for (int i = 0; i < events; ++i) {
        Def d;
        d.name = ename(i);
        d.kalmark = false;
        d.days = own_days(2, 50);
        static const char* const rules[] = {"ADD", "ADD", "MAX", "MINNZ", "MULT"};
        d.rule = rules[rng() % 5];
        static const char* const shapes[] = {"POINT", "POINT", "LS", "TC"};
        d.shape = shapes[rng() % 4];
        for (int j = static_cast<int>(rng() % 4); j > 0; --j) {
            if (plain || percent(rng) < 92) {
                d.keys.push_back(kname(static_cast<int>(rng() % static_cast<unsigned>(all_kalmarks))));
            } else {
                d.keys.push_back("zz" + std::to_string(rng() % 3));
                c.features.insert("key names nothing");
            }
        }
        if (d.days.empty() && d.keys.empty()) d.keys.push_back(kname(static_cast<int>(rng() % static_cast<unsigned>(all_kalmarks))));
        c.defs.push_back(d);
    }
    // The statements: dates and keys in a random order.
    for (Def& d : c.defs) {
        std::vector<std::string> items;
        for (int x : d.days) items.push_back(literal(x));
        items.insert(items.end(), d.keys.begin(), d.keys.end());
        std::shuffle(items.begin(), items.end(), rng);
        d.text = std::string(d.kalmark ? "KALMARKDEF " : "EVENTDEF ") + d.name + " =";
        for (const std::string& s : items) d.text += " " + s;
        d.text += d.kalmark ? ";" : " / TYPE=" + d.shape + " RULE=" + d.rule + ";";
    }
    // What the model makes of it, for the counts.
    const Model m = Modeller(c).run();
    std::map<std::string, const Def*> by_name;
    for (const Def& d : c.defs) by_name[d.name] = &d;
    for (const Def& d : c.defs) {
        if (m.standing.count(d.name) == 0) {
            bool direct = false;
            for (const std::string& k : d.keys) direct = direct || by_name.count(k) == 0 || !by_name.at(k)->kalmark;
            if (!direct) c.features.insert(kDroppedThrough);
        }
        if (m.on_cycle.count(d.name) != 0)
            c.features.insert(d.days.empty() ? "cycle without dates" : "cycle with dates");
        // One that stands, on no cycle, keyed to a cycle without dates.
        if (m.standing.count(d.name) == 0 || m.on_cycle.count(d.name) != 0) continue;
        std::set<std::string> seen;
        std::vector<std::string> pending = d.keys;
        while (!pending.empty()) {
            const std::string k = pending.back();
            pending.pop_back();
            if (!seen.insert(k).second) continue;
            const Def& target = *by_name.at(k);
            if (m.on_cycle.count(k) != 0 && target.days.empty()) c.features.insert(kKeyedToCycleWithoutDates);
            pending.insert(pending.end(), target.keys.begin(), target.keys.end());
        }
    }
    return c;
}

// ------------------------------------------------------------- running

// An output read back: each column (but the time ID) by name.
struct Output {
    int status = -1;
    bool read = false;
    std::map<std::string, std::vector<std::string>> cols;
    std::vector<std::string> referred;   // names of "the definition that refers to ..." warnings
    std::vector<std::string> collected;  // names of "cannot be collected" warnings
    std::string before;                  // how its data sets differ from the earlier build's, if they do
    std::string before_log;              // how its log differs from the earlier build's, if it does
    std::string log_kind;                // and which way
};

std::string describe(const std::map<std::string, std::vector<std::string>>& cols) {
    std::string s;
    for (const auto& [name, v] : cols) {
        s += "  " + name + ":";
        for (const std::string& x : v) s += " " + x;
        s += "\n";
    }
    return s;
}

using Columns = std::map<std::string, std::vector<double>>;

Columns wanted(const Model& m, bool with_kalmarks, const Case& c) {
    Columns out;
    for (const Def& d : c.defs)
        if (m.standing.count(d.name) != 0 && (!d.kalmark || with_kalmarks)) out[d.name] = m.cols.at(d.name);
    return out;
}

std::string describe(const Columns& cols) {
    std::string s;
    for (const auto& [name, v] : cols) {
        s += "  " + name + ":";
        for (double x : v) {
            char text[32];
            std::snprintf(text, sizeof text, " %.10g", x);
            s += text;
        }
        s += "\n";
    }
    return s;
}

// The cells of an output as numbers equal the model's (to rounding).
bool equal(const std::map<std::string, std::vector<std::string>>& got, const Columns& want) {
    for (const auto& [name, v] : want) {
        const auto at = got.find(name);
        if (at == got.end() || at->second.size() != v.size()) return false;
        for (std::size_t i = 0; i < v.size(); ++i) {
            char* end = nullptr;
            const double x = std::strtod(at->second[i].c_str(), &end);
            if (end == at->second[i].c_str() || *end != '\0') return false;
            if (!(std::fabs(x - v[i]) <= 1e-12 * std::max(1.0, std::fabs(v[i])))) return false;
        }
    }
    return true;
}

// The rows of a definitions data set, one block a definition (consecutive
// rows of one name and class), in a random order; split into `parts`
// data sets at random. Each written with the sidecar of the one it comes from.
int g_shuffled = 0;  // data sets read back in a shuffled order
void shuffle_rows(const fs::path& dir, const std::string& from, const std::vector<std::string>& to, std::mt19937& rng) {
    ++g_shuffled;
    std::ifstream in(dir / (from + ".csv"));
    std::string header, line;
    std::getline(in, header);
    const std::vector<std::string> names = testsupport::split_csv_line(header);
    const auto name_at = static_cast<std::size_t>(std::find(names.begin(), names.end(), "_NAME_") - names.begin());
    const auto class_at = static_cast<std::size_t>(std::find(names.begin(), names.end(), "_CLASS_") - names.begin());
    std::vector<std::vector<std::string>> blocks;
    std::string last;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const std::vector<std::string> cells = testsupport::split_csv_line(line);
        const std::string id = cells.at(name_at) + "," + cells.at(class_at);
        if (blocks.empty() || id != last) blocks.emplace_back();
        blocks.back().push_back(line);
        last = id;
    }
    std::shuffle(blocks.begin(), blocks.end(), rng);
    std::vector<std::ofstream> outs;
    for (const std::string& t : to) {
        fs::remove(dir / (t + ".schema.json"));
        fs::copy_file(dir / (from + ".schema.json"), dir / (t + ".schema.json"));
        outs.emplace_back(dir / (t + ".csv"));
        outs.back() << header << "\n";
    }
    for (const auto& b : blocks) {
        std::ofstream& out = outs[rng() % outs.size()];
        for (const std::string& l : b) out << l << "\n";
    }
}

// Every KALMARK of a program as rows of a definitions data set made by
// hand, in the columns KALMARKDATA OUT= writes (its sidecar too): a row
// for each key, then one for each date; the definitions in a random order,
// spread over `to` at random.
void write_by_hand(const fs::path& dir, const Case& c, const std::vector<std::string>& to, std::mt19937& rng) {
    ++g_shuffled;
    std::ifstream in(dir / "marks0.csv");
    std::string header;
    std::getline(in, header);
    const std::vector<std::string> names = testsupport::split_csv_line(header);
    auto at = [&](const char* name) {
        return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    auto row = [&](const Def& d, const std::string& key, const std::string& date) {
        std::vector<std::string> cells(names.size(), ".");
        cells.at(at("_NAME_")) = d.name;
        cells.at(at("_CLASS_")) = "KALMARK";
        if (!key.empty()) cells.at(at("_KEYNAME_")) = upper(key);
        if (!date.empty()) cells.at(at("_STARTDATE_")) = date;
        for (const char* zero : {"_DUR_BEFORE_", "_DUR_AFTER_", "_SHIFT_"}) cells.at(at(zero)) = "0";
        cells.at(at("_RULE_")) = "OR";
        std::string line;
        for (std::size_t i = 0; i < cells.size(); ++i) line += (i == 0 ? "" : ",") + cells[i];
        return line + "\n";
    };
    std::vector<std::string> blocks;
    for (const Def& d : c.defs) {
        if (!d.kalmark) continue;
        std::string b;
        for (const std::string& k : d.keys) b += row(d, k, "");
        for (int day : d.days) b += row(d, "", testsupport::iso_date(kFirstDay + days{day}));
        blocks.push_back(b);
    }
    std::shuffle(blocks.begin(), blocks.end(), rng);
    std::vector<std::ofstream> outs;
    for (const std::string& t : to) {
        fs::remove(dir / (t + ".schema.json"));
        fs::copy_file(dir / "marks0.schema.json", dir / (t + ".schema.json"));
        outs.emplace_back(dir / (t + ".csv"));
        outs.back() << header << "\n";
    }
    for (const std::string& b : blocks) outs[rng() % outs.size()] << b;
}

class DefinitionsStand : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testsupport::fresh_dir("qor-defs-stand");
        std::ofstream data(dir_ / "days.csv");
        data << "d,y\n";
        for (int d = 0; d < kDays; ++d) data << testsupport::iso_date(kFirstDay + days{d}) << "," << d << "\n";
        if (const char* m = std::getenv("QOR_DEFS_MODULES")) modules_ = m;
        if (const char* m = std::getenv("QOR_DEFS_MODULES_BEFORE")) before_ = m;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs a program with the modules of `modules` and `work` as its WORK
    // library: its status; its log lines, the folder's name written as
    // that of dir_; and the data sets it leaves in `work`.
    int execute(const std::string& text, const std::string& modules, const fs::path& work, const kernel::Log** log,
                kernel::Session* s, std::vector<std::string>* lines, std::map<std::string, std::string>* files) {
        s->module_dirs = {modules};
        s->work_dir = work.string();
        s->log().set_stream(nullptr);
        kernel::Program p;
        std::string error;
        if (!kernel::parse_program(text, p, error)) {
            ADD_FAILURE() << error << "\n" << text;
            return -1;
        }
        const int status = kernel::run_program(*s, p);
        *log = &s->log();
        for (std::string line : s->log().lines()) {
            if (work != dir_)
                for (std::size_t at = line.find(work.string()); at != std::string::npos; at = line.find(work.string()))
                    line.replace(at, work.string().size(), dir_.string());
            lines->push_back(line);
        }
        for (const auto& e : fs::directory_iterator(work)) {
            const std::string name = e.path().filename().string();
            if (!e.is_regular_file() || (name.ends_with(".csv") == false && name.ends_with(".json") == false)) continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            (*files)[name] = bytes.str();
        }
        return status;
    }

    Output run(const std::string& text, const std::string& dummy) {
        Output o;
        fs::remove(dir_ / (dummy + ".csv"));
        std::vector<std::string> lines_before, lines;
        std::map<std::string, std::string> files_before, files;
        int status_before = 0;
        if (compare_before_) {
            // The earlier build runs first, in a copy of the folder.
            const fs::path twin = dir_.string() + "-before";
            fs::remove_all(twin);
            fs::create_directories(twin);
            for (const auto& e : fs::directory_iterator(dir_))
                if (e.is_regular_file()) fs::copy_file(e.path(), twin / e.path().filename());
            kernel::Session s;
            const kernel::Log* log = nullptr;
            status_before = execute(text, before_, twin, &log, &s, &lines_before, &files_before);
            fs::remove_all(twin);
        }
        kernel::Session s;
        const kernel::Log* log = nullptr;
        o.status = execute(text, modules_, dir_, &log, &s, &lines, &files);
        if (log == nullptr) return o;
        if (compare_before_) {
            if (status_before != o.status) o.before = "exit status " + std::to_string(status_before) + ", now " + std::to_string(o.status);
            for (std::size_t i = 0; o.before_log.empty() && i < std::max(lines.size(), lines_before.size()); ++i) {
                const std::string was = i < lines_before.size() ? lines_before[i] : "(none)";
                const std::string now = i < lines.size() ? lines[i] : "(none)";
                if (was != now) o.before_log = "log line " + std::to_string(i + 1) + " was\n  " + was + "\nnow\n  " + now;
            }
            if (!o.before_log.empty()) {
                // Which way: the same lines in another order, or lines
                // left out (only), or other lines.
                std::multiset<std::string> was(lines_before.begin(), lines_before.end()), now(lines.begin(), lines.end());
                std::vector<std::string> gone, added;
                std::set_difference(was.begin(), was.end(), now.begin(), now.end(), std::back_inserter(gone));
                std::set_difference(now.begin(), now.end(), was.begin(), was.end(), std::back_inserter(added));
                bool cycle_warnings = !gone.empty();
                for (const std::string& l : gone) cycle_warnings = cycle_warnings && l.find("cannot be collected") != std::string::npos;
                o.log_kind = gone.empty() && added.empty() ? "the same lines in another order"
                             : added.empty() && cycle_warnings ? "\"cannot be collected\" warnings left out"
                                                               : "other lines";
            }
            for (const auto& [name, bytes] : files_before)
                if (o.before.empty() && (files.count(name) == 0 || files.at(name) != bytes))
                    o.before = name + " differs:\n" + bytes + "\nnow\n" + (files.count(name) ? files.at(name) : "(none)");
        }
        for (const auto& m : log->messages()) {
            if (m.set == 883 && m.number == 602 && !m.values.empty()) o.referred.push_back(m.values.at(0).s);
            if (m.set == 883 && m.number == 603 && m.values.size() > 1) o.collected.push_back(m.values.at(1).s);
        }
        const testsupport::CsvTable t = testsupport::read_csv(dir_ / (dummy + ".csv"));
        if (t.header.empty() || t.rows.size() != static_cast<std::size_t>(kDays)) return o;
        o.read = true;
        for (std::size_t c = 1; c < t.header.size(); ++c)
            for (std::size_t r = 0; r < t.rows.size(); ++r)
                o.cols[t.header[c]].push_back(c < t.rows[r].size() ? t.rows[r][c] : "?");
        for (int d = 0; d < kDays; ++d)
            if (t.rows[static_cast<std::size_t>(d)].at(0) != testsupport::iso_date(kFirstDay + days{d})) o.read = false;
        return o;
    }

    fs::path dir_;
    std::string modules_ = QOR_BIN_DIR;
    // QOR_DEFS_MODULES_BEFORE=DIR: a program that holds none of the cases
    // of the rule runs with the modules of DIR too, and must give the same
    // log and data sets byte for byte.
    std::string before_;
    bool compare_before_ = false;
};

// One kind of difference: how many programs and runs show it, and the
// smallest program that does.
struct Kind {
    int programs = 0;
    int runs = 0;
    std::map<std::string, int> by_feature;
    std::size_t smallest = 0;
    std::string example;
    int outside = 0;  // programs with none of the cases of the rule
    std::size_t smallest_outside = 0;
    std::string outside_example;
};

TEST_F(DefinitionsStand, EveryOrderWrittenOrReadBackGivesTheModelsOutputs) {
    int programs = kSampleSize;
    if (const char* e = std::getenv("QOR_DEFS_CAMPAIGN")) {
        const std::string v = e;
        programs = v == "full" ? kFullCampaign : std::max(1, std::atoi(e));
    }
    std::uint32_t seed = 64064;
    if (const char* e = std::getenv("QOR_DEFS_SEED")) seed = static_cast<std::uint32_t>(std::strtoul(e, nullptr, 10));
    std::mt19937 rng(seed);
    const std::string lib = "LIBNAME d '" + dir_.string() + "';\n";
    const std::string head = "ID d INTERVAL=DAY;\n";

    std::map<std::string, Kind> kinds;
    // QOR_DEFS_EVERY=FILE: every program that differs, each kind once.
    const char* every = std::getenv("QOR_DEFS_EVERY");
    std::ofstream every_difference;
    if (every) every_difference.open(every);
    std::map<std::string, int> features;
    int runs = 0, orders = 0, failing = 0, standing = 0, dropped = 0, cells = 0, compared_before = 0;
    for (int round = 0; round < programs; ++round) {
        const Case c = random_case(rng);
        const Model m = Modeller(c).run();
        compare_before_ = !before_.empty() && !holds_a_case_of_the_rule(c.features);
        if (compare_before_) ++compared_before;
        for (const std::string& f : c.features) ++features[f];
        standing += static_cast<int>(m.standing.size());
        dropped += static_cast<int>(c.defs.size() - m.standing.size());
        const Columns want_all = wanted(m, true, c);
        const Columns want_events = wanted(m, false, c);
        std::set<std::string> standing_kalmarks, on_cycle_upper;
        for (const Def& d : c.defs)
            if (d.kalmark && m.standing.count(d.name) != 0) standing_kalmarks.insert(upper(d.name));
        for (const std::string& n : m.on_cycle) on_cycle_upper.insert(upper(n));

        std::map<std::string, std::string> found;  // kind -> what differs (first run)
        std::string program0;
        auto differs = [&](const std::string& kind, const std::string& what) {
            ++kinds[kind].runs;
            if (found.count(kind) == 0) found[kind] = what;
        };
        // Outputs against the model, and the warnings.
        auto check = [&](const std::string& step, const Output& o,
                         const Columns& want, const std::string& text) {
            ++runs;
            if (!o.read || o.status > 4) {
                differs(step + ": no output or a failed step", "status " + std::to_string(o.status) + "\n" + text);
                return;
            }
            cells += static_cast<int>(o.cols.size()) * kDays;
            if (!o.before.empty()) differs(step + ": data sets differ from the earlier build's", o.before + "\n" + text);
            if (!o.before_log.empty()) differs(kLogOnly + step + ": the log differs from the earlier build's: " + o.log_kind, o.before_log + "\n" + text);
            std::set<std::string> got_names, want_names;
            for (const auto& [n, v] : o.cols) got_names.insert(n);
            for (const auto& [n, v] : want) want_names.insert(n);
            if (got_names != want_names)
                differs(step + ": other definitions stand than the model's",
                        "got\n" + describe(o.cols) + "model\n" + describe(want) + text);
            else if (!equal(o.cols, want))
                differs(step + ": values differ from the model's", "got\n" + describe(o.cols) + "model\n" + describe(want) + text);
            for (const std::string& n : o.referred)
                if (standing_kalmarks.count(n) != 0)
                    differs(step + ": a drop warning names a KALMARK that stands", n + "\n" + text);
            for (const std::string& n : o.collected)
                if (on_cycle_upper.count(n) == 0)
                    differs(step + ": a cycle warning names a definition on no cycle", n + "\n" + text);
        };
        auto same = [&](const std::string& kind, const Output& a, const Output& b, bool events_only,
                        const std::string& text) {
            if (!a.read || !b.read) return;
            auto pick = [&](const Output& o) {
                std::map<std::string, std::vector<std::string>> r;
                for (const auto& [n, v] : o.cols)
                    if (!events_only || (n.size() > 1 && n[0] == 'e')) r[n] = v;
                return r;
            };
            if (pick(a) != pick(b)) differs(kind, "first\n" + describe(pick(a)) + "then\n" + describe(pick(b)) + text);
        };

        std::vector<Def> order = c.defs;
        Output first;
        for (int o = 0; o < 2; ++o) {
            if (o > 0) std::shuffle(order.begin(), order.end(), rng);
            ++orders;
            const std::string tag = std::to_string(o);
            std::string statements;
            for (const Def& d : order) statements += "  " + d.text + "\n";
            // The writing step.
            const std::string write = lib + "PROC KALMARKS DATA=d.days; " + head + statements +
                                      "  KALMARKDATA OUT=work.marks" + tag + ";\n  EVENTDATA OUT=work.defs" + tag +
                                      ";\n  EVENTDUMMY OUT=work.dw;\nRUN;\n";
            if (o == 0) program0 = write;
            const Output w = run(write, "dw");
            check("KALMARKS, statements", w, want_all, write);
            if (o == 0) first = w;
            else same("KALMARKS, statements: another order gives other outputs", first, w, false, write);
            if (!w.read) continue;

            // The KALMARKs read back, in one of five ways, rows shuffled.
            auto kalmarks_in = [&](std::string* options) {
                const int way = static_cast<int>(rng() % 5);
                switch (way) {
                    case 0:
                        shuffle_rows(dir_, "marks" + tag, {"mk"}, rng);
                        return std::string("  KALMARKDATA IN=work.mk;\n");
                    case 1:
                        shuffle_rows(dir_, "marks" + tag, {"mk"}, rng);
                        *options = "OPTIONS EVENTDS=\"work.mk\";\n";
                        return std::string();
                    case 2:
                        shuffle_rows(dir_, "defs" + tag, {"dk"}, rng);
                        return std::string("  KALMARKDATA IN=work.dk;\n");
                    case 3:
                        shuffle_rows(dir_, "marks" + tag, {"mk1", "mk2"}, rng);
                        return std::string("  KALMARKDATA IN=work.mk1;\n  KALMARKDATA IN=work.mk2;\n");
                    default:
                        shuffle_rows(dir_, "marks" + tag, {"mk1", "mk2"}, rng);
                        *options = "OPTIONS EVENTDS=\"work.mk1 work.mk2\";\n";
                        return std::string();
                }
            };
            std::string events;
            for (const Def& d : order)
                if (!d.kalmark) events += "  " + d.text + "\n";

            // VELDRANIX: the events as statements; it writes them with
            // their shapes (what KALMARKS writes keeps the timing only).
            std::string events_written;
            {
                std::string options;
                const std::string in = kalmarks_in(&options);
                events_written = lib + options + "PROC VELDRANIX DATA=d.days; " + head + in + events +
                                 "  EVENTDATA OUT=work.evs" + tag + ";\n  EVENTDUMMY OUT=work.vs;\nRUN;\n";
                const Output r = run(events_written, "vs");
                check("VELDRANIX, statements", r, want_events, write + events_written);
                same("VELDRANIX, statements: events differ from the writing step's", w, r, true, write + events_written);
            }
            bool points = true;
            for (const Def& d : c.defs) points = points && (d.kalmark || d.shape == "POINT");
            {  // KALMARKS reads both back.
                std::string options;
                const std::string in = kalmarks_in(&options);
                const bool own = points && rng() % 2 == 0;
                shuffle_rows(dir_, (own ? "defs" : "evs") + tag, {"ev"}, rng);
                const std::string text = lib + options + "PROC KALMARKS DATA=d.days; " + head + in +
                                         "  EVENTDATA IN=work.ev;\n  EVENTDUMMY OUT=work.dr;\nRUN;\n";
                const std::string shown = write + (own ? "" : events_written) + text;
                const Output r = run(text, "dr");
                check("KALMARKS, read back", r, want_all, shown);
                same("KALMARKS: the read-back differs from the writing step", w, r, false, shown);
            }
            {  // VELDRANIX: the events read back.
                std::string options;
                const std::string in = kalmarks_in(&options);
                const bool own = points && rng() % 2 == 0;
                shuffle_rows(dir_, (own ? "defs" : "evs") + tag, {"ev"}, rng);
                const std::string text = lib + options + "PROC VELDRANIX DATA=d.days; " + head + in +
                                         "  EVENTDATA IN=work.ev;\n  EVENTDUMMY OUT=work.vr;\nRUN;\n";
                const std::string shown = write + (own ? "" : events_written) + text;
                const Output r = run(text, "vr");
                check("VELDRANIX, read back", r, want_events, shown);
                same("VELDRANIX, read back: events differ from the writing step's", w, r, true, shown);
            }
        }
        // Every KALMARK of the program written by hand (those to be dropped
        // too), its rows shuffled, read with the events as statements.
        if (fs::exists(dir_ / "marks0.csv")) {
            std::string events;
            for (const Def& d : order)
                if (!d.kalmark) events += "  " + d.text + "\n";
            for (const bool veldranix : {false, true}) {
                std::string in, options;
                switch (rng() % 4) {
                    case 0:
                        write_by_hand(dir_, c, {"hk"}, rng);
                        in = "  KALMARKDATA IN=work.hk;\n";
                        break;
                    case 1:
                        write_by_hand(dir_, c, {"hk"}, rng);
                        options = "OPTIONS EVENTDS=\"work.hk\";\n";
                        break;
                    case 2:
                        write_by_hand(dir_, c, {"hk1", "hk2"}, rng);
                        in = "  KALMARKDATA IN=work.hk1;\n  KALMARKDATA IN=work.hk2;\n";
                        break;
                    default:
                        write_by_hand(dir_, c, {"hk1", "hk2"}, rng);
                        options = "OPTIONS EVENTDS=\"work.hk1\";\n";
                        in = "  KALMARKDATA IN=work.hk2;\n";
                        break;
                }
                const std::string text = lib + options + "PROC " + (veldranix ? "VELDRANIX" : "KALMARKS") +
                                         " DATA=d.days; " + head + in + events + "  EVENTDUMMY OUT=work.dh;\nRUN;\n";
                std::string rows;
                for (const char* name : {"hk", "hk1", "hk2"})
                    if (fs::exists(dir_ / (std::string(name) + ".csv"))) {
                        std::ifstream f(dir_ / (std::string(name) + ".csv"));
                        rows += std::string(name) + ".csv:\n" + std::string(std::istreambuf_iterator<char>(f), {});
                    }
                const Output r = run(text, "dh");
                check(veldranix ? "VELDRANIX, KALMARKs written by hand" : "KALMARKS, KALMARKs written by hand", r,
                      veldranix ? want_events : want_all, program0 + rows + text);
                for (const char* name : {"hk", "hk1", "hk2"}) {
                    fs::remove(dir_ / (std::string(name) + ".csv"));
                    fs::remove(dir_ / (std::string(name) + ".schema.json"));
                }
            }
        }
        for (const auto& [kind, what] : found)
            if (!kind.starts_with(kLogOnly)) {
                ++failing;
                break;
            }
        for (const auto& [kind, what] : found) {
            Kind& k = kinds[kind];
            ++k.programs;
            std::string signature;
            for (const std::string& f : c.features) signature += (signature.empty() ? "" : ", ") + f;
            if (signature.empty()) signature = "(none of these)";
            for (const std::string& f : c.features) ++k.by_feature[f];
            if (!holds_a_case_of_the_rule(c.features)) {
                ++k.outside;
                if (k.outside_example.empty() || c.defs.size() < k.smallest_outside) {
                    k.smallest_outside = c.defs.size();
                    k.outside_example = what;
                }
            }
            if (every) every_difference << "== " << kind << " [" << signature << "]\n" << what << "\n";
            if (k.example.empty() || c.defs.size() < k.smallest) {
                k.smallest = c.defs.size();
                k.example = what;
            }
        }
    }

    std::ostringstream report;
    report << programs << " programs (seed " << seed << "), " << orders << " statement orders, " << runs
           << " runs, " << g_shuffled << " data sets read back with rows shuffled, " << cells << " cells; " << standing << " definitions stand, " << dropped
           << " are dropped; " << failing << " programs differ\n";
    if (!before_.empty())
        report << compared_before << " programs with none of the cases of the rule also run with " << before_ << "\n";
    for (const auto& [f, n] : features) report << "  programs with " << f << ": " << n << "\n";
    for (const auto& [kind, k] : kinds) {
        report << "\n== " << kind << ": " << k.programs << " programs, " << k.runs << " runs\n";
        for (const auto& [f, n] : k.by_feature) report << "   " << n << " with " << f << "\n";
        report << "   " << k.outside << " with none of: " << kKeyedToEvent << ", " << kDroppedThrough << ", "
               << kKeyedToCycleWithoutDates << "\n";
        report << "-- smallest (" << k.smallest << " definitions):\n" << k.example << "\n";
        if (k.outside != 0)
            report << "-- smallest with none of these (" << k.smallest_outside << " definitions):\n"
                   << k.outside_example << "\n";
    }
    if (const char* path = std::getenv("QOR_DEFS_REPORT")) std::ofstream(path) << report.str();
    // The sample holds what it must, or it shows nothing.
    EXPECT_GT(features[kKeyedToCycleWithoutDates], programs / 10);
    EXPECT_GT(features[kDroppedThrough], programs / 10);
    EXPECT_GT(features[kKeyedToEvent], programs / 10);
    EXPECT_GT(dropped, programs);
    EXPECT_GT(standing, 2 * programs);
    EXPECT_EQ(failing, 0) << report.str();
}

}  // namespace
}  // namespace qor::eval::testing
