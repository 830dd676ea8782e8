/*
 * Supplies the kernel's own implementations of the parser's hooks and the limit on timing ranges.
 * Data-set requests go to the data-set layer, interval names and steps go to the interval engine
 * (zintparse and zintnx2), and format names go to the formats table. `hooks()` holds one Hooks
 * object that `default_hooks` fills on first use, so another layer can replace a member through
 * the returned reference. `range_limit` reads the session's option and falls back to the host
 * default.
 */
#include "kernel/parser/hooks.h"

#include <cmath>
#include <cstring>

#include "host/range_limit.h"
#include "interval/interval.h"
#include "kernel/dataset/formats.h"
#include "kernel/dataset/state.h"
#include "kernel/dataset/datasets.h"
#include "kernel/session.h"

namespace qor::kernel::parser {

namespace {

// Turns an interval reader's return code into the reason shown to the user; any code not listed
// here reads as "not the name of an interval".
const char* interval_problem(int32_t rc) {
    switch (rc) {
        case kIntBadMultiplier: return "its multiplier is not valid";
        case kIntBadShift: return "its shift is not valid for the interval";
        case kIntBadLength: return "it is too long";
        case kIntBadSuffix: return "its ending is not valid";
        case kIntNoCustomTable: return "the periods of this custom interval cannot be read from its INTERVALDS data set";
        default: return "it is not the name of an interval";
    }
}

// zintparse reads the name by pointer and length into d; on any code other than kIntOk, `why` gets
// the reason and d is not to be used.
bool read_interval(const std::string& name, IntervalDesc& d, std::string& why) {
    const int32_t rc = zintparse(name.data(), static_cast<int32_t>(name.size()), &d);
    if (rc != kIntOk) {
        why = interval_problem(rc);
        return false;
    }
    return true;
}

// Reads into a local descriptor and copies it out only on success, so a failed read leaves the
// caller's buffer untouched; desc must hold sizeof(IntervalDesc) bytes.
bool parse_interval(const std::string& name, void* desc, std::string& why) {
    IntervalDesc d{};
    if (!read_interval(name, d, why)) return false;
    std::memcpy(desc, &d, sizeof d);
    return true;
}

const char* kind_text(char kind) { return kind == 'd' ? "dates" : kind == 's' ? "datetimes and times" : "numbers"; }

// The interval starts after `from` up to `to`; a first value off the grid
// of the rest is the statement handler's to drop.
bool interval_range(const std::string& name, char kind, double from, double to, int64_t limit,
                    std::vector<double>& values, std::string& why) {
    IntervalDesc d{};
    if (!read_interval(name, d, why)) return false;
    // d.state holds the kind of value the interval steps, so an interval of dates cannot be used
    // to step datetimes.
    if (d.state != kind) {
        why = std::string("the interval ").append(name).append(" does not step ").append(kind_text(kind));
        return false;
    }
    // The k-th value is always computed from `from` with k intervals, not from the previous value;
    // values at or before `from` are skipped, and the first value past `to` ends the range
    // successfully.
    for (int64_t k = 1;; ++k) {
        const double v = zintnx2(&d, from, static_cast<double>(k));
        if (std::isnan(v)) {
            why = "the values leave the range of valid dates";
            return false;
        }
        if (v > to) return true;
        if (v <= from) continue;
        // One more than the limit tells the caller the range is too long.
        values.push_back(v);
        // The loop stops at `limit` values even when `to` has not been reached, so the caller sees
        // a full vector and not an error.
        if (static_cast<int64_t>(values.size()) >= limit) return true;
    }
}

// Data sets of the kernel's data-set layer. A name that cannot be opened
// is reported by that layer, which says why.
void* open_dataset(const DataSetRequest& request, std::string& why) {
    // `why` is cleared so that a null handle with an empty reason means the data-set layer has
    // already reported the failure.
    why.clear();
    const dataset::Mode mode = request.output ? dataset::Mode::Output : dataset::Mode::Input;
    HostDataSet* handle = dataset::open_name(request.name, mode);
    // The label is kept to at most 256 characters and is set only when the handle opens and maps
    // to a DataSet.
    if (handle != nullptr && request.has_label) {
        if (dataset::DataSet* d = dataset::from_handle(handle)) d->schema.label = request.label.substr(0, 256);
    }
    return handle;
}

// The data set the session created last, opened as an input.
void* default_dataset() {
    const std::string& name = dataset::state().last_created;
    // An empty name means no data set has been created in the session, so there is no default and
    // the result is null.
    return name.empty() ? nullptr : dataset::open_name(name, dataset::Mode::Input);
}

bool variables(void* handle, std::vector<VariableInfo>& out) {
    const dataset::DataSet* d = dataset::from_handle(handle);
    if (d == nullptr) return false;
    // `out` is cleared only after the handle resolves, so a false result leaves the caller's
    // vector as it was. Variables are numbered from 1 in schema order, and non-numeric columns
    // count as character.
    out.clear();
    int32_t number = 0;
    for (const Column& c : d->schema.columns) out.push_back({c.name, ++number, !c.numeric});
    return true;
}

void by_notsorted(void* handle, bool notsorted) {
    dataset::set_notsorted(static_cast<HostDataSet*>(handle), notsorted);
}

int32_t format_id(const std::string& name) {
    const formats::Format* f = formats::find(name);
    // An unknown name gives -1.
    return f != nullptr ? f->id : -1;
}

}  // namespace

Hooks default_hooks() {
    Hooks h;
    h.open_dataset = &open_dataset;
    h.default_dataset = &default_dataset;
    h.variables = &variables;
    h.parse_interval = &parse_interval;
    h.interval_range = &interval_range;
    h.format_id = &format_id;
    h.by_notsorted = &by_notsorted;
    return h;
}

Hooks& hooks() {
    // The static local is built once, on first call; every later call returns the same object, so
    // hooks replaced through this reference stay in place.
    static Hooks h = default_hooks();
    return h;
}

int64_t range_limit() {
    // With no current session there are no options to read, so session() is called only after this
    // check.
    if (Session::current() == nullptr) return host::kDefaultRangeLimit;
    const auto v = session().options().get(host::kRangeLimitOption);
    if (!v) return host::kDefaultRangeLimit;
    return host::range_limit_of(*v);
}

}  // namespace qor::kernel::parser
