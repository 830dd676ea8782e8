/*
 * Holds the session's options as upper-case names with their text values, checks each value before
 * it is stored, and hands options to modules through services. set runs check first, so its own
 * parsing of a value cannot fail. It then applies the options that change kernel state: YEARCUTOFF
 * and LOCALE are kept in their own fields, MEMSIZE sets the memory a step may use, NLSCOMPARE sets
 * the session's comparison, and INTERVALDS drops the custom intervals loaded so far. Every value
 * is read with its outer blanks and one enclosing pair of parentheses removed.
 */
#include "kernel/options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "interval/custom.h"
#include "kernel/extension.h"
#include "kernel/session.h"

// The option check and the interval tables share one limit on the number of INTERVALDS entries.
static_assert(qor::kernel::Options::kIntervaldsMax == qor::kMaxIntervalDsEntries);

namespace qor::kernel {

// Only ASCII letters change; every other byte passes as it is.
std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return u;
}

namespace {

bool parse_int(std::string_view v, int64_t& out) {
    // The whole text must be digits with an optional leading minus. Blanks, a plus sign or
    // trailing text make it fail, and so does an empty text.
    auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    return r.ec == std::errc() && r.ptr == v.data() + v.size();
}

// Memory sizes: digits with an optional K, M or G.
bool parse_size(std::string_view v, int64_t& out) {
    if (v.empty()) return false;
    int64_t mult = 1;
    // The suffix may be in either case: "8m" gives 8 times 1048576, which is 8388608 bytes.
    const char last = static_cast<char>(std::toupper(static_cast<unsigned char>(v.back())));
    if (last == 'K' || last == 'M' || last == 'G') {
        mult = last == 'K' ? 1024 : last == 'M' ? 1024 * 1024 : 1024LL * 1024 * 1024;
        v.remove_suffix(1);
    }
    int64_t n = 0;
    // The limit check keeps n * mult within int64_t. A bare suffix such as "K" leaves nothing to
    // parse and fails.
    if (!parse_int(v, n) || n < 0 || n > INT64_MAX / mult) return false;
    out = n * mult;
    return true;
}

}  // namespace

Options::Options() {
    values_["EVENTDS"] = "DEFAULTS";
    values_["YEARCUTOFF"] = "1926";
    values_["LOCALE"] = "en";
}

namespace {

// True when v is one parenthesised group: its first '(' closes at its end.
bool enclosed(std::string_view v) {
    if (v.size() < 2 || v.front() != '(' || v.back() != ')') return false;
    // "(a)(b)" is not enclosed: its first '(' closes at index 2, before the end, so the value
    // stays as written.
    int depth = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '(') ++depth;
        else if (v[i] == ')' && --depth == 0) return i + 1 == v.size();
    }
    return false;
}

// A value in parentheses stands for what is inside them.
std::string_view unparenthesize(std::string_view v) {
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    // Only one layer is removed: "((x))" reads as "(x)".
    if (enclosed(v)) {
        v.remove_prefix(1);
        v.remove_suffix(1);
        while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
        while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    }
    return v;
}

