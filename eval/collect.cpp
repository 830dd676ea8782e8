// Occurrence collection, each definition collected once within a
// SharedCollections guard.
#include "eval/collect.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "eval/chain.h"
#include "eval/custom_dates.h"
#include "eval/dates.h"
#include "eval/eval_guards.h"
#include "eval/timing.h"
#include "events/codes.h"
#include "events/ds_io.h"
#include "events/ds_records.h"
#include "events/services.h"
#include "host/convert.h"
#include "host/memsize.h"
#include "host/messages.h"

namespace qor::eval {

// A definition's own occurrences (its timing values and key dates) and
// the collections of the definitions its keys name, in the order of its
// values and keys: a part is a range of the own occurrences or another
// collection, shared, not copied.
struct Collected {
    struct Part {
        const Collected* named = nullptr;  // none: own occurrences [begin, end)
        int64_t begin = 0;
        int64_t end = 0;
    };
    std::vector<double> values;
    std::vector<int32_t> kinds;
    std::vector<Part> parts;
    int32_t status = 0;
    // The levels of references it went down, itself included: it may
    // stand for a collection started at depth d when d + height is within
    // the bound of chains.
    int32_t height = 1;
    // A chain below it was cut off at the bound.
    bool cut = false;
    // What it holds, counted against MEMSIZE (kept when its occurrences
    // are let go past MEMSIZE), and whose it is.
    int64_t bytes = 0;
    const events::EventDef* def = nullptr;
};

namespace {

using events::EventDef;
using events::EventRepository;

// What is kept: one collection per definition (and, for one whose chain
// was cut off, per depth it was started at), for one axis.
struct Scope {
    struct Key {
        const EventRepository* repository;
        const EventDef* def;
        int32_t depth;  // -1: stands for every depth its height allows
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            const auto a = reinterpret_cast<std::uintptr_t>(k.def);
            const auto b = reinterpret_cast<std::uintptr_t>(k.repository);
            return std::hash<std::uintptr_t>()(a ^ (b << 1)) ^ std::hash<int32_t>()(k.depth);
        }
    };

    // The axis the kept collections are of.
    const double* axis_values = nullptr;
    int64_t axis_points = -1;
    uint64_t axis_first = 0;

    std::deque<Collected> made;
    std::unordered_map<Key, const Collected*, KeyHash> kept;
    std::unordered_set<const EventDef*> warned;
    const EventRepository* step = nullptr;  // the warnings are the step's
    int64_t held_bytes = 0;

    int32_t inner_guards = 0;

    // The collections asked for within the current inner guard, all in use
    // until it ends.
    std::vector<const Collected*> roots;
    // Past MEMSIZE: collecting goes on without keeping occurrences, to
    // learn what the collection takes whole, then the step ends; past
    // kMeasuredMost more collections it stops short.
    bool over = false;
    bool stopped = false;
    int64_t made_over = 0;

    void forget() {
        kept.clear();
        made.clear();
        roots.clear();
        held_bytes = 0;
    }

    void on_axis(const SeriesAxis& axis) {
        const auto first = std::bit_cast<uint64_t>(axis.first_value);
        if (axis.values == axis_values && axis.points == axis_points && first == axis_first) return;
        kept.clear();
        axis_values = axis.values;
        axis_points = axis.points;
        axis_first = first;
    }

