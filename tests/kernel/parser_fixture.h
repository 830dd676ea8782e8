// A session with a grammar block and parse results for parser tests, fake
// data sets, interval names and formats behind the parser's hooks, and a
// readable dump of the statement nodes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "events/parse_callback.h"
#include "front/grammar/grammar.h"
#include "host/grammar_names.h"
#include "host/parse.h"
#include "kernel/log.h"
#include "kernel/parser/engine.h"
#include "kernel/parser/hooks.h"
#include "kernel/session.h"

namespace qor::kernel::test {

namespace proc_slot = grammar::proc_slot;
namespace proc_flag = grammar::proc_flag;
namespace def_slot = grammar::def_slot;
namespace data_slot = grammar::data_slot;

// One data set the fake open_dataset hook handed out: the request's name, output switch and label,
// plus a fixed column list.
struct FakeDataSet {
    std::string name;
    bool output = false;
    std::string label;
    std::vector<parser::VariableInfo> vars;
};

class ParserFixture {
public:
    explicit ParserFixture(const grammar::GrammarTables& tables = grammar::kKalmarksTables) {
        // The log gets no output stream; tests read its recorded messages through
        // session_.log().messages() instead.
        session_.log().set_stream(nullptr);
        block_ = grammar::grammar_block(tables);
        // The parse results hang in the run record's chain, where the
        // module's callback finds them.
        auto* r1 = static_cast<uint8_t*>(session_.host()->run->parse_chain);
        uint8_t* r2 = nullptr;
        std::memcpy(&r2, r1 + kRunChainR1ToR2, sizeof r2);
        ParseResults* p = &pr_;
        std::memcpy(r2 + kRunChainResults, &p, sizeof p);
        pr_.callback = &events::zevt_parse_callback;

        auto& h = parser::hooks();
        h = parser::default_hooks();
        // "missing.ds" is refused with a reason. Any other name gets a new FakeDataSet, whose
        // address is the handle. A deque keeps earlier elements in place on emplace_back, so
        // handles already given out stay valid.
        h.open_dataset = [this](const parser::DataSetRequest& r, std::string& why) -> void* {
            if (r.name == "missing.ds") {
                why = "it does not exist";
                return nullptr;
            }
            auto& d = data_sets.emplace_back();
            d.name = r.name;
            d.output = r.output;
            d.label = r.label;
            // Eight columns numbered 1 to 8; the third field is set only for region and name.
            d.vars = {{"date", 1, false}, {"sales", 2, false}, {"region", 3, true}, {"x1", 4, false},
                      {"x2", 5, false},   {"x3", 6, false},     {"start", 7, false}, {"name", 8, true}};
            return &d;
        };
        // Returns whatever the test put in default_ds, which is null unless set, so by default
        // there is no implicit input.
        h.default_dataset = [this]() -> void* { return default_ds; };
        h.variables = [](void* data_set, std::vector<parser::VariableInfo>& out) {
            out = static_cast<FakeDataSet*>(data_set)->vars;
            return true;
        };
        h.parse_interval = [](const std::string& name, void* desc, std::string& why) {
            if (name.rfind("BAD", 0) == 0) {
                why = "it is not an interval name";
                return false;
            }
            // Copies at most 21 bytes of the name to offset 20 of the descriptor. The dump's 'i'
            // case reads it back from the same offset.
            std::memcpy(static_cast<char*>(desc) + 20, name.data(), std::min<std::size_t>(name.size(), 21));
            return true;
        };
        // Only DAY2 is known. Values go from from+2 up to to in steps of 2, so 1 TO 7 gives 3, 5,
        // 7. The loop adds while the list holds at most limit values, so it can stop at limit+1
        // values.
        h.interval_range = [](const std::string& name, char, double from, double to, int64_t limit,
                              std::vector<double>& values, std::string& why) {
            if (name != "DAY2") {
                why = "unknown step";
                return false;
            }
            for (double v = from + 2; v <= to && static_cast<int64_t>(values.size()) <= limit; v += 2) values.push_back(v);
            return true;
        };
        // NOSUCH gets -1; any other name gets its length as the id, so DATE gives 4.
        h.format_id = [](const std::string& name) { return name == "NOSUCH" ? -1 : static_cast<int32_t>(name.size()); };
    }
    // The hooks are global and the lambdas capture this, so they are reset before the fixture goes
    // away.
    ~ParserFixture() { parser::hooks() = parser::default_hooks(); }

    // Parses into fresh parse results, as each step has its own.
    int32_t parse(const std::string& text, int32_t mode = 0) {
        // Assigning keeps pr_'s address, so the pointer the constructor stored in the run chain
        // still finds it. The callback is set again because the reset clears it.
        pr_ = ParseResults{};
        pr_.callback = &events::zevt_parse_callback;
        return parser::parse_statements(&block_, &pr_, mode, text);
    }

