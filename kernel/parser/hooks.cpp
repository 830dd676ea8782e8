#include "kernel/parser/hooks.h"

#include <charconv>

#include "kernel/session.h"

namespace qor::kernel::parser {

Hooks& hooks() {
    static Hooks h;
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
