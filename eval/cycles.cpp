// The cycle check of a key that names a definition.
#include "eval/cycles.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "events/codes.h"
#include "events/services.h"
#include "host/text.h"

namespace qor::eval {

namespace {

using events::EventDef;
using events::EventRepository;

thread_local int64_t t_visits = 0;

// The definition key k of `d` names, looked up in the repository as the
// drawing and the collection look it up; none for a key that names no
// definition or finds nothing.
const EventDef* named_by_key(const EventDef* d, int32_t k, EventRepository* repository) {
    if (d->key_codes[k] != events::kCodeReference) return nullptr;
    char name[events::kNameMax + 1];
    strcpyout(d->keys[k].name, events::zevt_namelen(d->keys[k].name), name, -(events::kNameMax + 1));
    int32_t status = 0;
    return events::zevt_find(repository, name, &status);
}

// The definitions the keys of `d` name (a name that finds nothing is left
// out).
void named_by_keys(const EventDef* d, EventRepository* repository, std::vector<const EventDef*>* out) {
    ++t_visits;
    out->clear();
    for (int32_t k = 0; k < d->key_count; ++k)
        if (const EventDef* next = named_by_key(d, k, repository)) out->push_back(next);
}

// True when a definition the references from `start` reach is in progress.
// Each definition is looked at once.
bool walk_reaches_in_progress(const EventDef* start, EventRepository* repository) {
    std::vector<const EventDef*> pending{start};
    std::unordered_set<const EventDef*> seen;
    std::vector<const EventDef*> next;
    while (!pending.empty()) {
        const EventDef* d = pending.back();
        pending.pop_back();
        if (d->in_progress != 0) return true;
        if (!seen.insert(d).second) continue;
        named_by_keys(d, repository, &next);
        pending.insert(pending.end(), next.begin(), next.end());
    }
    return false;
}

// The components of the reference graph of one repository, worked out for
// the definitions reached from those asked about: one depth-first search
// numbers the definitions as it meets them, and a definition that reaches
// no definition numbered before it on the search's stack closes a
// component. The search keeps its own stack, so that a long chain cannot
// exhaust the thread's.
class ReferenceGraph {
public:
    // Numbers and sizes of definitions, which a repository counts in 32
    // bits (EventRepository::count): a node is kept per definition.
    struct Node {
        int32_t index = 0;
        int32_t low = 0;
        int32_t component = -1;
        int32_t component_size = 0;
        bool on_stack = false;
        bool reaches_comb = false;  // a COMB is reached (the definition itself included)
    };

    explicit ReferenceGraph(EventRepository* repository) : repository_(repository) {}

    EventRepository* repository() const { return repository_; }

    const Node* find(const EventDef* d) const {
        const auto it = nodes_.find(d);
        return it == nodes_.end() ? nullptr : &it->second;
    }

    // The node of `start`, with the component of every definition it
    // reaches. Between two calls every node held has its component.
    const Node& settle(const EventDef* start) {
        if (const Node* known = find(start)) return *known;
        std::vector<Frame> frames;
        std::vector<const EventDef*> stack;
        open(start, &frames, &stack);
        while (!frames.empty()) {
            Frame& f = frames.back();
            if (f.key < f.def->key_count) {
                const EventDef* w = named_by_key(f.def, f.key++, repository_);
                if (w == nullptr) continue;
                const auto it = nodes_.find(w);
                if (it == nodes_.end()) {
                    open(w, &frames, &stack);  // f is not used after this
                    continue;
                }
                if (it->second.on_stack) f.node->low = std::min(f.node->low, it->second.index);
                else f.node->reaches_comb = f.node->reaches_comb || it->second.reaches_comb;
                continue;
            }
            Node* v = f.node;
            const EventDef* vd = f.def;
            frames.pop_back();
            if (v->low == v->index) close_component(vd, &stack);
            if (!frames.empty()) {
                Node* parent = frames.back().node;
                if (v->on_stack) parent->low = std::min(parent->low, v->low);
                else parent->reaches_comb = parent->reaches_comb || v->reaches_comb;
            }
        }
        return nodes_.at(start);
    }

private:
    // The keys of a definition are looked at one by one, as the search
    // comes back to it.
    struct Frame {
        const EventDef* def;
        Node* node;  // elements of an unordered_map keep their place
        int32_t key = 0;  // the next key to look at
    };