    const Collected* find(const EventRepository* repository, const EventDef* def, int32_t depth) const {
        const auto any = kept.find(Key{repository, def, -1});
        if (any != kept.end() && int64_t{depth} + any->second->height <= kMaxChainDepth) return any->second;
        const auto at = kept.find(Key{repository, def, depth});
        return at == kept.end() ? nullptr : at->second;
    }
};

thread_local Scope* t_scope = nullptr;
thread_local int64_t t_collections_made = 0;

// The definitions named in (883, 603) so far in the step of a repository.
struct StepWarnings {
    const EventRepository* repository = nullptr;
    std::unordered_set<const EventDef*> warned;
};
thread_local StepWarnings t_step_warnings;

// References nest by collecting the referenced definition inside the
// collection; a chain deeper than the bound is cut off (eval/chain.h), so
// that a long chain cannot exhaust the stack.
thread_local int32_t t_reference_depth = 0;

struct ReferenceLevel {
    ReferenceLevel() { ++t_reference_depth; }
    ~ReferenceLevel() { --t_reference_depth; }
    ReferenceLevel(const ReferenceLevel&) = delete;
    ReferenceLevel& operator=(const ReferenceLevel&) = delete;
};

bool period_does_not_apply(int32_t status) {
    return status == kEvalAxisNone || status == kEvalCannotPlace || status == kEvalNoOccurrence ||
           status == kEvalPeriodNone;
}

std::string name_of(const EventDef* def) {
    int64_t n = def->name_length < 0 ? 0 : def->name_length > events::kNameMax ? events::kNameMax : def->name_length;
    while (n > 0 && def->name[n - 1] == ' ') --n;
    return std::string(def->name, static_cast<std::size_t>(n));
}

// How many collections are made past MEMSIZE to learn what a collection
// takes whole, at most (a lattice closed by a cycle is collected per path).
constexpr int64_t kMeasuredMost = 200000;

// What collecting `def` holds (kept, or only `bytes` for a while, then
// named by `what`) must fit MEMSIZE with what is kept already; otherwise
// the step ends with the memory-shortage code. A collection kept past it
// marks the scope instead: collect_shared ends the step once the whole
// collection is counted.
void hold(const EventDef* def, int64_t bytes, const char* what, bool kept) {
    Scope* scope = t_scope;
    const int64_t held = scope != nullptr ? scope->held_bytes : 0;
    const int64_t total = bytes > INT64_MAX - held ? INT64_MAX : held + bytes;
    const bool fits = total <= int64_t{host::host_mem_available()};
    if (kept && scope != nullptr) {
        scope->held_bytes = total;
        if (!fits) scope->over = true;
        return;
    }
    if (!fits) {
        host::memsize_reached(what + name_of(def), total);
        host::step_exit(events::kRcShortage, events::kExitAbort);
    }
}

// "definition a", "definitions a and b", "the 30 definitions a, b, c and
// 27 others".
std::string definitions_named(const std::vector<const EventDef*>& defs) {
    const std::size_t n = defs.size();
    if (n == 1) return "definition " + name_of(defs[0]);
    std::string out = n > 3 ? "the " + std::to_string(n) + " definitions " : "definitions ";
    const std::size_t shown = n > 3 ? 3 : n;
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) out += i + 1 == shown && n <= 3 ? " and " : ", ";
        out += name_of(defs[i]);
    }
    if (n > 3) out += " and " + std::to_string(n - 3) + (n - 3 == 1 ? " other" : " others");
    return out;
}

int64_t add_saturated(int64_t a, int64_t b) { return a > INT64_MAX - b ? INT64_MAX : a + b; }

int64_t times_saturated(int64_t a, int64_t b) {
    if (a == 0 || b == 0) return 0;
    return a > INT64_MAX / b ? INT64_MAX : a * b;
}

// The own occurrences, appended as one part.
class Own {
public:
    explicit Own(Collected* c) : c_(c) {}
    void append(const double* v, int64_t n, int32_t kind) {
        if (n <= 0 || v == nullptr) return;
        const auto begin = static_cast<int64_t>(c_->values.size());
        c_->values.insert(c_->values.end(), v, v + n);
        c_->kinds.insert(c_->kinds.end(), static_cast<std::size_t>(n), kind);
        if (!c_->parts.empty() && c_->parts.back().named == nullptr && c_->parts.back().end == begin)
            c_->parts.back().end = begin + n;
        else
            c_->parts.push_back(Collected::Part{nullptr, begin, begin + n});
    }

private:
    Collected* c_;
};

const Collected* collect(EventDef* def, EventRepository* repository, const SeriesAxis& axis, int32_t* status);

// The key's name as the store looks it up.
void key_name(const events::EventKeyItem& key, char (&name)[events::kNameMax + 1]) {
    const int32_t length = key.length < 0 ? 0 : key.length > events::kNameMax ? events::kNameMax : key.length;
    std::memset(name, ' ', events::kNameMax);
    std::memcpy(name, key.name, static_cast<std::size_t>(length));
    name[events::zevt_namelen(name)] = '\0';
}