// INTERVALDS: entries NAME=[LIBREF.]MEMBER, separated by blanks, commas,
// parentheses or equals signs, as the procedures split them.
// A name of the language: a letter or underscore first, then letters,
// digits and underscores, at most `max` characters.
bool language_name(std::string_view n, std::size_t max) {
    if (n.empty() || n.size() > max) return false;
    for (std::size_t i = 0; i < n.size(); ++i) {
        const char c = n[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        // Digits are allowed after the first character only, so "_1" is a name and "1A" is not.
        if (!letter && !(c >= '0' && c <= '9' && i > 0)) return false;
    }
    return true;
}

std::string check_intervalds(std::string_view v) {
    auto delimiter = [](char c) { return c == ' ' || c == '(' || c == ')' || c == ',' || c == '='; };
    // An equals sign with no interval name before it (`(=x)`).
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '=') continue;
        std::size_t b = i;
        while (b > 0 && v[b - 1] == ' ') --b;
        // Only blanks or a delimiter before the '=' count as no name: for "(=x)" the error quotes
        // "=x".
        if (b == 0 || delimiter(v[b - 1])) {
            b = i;
            std::size_t e = i + 1;
            while (e < v.size() && v[e] == ' ') ++e;
            while (e < v.size() && !delimiter(v[e])) ++e;
            return "INTERVALDS= entry \"" + std::string(v.substr(b, e - b)) +
                   "\" has no interval name before its = (write NAME=LIBREF.MEMBER)";
        }
    }
    // Tokens pair up by position only. The first of each pair is the interval name and the second
    // its data set, whatever delimiters stand between them.
    std::vector<std::string_view> tokens;
    for (std::size_t i = 0; i < v.size();) {
        if (delimiter(v[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < v.size() && !delimiter(v[j])) ++j;
        tokens.push_back(v.substr(i, j - i));
        i = j;
    }
    // An odd count leaves the last token without a data set.
    if (tokens.size() % 2 != 0)
        return "INTERVALDS= entry " + upper(tokens.back()) + " names no data set (write NAME=LIBREF.MEMBER)";
    if (tokens.size() / 2 > Options::kIntervaldsMax)
        return "INTERVALDS= may list at most " + std::to_string(Options::kIntervaldsMax) + " intervals, not " +
               std::to_string(tokens.size() / 2);
    for (std::size_t k = 0; k < tokens.size(); k += 2) {
        const std::string_view data_set = tokens[k + 1];
        // Only the first dot splits library from member, so "a.b.c" has the member "b.c" and fails
        // the name check. ".mem" has an empty library, which is not a name.
        const std::size_t dot = data_set.find('.');
        const std::string_view lib = dot == std::string_view::npos ? std::string_view{} : data_set.substr(0, dot);
        const std::string_view mem = dot == std::string_view::npos ? data_set : data_set.substr(dot + 1);
        const std::string entry = upper(tokens[k]) + "=" + upper(data_set);
        if (lib.size() > 8)
            return "INTERVALDS= entry " + entry + ": the library name " + upper(lib) + " is longer than 8 characters";
        if (mem.empty() || mem.size() > 32)
            return "INTERVALDS= entry " + entry + ": the data set name must have 1 to 32 characters";
        if ((dot != std::string_view::npos && !language_name(lib, 8)) || !language_name(mem, 32))
            return "INTERVALDS= entry " + entry + ": " + std::string(data_set) +
                   " is not a data set name (MEMBER or LIBREF.MEMBER, of letters, digits and underscores, not "
                   "starting with a digit)";
    }
    return {};
}

constexpr const char* kKnownOptions = "DEBUG, EVENTDS, INTERVALDS, LOCALE, MEMSIZE, NLSCOMPARE, RANGEMAX and YEARCUTOFF";

}  // namespace

std::string Options::check(std::string_view name, std::string_view value) {
    const std::string n = upper(name);
    const std::string_view v = unparenthesize(value);
    // Any DEBUG value is accepted; unused_words reports the words it does not recognise.
    if (n == "DEBUG") return {};
    if (n == "INTERVALDS") return check_intervalds(v);
    if (n == "EVENTDS") {
        if (v.size() > kEventdsMax)
            return "EVENTDS= may have at most " + std::to_string(kEventdsMax) + " characters";
        return {};
    }
    if (n == "YEARCUTOFF") {
        int64_t y = 0;
        // The value is checked after unparenthesize, so "(1926)" passes as 1926, while "+1926"
        // fails parse_int.
        if (!parse_int(v, y) || y < 1582 || y > 19900) return "YEARCUTOFF= must be a year from 1582 to 19900";
        return {};
    }
    if (n == "LOCALE") {
        if (v.empty() || v.size() > 32) return "LOCALE= must have 1 to 32 characters";
        return {};
    }
    if (n == "MEMSIZE") {
        int64_t b = 0;
        if (!parse_size(v, b)) return "MEMSIZE= must be a number of bytes, optionally with K, M or G";
        return {};
    }
    if (n == "NLSCOMPARE") {
        const std::string u = upper(v);
        if (u != "YES" && u != "NO") return "NLSCOMPARE= must be YES or NO";
        return {};
    }
    if (n == "RANGEMAX") {
        int64_t m = 0;
        if (!parse_int(v, m) || m < 1 || m > 2147483647) return "RANGEMAX= must be a count from 1 to 2147483647";
        return {};
    }
    // Reached only when no known option matched.
    if (n.empty()) return "an option needs a name";
    return "unknown option " + n + " (the options are " + kKnownOptions + ")";
}