    ParseResults& pr() { return pr_; }
    GrammarBlock& block() { return block_; }
    Session& session() { return session_; }

    // Messages of the parser's set, as "number: values".
    std::vector<std::string> parser_messages() {
        std::vector<std::string> out;
        for (const auto& m : session_.log().messages()) {
            // Only set 9003 counts. Integer values print in decimal and the rest as text, so
            // message 24 with values 1, 1, 15, nosuch, DATA gives "24: 1 1 15 nosuch DATA".
            if (m.set != 9003) continue;
            std::string s = std::to_string(m.number) + ":";
            for (const auto& v : m.values) s += " " + (v.kind == 'i' ? std::to_string(v.i) : v.s);
            out.push_back(s);
        }
        return out;
    }
    int errors() {
        int n = 0;
        // Counts messages of set 9003 with severity 'E'.
        for (const auto& m : session_.log().messages()) n += m.set == 9003 && m.severity == 'E';
        return n;
    }

    std::string dump() const { return dump_nodes(pr_.first); }

    static std::string dump_nodes(const StatementNode* first);

    std::deque<FakeDataSet> data_sets;
    void* default_ds = nullptr;

private:
    Session session_;
    GrammarBlock block_{};
    ParseResults pr_{};
};

// The kind of a slot as the handlers read it: n number, c letter, t text,
// h data set, i interval, f format, v variable list, l numeric list,
// w name list.
// The statement scope of a node's keyword: the procedure statement, the
// KALMARKDSOPT statement, a data statement or a definition statement.
enum class Scope { Proc, DsOpt, Data, Dummy, Def };

// Any keyword not named here counts as a definition statement.
inline Scope scope_of(const std::string& kw) {
    if (kw == "KALMARKS" || kw == "VELDRANIX") return Scope::Proc;
    if (kw == "KALMARKDSOPT") return Scope::DsOpt;
    if (kw == "EVENTDATA" || kw == "KALMARKDATA") return Scope::Data;
    if (kw == "EVENTDUMMY" || kw == "KALMARKCALENDAR" || kw == "KALMARKLIST" || kw == "KALMARKPERIODS")
        return Scope::Dummy;
    return Scope::Def;
}

// The highest slot index the dump walks for the keyword's scope; the final return is reached only
// if the switch covers no case.
inline int last_slot(const std::string& kw) {
    switch (scope_of(kw)) {
        case Scope::Proc: return grammar::proc_slot::kLast;
        case Scope::DsOpt: return grammar::dsopt_slot::kLast;
        case Scope::Data: return grammar::data_slot::kLastData;
        case Scope::Dummy: return grammar::data_slot::kLastDummy;
        case Scope::Def: return grammar::def_slot::kLast;
    }
    return 0;
}

// In the definition scope, the Values slot is a numeric list for EVENTDEF and KALMARKDEF but a
// name list for the other definition keywords.
inline char slot_kind(const std::string& kw, int s) {
    switch (scope_of(kw)) {
        case Scope::Proc: {
            namespace slot = grammar::proc_slot;
            if (s == slot::kBy || s == slot::kVar || s == slot::kId) return 'v';
            if (s == slot::kData) return 'h';
            if (s == slot::kInterval) return 'i';
            if (s == slot::kAlign) return 'c';
            if (s == slot::kFormat) return 'f';
            return 'n';
        }
        case Scope::Def: {
            namespace slot = grammar::def_slot;
            const bool def = kw == "EVENTDEF" || kw == "KALMARKDEF";
            if (s == slot::kName || s == slot::kKeyNames || (s == slot::kValues && !def)) return 'w';
            if (s == slot::kValues || s == slot::kKeys || s == slot::kTimingTypes || s == slot::kTimingGroups)
                return 'l';
            if (s == slot::kPulse || s == slot::kPeriod) return 'i';
            if (s == slot::kLabel || s == slot::kLocale) return 't';
            return 'n';
        }
        case Scope::DsOpt: return s == grammar::dsopt_slot::kLocale ? 't' : 'n';
        case Scope::Data:
        case Scope::Dummy:
            if (s == grammar::data_slot::kIn || s == grammar::data_slot::kOut) return 'h';
            if (s == grammar::data_slot::kSummary) return 't';
            return 'n';
    }
    return 'n';
}

// The grammar's name of a slot or flag of the node's statement, else its
// number. EVENTGROUP's flags have names of their own.
template <std::size_t N>
std::string name_in(const grammar::NamedNumber (&names)[N], int value, const std::string& kw, const char* fallback) {
    // A name starting with "Group" matches only for EVENTGROUP, and any other name only for other
    // keywords. A value with no match prints as the fallback followed by the number, such as f12
    // for an unnamed flag 12.
    const bool group = kw == "EVENTGROUP";
    for (const auto& n : names)
        if (n.value == value && (std::string(n.name).rfind("Group", 0) == 0) == group) return n.name;
    std::ostringstream o;
    o << fallback << value;
    return o.str();
}

inline std::string slot_name(const std::string& kw, int s) {
    switch (scope_of(kw)) {
        case Scope::Proc: return name_in(grammar::proc_slot::kNames, s, kw, "");
        case Scope::DsOpt: return name_in(grammar::dsopt_slot::kNames, s, kw, "");
        case Scope::Data:
        case Scope::Dummy: return name_in(grammar::data_slot::kNames, s, kw, "");
        // The keyword is passed as empty, so Group names are never chosen for definition slots.
        case Scope::Def: return name_in(grammar::def_slot::kNames, s, "", "");
    }
    return {};
}

inline std::string flag_name(const std::string& kw, int b) {
    switch (scope_of(kw)) {
        case Scope::Proc: return name_in(grammar::proc_flag::kNames, b, kw, "f");
        case Scope::DsOpt: return name_in(grammar::dsopt_flag::kNames, b, kw, "f");
        case Scope::Data:
        case Scope::Dummy: return name_in(grammar::data_flag::kNames, b, kw, "f");
        case Scope::Def: return name_in(grammar::def_flag::kNames, b, kw, "f");
    }
    return {};
}

inline std::string num(double v) {
    std::ostringstream o;
    o << v;
    return o.str();
}

inline std::string ParserFixture::dump_nodes(const StatementNode* first) {
    std::ostringstream out;
    for (const StatementNode* n = first; n != nullptr; n = n->next) {
        // The keyword field is 32 bytes padded with blanks. Trailing blanks are cut, and an
        // all-blank field becomes empty because npos + 1 wraps to 0.
        std::string kw(n->keyword, 32);
        kw.erase(kw.find_last_not_of(' ') + 1);
        out << kw;
        // Each of the 64 flag bits that is set prints its name after the keyword, before any slot.
        for (int b = 0; b < 64; ++b)
            if (node_flag(n, b)) out << " " << flag_name(kw, b);
        const int last = last_slot(kw);
        for (int s = 0; s <= last; ++s) {
            const OptionSlot& sl = n->slots[s];
            // Absent slots are left out, so a node prints only what its statement set.
            if (sl.present == 0) continue;
            out << " | " << slot_name(kw, s) << "=";
            switch (slot_kind(kw, s)) {
                case 'n': out << num(sl.number); break;
                case 'c': out << sl.letter; break;
                case 't': out << "'" << std::string(static_cast<const char*>(sl.items), static_cast<std::size_t>(sl.count)) << "'"; break;
                case 'h': {
                    // Reads the handle as a FakeDataSet, so it matches only data sets opened
                    // through this fixture's hook.
                    auto* d = static_cast<const FakeDataSet*>(sl.pointer);
                    out << "ds(" << d->name << (d->output ? ",out" : "") << (d->label.empty() ? "" : ",label=" + d->label) << ")";
                    break;
                }
                case 'i': out << "int(" << static_cast<const char*>(sl.pointer) + 20 << ")"; break;
                case 'f': {
                    auto* f = static_cast<const SlotFormat*>(sl.items);
                    out << "fmt(w" << f->width << ",d" << f->decimals << ",id" << f->id << ")";
                    break;
                }
                case 'v':
                    out << "[";
                    for (int i = 0; i < sl.count; ++i) out << (i ? " " : "") << static_cast<const int32_t*>(sl.items)[i];
                    out << "]";
                    break;
                case 'l':
                    out << "[";
                    for (int i = 0; i < sl.count; ++i) out << (i ? " " : "") << num(static_cast<const double*>(sl.items)[i]);
                    out << "]";
                    break;
                case 'w': {
                    out << "{";
                    int i = 0;
                    // Names are kept in a chain of blocks as length-prefixed strings: "ok" is
                    // stored as the byte 2 followed by o and k. The index i runs on across blocks
                    // up to each block's last_index.
                    for (auto* b = static_cast<const NameBlock*>(sl.items); b != nullptr; b = b->next) {
                        const uint8_t* p = b->strings;
                        for (; i <= b->last_index; ++i) {
                            out << (i ? " " : "") << std::string(reinterpret_cast<const char*>(p + 1), p[0]);
                            p += 1 + p[0];
                        }
                    }
                    out << "}";
                    // When the names walked differ from the slot's count, the count is shown too.
                    if (i != sl.count) out << "#count=" << sl.count;
                    break;
                }
            }
        }
        out << "\n";
    }
    return out.str();
}

}  // namespace qor::kernel::test
