// The cycle check of a key that names a definition.
#include "eval/cycles.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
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
    // bits (EventRepository::count): a node is kept per definition, its
    // number its place among the nodes.
    // While the definition is on the search's stack it has no component
    // yet and `low_or_size` is the lowest number it reaches there; then it
    // is the size of its component.
    struct Node {
        const EventDef* def = nullptr;
        int32_t component = -1;
        uint32_t low_or_size : 31 = 0;
        uint32_t reaches_comb : 1 = 0;  // a COMB is reached (the definition itself included)

        bool on_stack() const { return component < 0; }
        int32_t low() const { return static_cast<int32_t>(low_or_size); }
        void lower(int32_t number) {
            if (number < low()) low_or_size = static_cast<uint32_t>(number) & 0x7FFFFFFFU;
        }
        int32_t component_size() const { return on_stack() ? 0 : static_cast<int32_t>(low_or_size); }
    };

    explicit ReferenceGraph(EventRepository* repository) : repository_(repository) {}

    EventRepository* repository() const { return repository_; }

    // The number of the node of `d`; -1 when it has none.
    int32_t number(const EventDef* d) const {
        if (slots_.empty()) return -1;
        for (std::size_t s = slot_of(d);; s = (s + 1) & (slots_.size() - 1)) {
            const int32_t i = slots_[s];
            if (i < 0 || nodes_[static_cast<std::size_t>(i)].def == d) return i;
        }
    }
    const Node& node(int32_t number) const { return nodes_[static_cast<std::size_t>(number)]; }

    // The number of the node of `start`, with the component of every
    // definition it reaches. Between two calls every node held has its
    // component.
    int32_t settle(const EventDef* start) {
        if (const int32_t known = number(start); known >= 0) return known;
        std::vector<Frame> frames;
        std::vector<int32_t> stack;
        const int32_t first = open(start, &frames, &stack);
        while (!frames.empty()) {
            Frame& f = frames.back();
            if (f.key < f.def->key_count) {
                const EventDef* w = named_by_key(f.def, f.key++, repository_);
                if (w == nullptr) continue;
                const int32_t seen = number(w);
                if (seen < 0) {
                    open(w, &frames, &stack);  // f is not used after this
                    continue;
                }
                const Node& s = node(seen);
                Node& v = at(f.number);
                if (s.on_stack()) v.lower(seen);
                else if (s.reaches_comb != 0) v.reaches_comb = 1;
                continue;
            }
            const int32_t done = f.number;
            frames.pop_back();
            const Node& v = node(done);
            if (v.low() == done) close_component(done, &stack);
            if (!frames.empty()) {
                Node& parent = at(frames.back().number);
                if (v.on_stack()) parent.lower(v.low());
                else if (v.reaches_comb != 0) parent.reaches_comb = 1;
            }
        }
        return first;
    }

private:
    // The keys of a definition are looked at one by one, as the search
    // comes back to it.
    struct Frame {
        const EventDef* def;
        int32_t number;   // of its node
        int32_t key = 0;  // the next key to look at
    };

    Node& at(int32_t number) { return nodes_[static_cast<std::size_t>(number)]; }

    int32_t open(const EventDef* d, std::vector<Frame>* frames, std::vector<int32_t>* stack) {
        const int32_t number = add(d);
        Node& n = at(number);
        n.low_or_size = static_cast<uint32_t>(number) & 0x7FFFFFFFU;
        n.reaches_comb = d->cls == events::kClassComb ? 1 : 0;
        stack->push_back(number);
        ++t_visits;
        frames->push_back(Frame{d, number, 0});
        return number;
    }

    // The definitions from `root` to the top of the stack are one component.
    void close_component(int32_t root, std::vector<int32_t>* stack) {
        std::size_t from = stack->size();
        while (from > 0 && (*stack)[from - 1] != root) --from;
        if (from > 0) --from;
        bool comb = false;
        for (std::size_t i = from; i < stack->size(); ++i) comb = comb || node((*stack)[i]).reaches_comb != 0;
        for (std::size_t i = from; i < stack->size(); ++i) {
            Node& m = at((*stack)[i]);
            m.component = next_component_;
            m.low_or_size = static_cast<uint32_t>(stack->size() - from) & 0x7FFFFFFFU;
            m.reaches_comb = comb ? 1 : 0;
        }
        ++next_component_;
        stack->resize(from);
    }

    // Where the table looks for a definition's number first.
    std::size_t slot_of(const EventDef* d) const {
        const auto bits = static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(d));
        return static_cast<std::size_t>((bits >> 4) * 0x9E3779B97F4A7C15ULL >> 20) & (slots_.size() - 1);
    }
    // A node for `d`, which has none yet, numbered next.
    int32_t add(const EventDef* d) {
        // At most three quarters full.
        if ((nodes_.size() + 1) * 4 > slots_.size() * 3) {
            std::vector<int32_t> grown(slots_.empty() ? 16 : slots_.size() * 2, -1);
            slots_.swap(grown);
            for (std::size_t i = 0; i < nodes_.size(); ++i) place(nodes_[i].def, static_cast<int32_t>(i));
        }
        const auto number = static_cast<int32_t>(nodes_.size());
        nodes_.emplace_back().def = d;
        place(d, number);
        return number;
    }
    void place(const EventDef* d, int32_t number) {
        std::size_t s = slot_of(d);
        while (slots_[s] >= 0) s = (s + 1) & (slots_.size() - 1);
        slots_[s] = number;
    }

    EventRepository* repository_;
    // The nodes in the order of their numbers, and a table of their
    // numbers by definition (open addressing).
    std::deque<Node> nodes_;
    std::vector<int32_t> slots_;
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
    ReferenceGraph* graph = graph_of(repository, &local);
    return graph->node(graph->settle(def)).component_size() > 1;
}

int64_t component_of(const EventDef* def, EventRepository* repository, int64_t* size, int64_t* index) {
    std::optional<ReferenceGraph> local;
    ReferenceGraph* graph = graph_of(repository, &local);
    const int32_t number = graph->settle(def);
    const ReferenceGraph::Node& n = graph->node(number);
    *size = n.component_size();
    *index = number;
    return n.component;
}

bool leads_to_in_progress(const EventDef* def, const EventDef* outer, EventRepository* repository) {
    std::optional<ReferenceGraph> local;
    ReferenceGraph* graph = graph_of(repository, &local);
    const ReferenceGraph::Node& o = graph->node(graph->settle(outer));
    if (o.reaches_comb != 0) return walk_reaches_in_progress(outer, repository);
    // `def` names `outer`, so `outer` leads back to it exactly when the two
    // reach each other.
    const int32_t d = graph->number(def);
    return d >= 0 && graph->node(d).component == o.component;
}

int64_t cycle_check_visits() { return t_visits; }

}  // namespace qor::eval