void collect_values(EventDef* def, const SeriesAxis& axis, MemPool* temp, Own* own, int32_t* status) {
    for (int32_t i = 0; i < def->value_count; ++i) {
        const double v = def->values[i];
        int32_t k = trunc_i32(def->type_words[i] / events::kTypeWordScale);
        if (def->given.period_given == 0) {
            own->append(&v, 1, k);
            continue;
        }
        int64_t n = 0;
        const ListingFor listing(def, nullptr);
        double* reps = zevt_timing_period_dates(v, axis, def->given.period, def->eff, &n, &k, temp, status);
        if (period_does_not_apply(*status)) {
            *status = 0;
            own->append(&v, 1, k);
        } else {
            own->append(reps, n, k);
        }
        zevt_timing_free(temp, reps, events::kFreeAnySize, events::kFreeFlags);
    }
}

// A key that names a definition: its collection as a part.
void collect_named(EventDef* def, const events::EventKeyItem& key, EventRepository* repository,
                   const SeriesAxis& axis, Collected* c, int32_t* status) {
    char name[events::kNameMax + 1];
    key_name(key, name);
    int32_t found_status = 0;
    EventDef* found = events::zevt_find(repository, name, &found_status);
    if (found == nullptr) {
        events::zevtds_reference_missing(repository, Text{def->name, def->name_length}, name);
        *status = kEvalNotResolvable;
        return;
    }
    const int64_t cuts = chain_cuts();
    const Collected* named = collect(found, repository, axis, status);
    // A chain cut off at the bound was warned about once, by the name of
    // the definition it cut off.
    if (chain_cuts() != cuts) c->cut = true;
    else if (*status == kEvalNotResolvable) reference_not_collected_once(found, repository, name);
    if (*status == kEvalNoOccurrence) *status = 0;
    if (named == nullptr) return;
    c->parts.push_back(Collected::Part{named, 0, 0});
    if (named->height + 1 > c->height) c->height = named->height + 1;
}

const Collected* collect(EventDef* def, EventRepository* repository, const SeriesAxis& axis, int32_t* status) {
    *status = kEvalNotResolvable;
    if (def == nullptr) return nullptr;
    // A definition reached again while it is collected or evaluated: a cycle.
    if (def->in_progress != 0) return nullptr;
    const int32_t depth = t_reference_depth;
    if (depth >= kMaxChainDepth) {
        chain_cut();
        return nullptr;
    }
    Scope& scope = *t_scope;
    if (scope.over && (scope.stopped || ++scope.made_over > kMeasuredMost)) {
        scope.stopped = true;
        return nullptr;
    }
    // One that shares a cycle with others is collected on each path: what
    // it reaches of them depends on which are being collected.
    const bool keep = !in_shared_component(def, repository);
    if (keep) {
        if (const Collected* known = scope.find(repository, def, depth)) {
            if (known->cut) chain_cut();
            *status = known->status;
            return known;
        }
    }
    const ChainRoot root(def, repository);
    const InProgress mark(def);
    const ReferenceLevel level;
    const TempPool temp;
    Collected& c = scope.made.emplace_back();
    ++t_collections_made;
    Own own(&c);
    int32_t s = 0;
    collect_values(def, axis, temp.get(), &own, &s);
    for (int32_t j = 0; j < def->key_count; ++j) {
        const int32_t code = def->key_codes[j];
        int64_t n = 0;
        int32_t k = 0;
        if (code == events::kCodeReference) {
            collect_named(def, def->keys[j], repository, axis, &c, &s);
            continue;
        }
        double* dates = nullptr;
        if (code > events::kCodeCustomBase) {
            dates = zevt_timing_cus_dates(code, def->keys[j], &def->eff, axis, &n, &k, temp.get(), &s);
        } else {
            const ListingFor listing(def, &def->keys[j]);
            dates = zevt_timing_code_dates(code, &def->eff, axis, &n, &k, temp.get(), &s);
        }
        if (s == kEvalNoOccurrence) s = 0;
        own.append(dates, n, k);
        zevt_timing_free(temp.get(), dates, events::kFreeAnySize, events::kFreeFlags);
    }
    c.status = s;
    const auto bytes = static_cast<int64_t>(sizeof(Collected) + c.values.size() * sizeof(double) +
                                            c.kinds.size() * sizeof(int32_t) + c.parts.size() * sizeof(Collected::Part));
    c.bytes = bytes;
    c.def = def;
    hold(def, bytes, nullptr, true);
    if (scope.over) {
        // Counted, not kept: the step ends once the collections are whole.
        std::vector<double>().swap(c.values);
        std::vector<int32_t>().swap(c.kinds);
        for (Collected::Part& p : c.parts)
            if (p.named == nullptr) p.begin = p.end = 0;
    }
    if (keep) scope.kept[Scope::Key{repository, def, c.cut ? depth : -1}] = &c;
    *status = s;
    return &c;
}

