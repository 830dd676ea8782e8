// The outermost definition of an evaluation and the warning about a chain
// cut off at the bound.
#include "eval/chain.h"

#include "events/ds_records.h"
#include "host/messages.h"

namespace qor::eval {

namespace {

thread_local events::EventDef* t_root = nullptr;
thread_local events::EventRepository* t_root_repository = nullptr;
thread_local int64_t t_cuts = 0;

}  // namespace

ChainRoot::ChainRoot(events::EventDef* def, events::EventRepository* repository) : outermost_(t_root == nullptr) {
    if (!outermost_) return;
    t_root = def;
    t_root_repository = repository;
}

ChainRoot::~ChainRoot() {
    if (!outermost_) return;
    t_root = nullptr;
    t_root_repository = nullptr;
}

void chain_cut() {
    ++t_cuts;
    events::EventDef* def = t_root;
    if (def == nullptr || def->chain_cut_warned != 0) return;
    def->chain_cut_warned = 1;
    events::EventRepository* repository = t_root_repository;
    // At most MAXERROR= plus one warnings, then the note that the limit is
    // reached (a limit of INT32_MAX is as good as none).
    const int64_t limit = repository != nullptr ? int64_t{repository->note_limit} : INT64_MAX - 1;
    if (repository != nullptr) {
        if (int64_t{repository->chain_warnings} > limit) return;
        ++repository->chain_warnings;
    }
    void* ctx = host::context();
    // A KALMARK is named so, an event (of either procedure) as an event.
    char word[events::kDsTextWidth];
    host::msg_ctx<msgid::kChainTooDeep>(ctx, events::ds_kind_word_capital(events::kalmark_named(def, repository), word),
                                        Text{def->name, def->name_length}, int64_t{kMaxChainDepth});
    if (repository != nullptr && int64_t{repository->chain_warnings} == limit + 1)
        host::msg_ctx<msgid::kChainTooDeepLimit>(ctx);
}

int64_t chain_cuts() { return t_cuts; }

}  // namespace qor::eval
