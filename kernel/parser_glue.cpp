// What the statement parser needs of the data sets and the formats: the
// hooks of kernel/parser/hooks.h, installed with the parser's services (the
// parser installs its interval hooks itself).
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

int32_t format_id(const std::string& name) {
    const fmt::Format* f = fmt::find(name);
    return f != nullptr ? f->id : -1;
}

}  // namespace

void install_parser_hooks() {
    parser::Hooks& h = parser::hooks();
    h.open_dataset = &open_dataset;
    h.variables = &variables;
    h.format_id = &format_id;
}

}  // namespace qor::kernel