    void open(const EventDef* d, std::vector<Frame>* frames, std::vector<const EventDef*>* stack) {
        Node& n = nodes_[d];
        n.index = next_index_;
        n.low = next_index_;
        ++next_index_;
        n.on_stack = true;
        n.reaches_comb = d->cls == events::kClassComb;
        stack->push_back(d);
        ++t_visits;
        frames->push_back(Frame{d, &n, 0});
    }

    // The definitions from `root` to the top of the stack are one component.
    void close_component(const EventDef* root, std::vector<const EventDef*>* stack) {
        std::size_t from = stack->size();
        while (from > 0 && (*stack)[from - 1] != root) --from;
        if (from > 0) --from;
        bool comb = false;
        for (std::size_t i = from; i < stack->size(); ++i) comb = comb || nodes_.at((*stack)[i]).reaches_comb;
        for (std::size_t i = from; i < stack->size(); ++i) {
            Node& m = nodes_.at((*stack)[i]);
            m.on_stack = false;
            m.component = next_component_;
            m.component_size = static_cast<int32_t>(stack->size() - from);
            m.reaches_comb = comb;
        }
        ++next_component_;
        stack->resize(from);
    }

    EventRepository* repository_;
    std::unordered_map<const EventDef*, Node> nodes_;
    int32_t next_index_ = 0;
    int32_t next_component_ = 0;
};

// The graphs kept while a SettledDefinitions guard lives, one per
// repository the references are looked up in.
struct Settled {
    bool active = false;
    std::vector<std::unique_ptr<ReferenceGraph>> graphs;

    ReferenceGraph* graph(EventRepository* repository) {
        for (const auto& g : graphs)
            if (g->repository() == repository) return g.get();
        graphs.push_back(std::make_unique<ReferenceGraph>(repository));
        return graphs.back().get();
    }
};

thread_local Settled t_settled;

}  // namespace

SettledDefinitions::SettledDefinitions() : outermost_(!t_settled.active) {
    if (outermost_) t_settled.active = true;
}

SettledDefinitions::~SettledDefinitions() {
    if (!outermost_) return;
    t_settled.active = false;
    t_settled.graphs.clear();
}

namespace {

// The kept graph of the repository, or a local one.
ReferenceGraph* graph_of(EventRepository* repository, std::optional<ReferenceGraph>* local) {
    if (t_settled.active) return t_settled.graph(repository);
    local->emplace(repository);
    return &**local;
}

}  // namespace

bool in_shared_component(const EventDef* def, EventRepository* repository) {
    std::optional<ReferenceGraph> local;
    return graph_of(repository, &local)->settle(def).component_size > 1;
}

int64_t component_of(const EventDef* def, EventRepository* repository, int64_t* size, int64_t* index) {
    std::optional<ReferenceGraph> local;
    const ReferenceGraph::Node& n = graph_of(repository, &local)->settle(def);
    *size = n.component_size;
    *index = n.index;
    return n.component;
}

bool leads_to_in_progress(const EventDef* def, const EventDef* outer, EventRepository* repository) {
    std::optional<ReferenceGraph> local;
    ReferenceGraph* graph = graph_of(repository, &local);
    const ReferenceGraph::Node& o = graph->settle(outer);
    if (o.reaches_comb) return walk_reaches_in_progress(outer, repository);
    // `def` names `outer`, so `outer` leads back to it exactly when the two
    // reach each other.
    const ReferenceGraph::Node* d = graph->find(def);
    return d != nullptr && d->component == o.component;
}

int64_t cycle_check_visits() { return t_visits; }

}  // namespace qor::eval
