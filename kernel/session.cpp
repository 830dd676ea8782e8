#include "kernel/session.h"

#include <array>
#include <cstring>
#include <utility>

#include "kernel/extension.h"
#include "kernel/modules.h"
#include "kernel/text.h"

namespace qor::kernel {

namespace {

Session* g_current = nullptr;

// Every entry no service fills is a trap that names its (table, slot) and
// ends the step, so a missing service shows at once.
[[noreturn]] void trap_hit(int table, int slot) {
    session().log().issue_values(msgid::kServiceMissing, {MsgValue{'i', table, 0.0, {}}, MsgValue{'i', slot, 0.0, {}}});
    throw StepExit{host::kRcKernelError, 0};
}

template <int T, int S>
void trap() {
    trap_hit(T, S);
}

template <int T, std::size_t... S>
constexpr std::array<ServiceFn, sizeof...(S)> make_traps(std::index_sequence<S...>) {
    return {&trap<T, static_cast<int>(S)>...};
}

void trap_other() { trap_hit(-1, -1); }

// The tables the modules use, each with its own traps.
template <int T>
void fill(ServiceFn* table) {
    static constexpr auto traps = make_traps<T>(std::make_index_sequence<kSlotsPerTable>());
    std::memcpy(table, traps.data(), sizeof(ServiceFn) * kSlotsPerTable);
}

constexpr int kNamedTables[] = {0, 1, 4, 21, 39, 40, 48, 164, 206, 212};

}  // namespace

Session& session() { return *g_current; }
Session* Session::current() { return g_current; }

Session::Session() {
    previous_ = g_current;
    g_current = this;

    const int named = static_cast<int>(std::size(kNamedTables));
    table_storage_ = std::make_unique<ServiceFn[]>(static_cast<std::size_t>(named + 1) * kSlotsPerTable);
    ServiceFn* other = &table_storage_[static_cast<std::size_t>(named) * kSlotsPerTable];
    for (int s = 0; s < kSlotsPerTable; ++s) other[s] = &trap_other;
    for (int t = 0; t < kTableCount; ++t) tables_[t] = other;
    int k = 0;
    auto place = [&](int t, auto filler) {
        ServiceFn* table = &table_storage_[static_cast<std::size_t>(k++) * kSlotsPerTable];
        filler(table);
        tables_[t] = table;
    };
    place(0, fill<0>);
    place(1, fill<1>);
    place(4, fill<4>);
    place(21, fill<21>);
    place(39, fill<39>);
    place(40, fill<40>);
    place(48, fill<48>);
    place(164, fill<164>);
    place(206, fill<206>);
    place(212, fill<212>);

    build_text_tables(upcase_, classes_);
    // The encoding descriptor is absent until NLSCOMPARE turns it on; the
    // modules then fold and compare text through the upper-case table.
    encoding_.active = 1;
    encoding_record_.descriptor = nullptr;
    run_.first_word = 1;
    run_.context = &context_;
    run_.parse_chain = run_chain_r1_;
    void* r2 = run_chain_r2_;
    std::memcpy(run_chain_r1_ + kRunChainR1ToR2, &r2, sizeof r2);

    host_.tables = tables_;
    host_.used = used_;
    host_.run = &run_;
    host_.upcase = upcase_;
    host_.char_class = classes_;
    host_.encoding = &encoding_record_;
    host_.session_alloc = memory_.new_pool(false);
    host_.step_alloc = nullptr;
    host_.run_selector = nullptr;
    host_.zero = 0;
    extensions_ = std::make_unique<ExtensionState>();

    install_services();
    // The kernel's own copy of the shared code reads services through this.
    host::g_host = &host_;
}

Session::~Session() {
    // Slot callbacks live in the modules that made them: release the slots
    // before anything is unloaded.
    release_all_slots(*this);
    for (auto it = at_session_end.rbegin(); it != at_session_end.rend(); ++it) {
        try {
            (*it)();
        } catch (const StepExit&) {
        }
    }
    at_session_end.clear();
    modules_.clear();
    if (host::g_host == &host_) host::g_host = previous_ != nullptr ? previous_->host() : nullptr;
    g_current = previous_;
}

void Session::install_services() {
    install_memory_services(*this);
    install_message_services(*this);
    install_option_services(*this);
    install_date_services(*this);
    install_text_services(*this);
    install_step_services(*this);
    install_dataset_services(*this);
    install_extension_services(*this);
}

void Session::set_nls_compare(bool on) { encoding_record_.descriptor = on ? &encoding_ : nullptr; }

char* Session::step_copy(const std::string& text) {
    auto* pool = static_cast<Pool*>(host_.step_alloc != nullptr ? host_.step_alloc : host_.session_alloc);
    auto* p = static_cast<char*>(pool->allocate(static_cast<int64_t>(text.size()) + 1));
    if (p != nullptr) std::memcpy(p, text.data(), text.size());
    return p;
}

}  // namespace qor::kernel

namespace qor::kernel {
ExtensionState& extensions(Session& s) { return *s.extensions_; }
}  // namespace qor::kernel