// The collections reached from `root`, each once, every one after all
// that reach it.
std::vector<const Collected*> reached_in_order(const Collected* root) {
    std::vector<const Collected*> post;
    std::unordered_set<const Collected*> seen{root};
    std::vector<std::pair<const Collected*, std::size_t>> stack{{root, 0}};
    while (!stack.empty()) {
        auto& [c, at] = stack.back();
        if (at < c->parts.size()) {
            const Collected* next = c->parts[at++].named;
            if (next != nullptr && seen.insert(next).second) stack.emplace_back(next, 0);
            continue;
        }
        post.push_back(c);
        stack.pop_back();
    }
    return {post.rbegin(), post.rend()};
}

void in_order(const Collected* c, double* values, int32_t* kinds, int64_t* at) {
    for (const Collected::Part& p : c->parts) {
        if (p.named != nullptr) {
            in_order(p.named, values, kinds, at);
            continue;
        }
        for (int64_t i = p.begin; i < p.end; ++i) {
            values[*at] = c->values[static_cast<std::size_t>(i)];
            kinds[*at] = c->kinds[static_cast<std::size_t>(i)];
            ++*at;
        }
    }
}

}  // namespace

SharedCollections::SharedCollections(const EventRepository* step) : outermost_(t_scope == nullptr) {
    if (!outermost_) {
        ++t_scope->inner_guards;
        return;
    }
    t_scope = new Scope();
    t_scope->step = step;
}

SharedCollections::~SharedCollections() {
    if (outermost_) {
        delete t_scope;
        t_scope = nullptr;
        return;
    }
    // Back in the outermost guard no collection is in use: what is kept
    // beyond a quarter of the memory the step may still use is let go.
    if (--t_scope->inner_guards == 0) {
        t_scope->roots.clear();
        if (t_scope->held_bytes > int64_t{host::host_mem_available()} / 4) t_scope->forget();
    }
}

namespace {

// Ends the step: the collections in use would take more than MEMSIZE. They
// are named with what they take whole; MEMSIZE must give that beside what
// may stay kept from before (up to a quarter of it: what they take and a
// third more).
[[noreturn]] void collections_past_memsize(const Scope& scope) {
    std::vector<const EventDef*> defs;
    std::unordered_set<const Collected*> seen;
    std::unordered_set<const EventDef*> named;
    int64_t bytes = 0;
    for (const Collected* root : scope.roots)
        for (const Collected* c : reached_in_order(root)) {
            if (!seen.insert(c).second) continue;
            bytes = add_saturated(bytes, c->bytes);
            if (c->def != nullptr && named.insert(c->def).second) defs.push_back(c->def);
        }
    if (defs.empty() || scope.stopped) {
        // Counted in part (or not at all): what is held so far.
        host::memsize_reached("the occurrences kept of the " + std::to_string(scope.made.size()) +
                                  (scope.made.size() == 1 ? " collection" : " collections") +
                                  " made so far, counted in part,",
                              scope.held_bytes);
    } else {
        const int64_t need = add_saturated(bytes, bytes / 3 + (bytes % 3 != 0 ? 1 : 0));
        host::memsize_reached("the occurrences kept of " + definitions_named(defs), bytes, need);
    }
    host::step_exit(events::kRcShortage, events::kExitAbort);
}

}  // namespace

int32_t collect_shared(EventDef* def, EventRepository* repository, const SeriesAxis& axis, const Collected** out) {
    t_scope->on_axis(axis);
    int32_t status = 0;
    *out = collect(def, repository, axis, &status);
    if (*out != nullptr) t_scope->roots.push_back(*out);
    return status;
}

void collections_fit() {
    if (t_scope != nullptr && t_scope->over) collections_past_memsize(*t_scope);
}