std::string Options::unused_words(std::string_view name, std::string_view value) {
    if (upper(name) != "DEBUG") return {};
    // The traces are found by these words anywhere in the value.
    static constexpr std::string_view kTraces[] = {"SYN", "SEM", "AXIS", "DEFS"};
    // The value is read in upper case, so "syn" counts as well.
    const std::string v = upper(unparenthesize(value));
    std::string unknown;
    for (std::size_t i = 0; i < v.size();) {
        const auto separator = [](char c) { return c == ' ' || c == ',' || c == '"' || c == '\''; };
        if (separator(v[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < v.size() && !separator(v[j])) ++j;
        const std::string_view word(v.data() + i, j - i);
        bool known = false;
        // A word is known when it holds a trace name anywhere in it: "SYNTAX" and "DEFSX" pass,
        // "AXES" does not.
        for (const std::string_view t : kTraces) known = known || word.find(t) != std::string_view::npos;
        if (!known) unknown += (unknown.empty() ? "" : ", ") + std::string(word);
        i = j;
    }
    if (unknown.empty()) return {};
    return "DEBUG= holds " + unknown + ", which names no trace (the traces are SYN, SEM, AXIS and DEFS); it is ignored";
}

std::string Options::set(std::string_view name, std::string_view value) {
    if (std::string why = check(name, value); !why.empty()) return why;
    const std::string n = upper(name);
    const std::string v(unparenthesize(value));
    if (n == "YEARCUTOFF") {
        int64_t y = 0;
        // check has already accepted the value, so the parse results need no test here.
        parse_int(v, y);
        year_cutoff_ = static_cast<int32_t>(y);
    } else if (n == "LOCALE") {
        locale_ = v;
    } else if (n == "MEMSIZE") {
        int64_t b = 0;
        parse_size(v, b);
        session().memory().set_available(b);
    } else if (n == "INTERVALDS") {
        // Entries registered and tables loaded under the earlier value are
        // dropped: the next step reads the new one.
        values_[n] = v;
        forget_custom_intervals(session());
        return {};
    } else if (n == "NLSCOMPARE") {
        session().set_nls_compare(upper(v) == "YES");
        values_[n] = upper(v);
        return {};
    }
    // YEARCUTOFF, LOCALE, MEMSIZE, EVENTDS, RANGEMAX and DEBUG reach this store and keep the text
    // without its outer parentheses; NLSCOMPARE and INTERVALDS stored theirs above.
    values_[n] = v;
    return {};
}

std::optional<std::string> Options::get(std::string_view name) const {
    auto it = values_.find(upper(name));
    // Names are looked up in upper case. EVENTDS, YEARCUTOFF and LOCALE start with values from the
    // constructor; the other options have a value only once set.
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

// ---------------------------------------------------------------------------
// Services

namespace {

// host_opt_get: a fresh writable copy per call, owned by the step.
char* svc_opt_get(const char* name, void*) {
    if (name == nullptr) return nullptr;
    auto v = session().options().get(name);
    if (!v) return nullptr;
    char* copy = session().step_copy(*v);
    // A null would read as an option that is not set: without memory for
    // the copy the step ends with the memory-shortage code instead.
    if (copy == nullptr) session().end_step_short_of_memory(static_cast<int64_t>(v->size()) + 1);
    return copy;
}

int32_t svc_opt_get_text(const char* name, int32_t name_length, int32_t, int32_t, int32_t max_length,
                         char** text_out, int32_t* length_out, int32_t, void*) {
    if (name == nullptr || text_out == nullptr || length_out == nullptr) return -1;
    // A negative name length reads as an empty name; check refuses an empty name, so no option is
    // stored under it.
    auto v = session().options().get(std::string_view(name, static_cast<std::size_t>(std::max(0, name_length))));
    if (!v) return -1;
    std::string text = *v;
    // EVENTDS is handed out between delimiters.
    if (upper(std::string_view(name, static_cast<std::size_t>(name_length))) == "EVENTDS") text = "(" + text + ")";
    // A positive max_length cuts the text. EVENTDS holding DEFAULTS is handed out as "(DEFAULTS)",
    // 10 characters, or as "(DEFA" when max_length is 5. The copy is allocated one byte longer, so
    // it ends in NUL, and svc_opt_free_text frees it.
    if (max_length > 0 && static_cast<int32_t>(text.size()) > max_length) text.resize(static_cast<std::size_t>(max_length));
    auto* copy = static_cast<char*>(std::calloc(text.size() + 1, 1));
    if (copy == nullptr) return kStatusNoMemory;
    std::memcpy(copy, text.data(), text.size());
    *text_out = copy;
    *length_out = static_cast<int32_t>(text.size());
    return 0;
}

void svc_opt_free_text(void*, char* text) { std::free(text); }

int32_t svc_opt_get_int(int32_t number, int32_t, int32_t* value_out, int32_t* second_out, void*) {
    if (value_out == nullptr) return -1;
    // Only the YEARCUTOFF number is answered; the second value is set to 0.
    if (number != Options::kYearCutoffNumber) return -1;
    *value_out = session().options().year_cutoff();
    if (second_out != nullptr) *second_out = 0;
    return 0;
}

int32_t svc_locale_current(void*, HostLocale* out) {
    if (out == nullptr) return -1;
    const std::string& l = session().options().locale();
    std::memset(out, 0, sizeof *out);
    // The name is cut to leave its last byte for the NUL that memset wrote.
    const auto n = std::min<std::size_t>(l.size(), sizeof out->name - 1);
    std::memcpy(out->name, l.data(), n);
    out->length = static_cast<int32_t>(n);
    return 0;
}

}  // namespace

void install_option_services(Session& s) {
    s.provide<svc::host_opt_get>(&svc_opt_get);
    s.provide<svc::host_opt_get_text>(&svc_opt_get_text);
    s.provide<svc::host_opt_free_text>(&svc_opt_free_text);
    s.provide<svc::host_opt_get_int>(&svc_opt_get_int);
    s.provide<svc::host_locale_current>(&svc_locale_current);
}

}  // namespace qor::kernel
