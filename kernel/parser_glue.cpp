// What the statement parser needs of the data sets, the interval engine and
// the formats: the hooks of kernel/parser/hooks.h, installed with the
// parser's services.
#include <cmath>
#include <cstring>

#include "interval/interval.h"
#include "kernel/dataset/formats.h"
#include "kernel/dataset/state.h"
#include "kernel/datasets.h"
#include "kernel/parser/hooks.h"
#include "kernel/session.h"

namespace qor::kernel {

namespace {

void* open_dataset(const parser::DataSetRequest& request, std::string& why) {
    int32_t status = 0;
    const ds::Mode mode = request.output ? ds::Mode::Output : ds::Mode::Input;
    HostDataSet* handle = ds::open_name(request.name, mode, &status);
    if (handle == nullptr) why = "it cannot be opened";
    return handle;
}

bool variables(void* handle, std::vector<parser::VariableInfo>& out) {
    const ds::DataSet* d = ds::from_handle(handle);
    if (d == nullptr) return false;
    out.clear();
    int32_t number = 0;
    for (const Column& c : d->schema.columns) out.push_back({c.name, ++number, !c.numeric});
    return true;
}

bool parse_interval(const std::string& name, void* desc, std::string& why) {
    IntervalDesc d{};
    if (zintparse(name.data(), static_cast<int32_t>(name.size()), &d) != kIntOk) {
        why = "it is not an interval name";
        return false;
    }
    std::memcpy(desc, &d, sizeof d);
    return true;
}

bool interval_range(const std::string& name, char kind, double from, double to, int64_t limit,
                    std::vector<double>& values, std::string& why) {
    IntervalDesc d{};
    if (zintparse(name.data(), static_cast<int32_t>(name.size()), &d) != kIntOk) {
        why = "it is not an interval name";
        return false;
    }
    if (d.state != kind) {
        why = "the interval does not count values of this kind";
        return false;
    }
    for (double v = zintnx2(&d, from, 1.0); !std::isnan(v) && v <= to; v = zintnx2(&d, v, 1.0)) {
        if (static_cast<int64_t>(values.size()) >= limit) {
            why = "the range has too many values";
            return false;
        }
        values.push_back(v);
    }
    return true;
}

int32_t format_id(const std::string& name) {
    const fmt::Format* f = fmt::find(name);
    return f != nullptr ? f->id : -1;
}

}  // namespace

void install_parser_hooks() {
    parser::Hooks& h = parser::hooks();
    h.open_dataset = &open_dataset;
    h.variables = &variables;
    h.parse_interval = &parse_interval;
    h.interval_range = &interval_range;
    h.format_id = &format_id;
}

}  // namespace qor::kernel
