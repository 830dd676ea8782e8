#include "kernel/parser/hooks.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "interval/interval.h"
#include "kernel/session.h"

namespace qor::kernel::parser {

namespace {

const char* interval_problem(int32_t rc) {
    switch (rc) {
        case kIntBadMultiplier: return "its multiplier is not valid";
        case kIntBadShift: return "its shift is not valid for the interval";
        case kIntBadLength: return "it is too long";
        case kIntBadSuffix: return "its ending is not valid";
        default: return "it is not the name of an interval";
    }
}

bool read_interval(const std::string& name, IntervalDesc& d, std::string& why) {
    const int32_t rc = zintparse(name.data(), static_cast<int32_t>(name.size()), &d);
    if (rc != kIntOk) {
        why = interval_problem(rc);
        return false;
    }
    return true;
}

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
    if (d.state != kind) {
        why = std::string("the interval ").append(name).append(" does not step ").append(kind_text(kind));
        return false;
    }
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
        if (static_cast<int64_t>(values.size()) >= limit) return true;
    }
}

}  // namespace

Hooks default_hooks() {
    Hooks h;
    h.parse_interval = &parse_interval;
    h.interval_range = &interval_range;
    return h;
}

Hooks& hooks() {
    static Hooks h = default_hooks();
    return h;
}

int64_t range_limit() {
    if (Session::current() == nullptr) return kDefaultRangeLimit;
    const auto v = session().options().get("RANGEMAX");
    if (!v) return kDefaultRangeLimit;
    int64_t n = 0;
    auto r = std::from_chars(v->data(), v->data() + v->size(), n);
    return r.ec == std::errc() && n > 0 ? n : kDefaultRangeLimit;
}

}  // namespace qor::kernel::parser