int64_t collected_count(const Collected* collected) {
    if (collected == nullptr) return 0;
    const std::vector<const Collected*> order = reached_in_order(collected);
    std::unordered_map<const Collected*, int64_t> sizes;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        int64_t n = 0;
        for (const Collected::Part& p : (*it)->parts)
            n = add_saturated(n, p.named != nullptr ? sizes.at(p.named) : p.end - p.begin);
        sizes[*it] = n;
    }
    return sizes.at(collected);
}

bool collected_counted(const Collected* collected,
                       const std::function<bool(double value, int32_t kind, int64_t times)>& each) {
    if (collected == nullptr) return true;
    // How many times each collection is reached: the sum over those that
    // name it, which come before it.
    const std::vector<const Collected*> order = reached_in_order(collected);
    std::unordered_map<const Collected*, int64_t> reached{{collected, 1}};
    for (const Collected* c : order) {
        const int64_t times = reached[c];
        for (const Collected::Part& p : c->parts) {
            if (p.named != nullptr) {
                reached[p.named] = add_saturated(reached[p.named], times);
                continue;
            }
            for (int64_t i = p.begin; i < p.end; ++i)
                if (!each(c->values[static_cast<std::size_t>(i)], c->kinds[static_cast<std::size_t>(i)], times))
                    return false;
        }
    }
    return true;
}

void list_collected(const EventDef* def, const Collected* collected, MemPool* pool, double** values,
                    int64_t* count, int32_t** kinds) {
    // Past MEMSIZE the step ends once the collections are counted whole:
    // nothing is listed meanwhile.
    if (t_scope != nullptr && t_scope->over) return;
    const int64_t n = collected_count(collected);
    if (n <= 0) return;
    const int64_t old = *count;
    hold(def, times_saturated(n, sizeof(double) + sizeof(int32_t)), "the listed occurrences of definition ", false);
    if (old == 0) {
        *values = static_cast<double*>(events::alloc(pool, n * 8, kAllocRecord));
        *kinds = static_cast<int32_t*>(events::alloc(pool, n * 4, kAllocRecord));
    } else {
        *kinds = static_cast<int32_t*>(
            host::host_pool_realloc(pool, *kinds, old * 4, (old + n) * 4, events::kReallocFlags));
        events::after_alloc();
        *values = static_cast<double*>(
            host::host_pool_realloc(pool, *values, old * 8, (old + n) * 8, events::kReallocFlags));
        events::after_alloc();
    }
    events::require(*values);
    events::require(*kinds);
    int64_t at = 0;
    in_order(collected, *values + old, *kinds + old, &at);
    *count = old + n;
}

int32_t zevt_timing_collect(EventDef* def, EventRepository* repository, const SeriesAxis& axis, MemPool* pool,
                            double** values, int64_t* count, int32_t** kinds, void*, int32_t* flag) {
    if (flag != nullptr) *flag = 0;
    if (def == nullptr) return kEvalNotResolvable;
    const SharedCollections shared;
    const ChainRoot root(def, repository);
    const Collected* collected = nullptr;
    const int32_t status = collect_shared(def, repository, axis, &collected);
    list_collected(def, collected, pool, values, count, kinds);
    return status;
}

void reference_not_collected(const EventDef* referenced, const EventRepository* repository, const char* name) {
    char word[events::kDsTextWidth];
    host::msg_ctx<msgid::kReferenceNotCollected>(
        host::context(), events::ds_kind_word(events::kalmark_named(referenced, repository), false, word), CName{name});
}

void reference_not_collected_once(const EventDef* referenced, const EventRepository* repository, const char* name) {
    if (t_scope != nullptr) {
        std::unordered_set<const EventDef*>* warned = &t_scope->warned;
        if (t_scope->step != nullptr) {
            if (t_step_warnings.repository != t_scope->step) step_collections_begin(t_scope->step);
            warned = &t_step_warnings.warned;
        }
        if (!warned->insert(referenced).second) return;
    }
    reference_not_collected(referenced, repository, name);
}

int64_t collections_made() { return t_collections_made; }

void step_collections_begin(const EventRepository* repository) {
    t_step_warnings.repository = repository;
    t_step_warnings.warned.clear();
}

}  // namespace qor::eval
