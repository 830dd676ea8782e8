// Occurrence collection, each definition collected once within a
// SharedCollections guard.
#include "eval/collect.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "eval/chain.h"
#include "eval/custom_dates.h"
#include "eval/dates.h"
#include "eval/eval_guards.h"
#include "eval/listing_fold.h"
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
// collection, shared, not copied. A collection is made whole, however deep
// its references go; the bound on chains is applied where it is read, from
// the depth it is read at (collect_shared reads at depth 0). One is kept
// per definition for a whole pass, so that it is kept small: a single part
// lies in it, depths are held only up to just past the bound, and the
// fields of a reading hold its frame while it is being made.
struct Collected {
    enum class Kind : uint8_t {
        kOwn,      // own occurrences [begin, end) of the kept values
        kNamed,    // the collection `named`
        kMissing,  // a key naming no definition (883, 602): nothing
        kCycle,    // a key naming a definition reached again (883, 603): nothing
        kCut,      // a chain deeper than any reading follows: nothing
    };
    // An own range of at most UINT32_MAX occurrences, or what key `key`
    // (from 0) gave.
    class Part {
    public:
        Part() = default;
        static Part own(int64_t begin, uint32_t count) {
            Part p;
            p.at_.begin = begin;
            p.tag_ = count;
            return p;
        }
        static Part of_key(Kind kind, int32_t key, const Collected* named = nullptr) {
            Part p;
            p.at_.named = named;
            p.tag_ = static_cast<uint32_t>(kind);
            p.key_ = key;
            return p;
        }
        Kind kind() const { return key_ < 0 ? Kind::kOwn : static_cast<Kind>(tag_); }
        // The collection named (null for any other kind).
        const Collected* named() const { return kind() == Kind::kNamed ? at_.named : nullptr; }
        int64_t begin() const { return key_ < 0 ? at_.begin : 0; }
        int64_t end() const { return key_ < 0 ? at_.begin + int64_t{tag_} : 0; }
        uint32_t count() const { return key_ < 0 ? tag_ : 0; }
        int32_t key() const { return key_; }

    private:
        union At {
            const Collected* named;
            int64_t begin;
        } at_{nullptr};
        uint32_t tag_ = 0;  // an own range: its count; else the kind
        int32_t key_ = -1;  // -1: an own range
    };
    // Heights and chains are held up to one past the bound: any more is
    // read as that.
    static constexpr int32_t kPastBound = kMaxChainDepth + 1;
    static_assert(kPastBound <= UINT8_MAX);
    static uint8_t held(int64_t levels) { return static_cast<uint8_t>(levels > kPastBound ? kPastBound : levels); }

    events::EventDef* def = nullptr;
    // Its parts: the one part itself, or where they begin in the parts its
    // guard keeps and how many (while it is made, where its parts being
    // gathered begin).
    struct Many {
        int64_t first;
        int32_t count;
    };
    union Where {
        Many many;
        Part one;
    } where{Many{0, 0}};
    // The status read whole (no chain cut off).
    int32_t status = 0;
    // Whether the status would have it unresolved, had the definition
    // met again on its own path (which gives nothing there) been missing:
    // what reaches a cycle that way is named in a warning when it lies on
    // the cycle itself.
    bool met_again = false;
    // The levels of references it goes down, itself included: read at
    // depth d it is cut off when d + height exceeds the bound.
    uint8_t height = 1;
    // The levels of references through last keys below it: read at depth
    // d its status is that of a cut (13) when d + last_chain reaches the
    // bound.
    uint8_t last_chain = 0;
    // Reading: the most levels below it whose messages were given in this
    // pass.
    mutable uint8_t walked = 0;
    // Whether `where` holds its one part.
    bool one_part = false;
    // Made on a path through a component: its own occurrences are its
    // template's (counted there once), and it holds no part for a key that
    // names no definition or one on the path (its template tells).
    bool on_path = false;
    int32_t path_template = -1;
    // Reading: the marks and slots of a count (by level, and in all).
    // While it is being made: its frame.
    struct Reading {
        uint32_t mark;
        uint32_t slot;
        uint32_t counted;
        uint32_t counted_slot;
    };
    struct Making {
        Collected* parent;  // the frame below it
        int32_t key;        // the next key (-1: its values are next)
        int32_t saved_mark;  // its in-progress mark before
    };
    mutable union Scratch {
        Reading read;
        Making making;
    } scratch{Reading{0, 0, 0, 0}};
};

namespace {

using events::EventDef;
using events::EventRepository;

constexpr int64_t kBound = kMaxChainDepth;

// What a collection, and each of its parts, is counted at against MEMSIZE:
// at least what they take.
constexpr int64_t kCollectionBytes = 56;
constexpr int64_t kPartBytes = 32;
static_assert(sizeof(Collected) <= kCollectionBytes && sizeof(Collected::Part) <= kPartBytes);
// A collection made on a path through a component, and each part it holds
// (its own occurrences are its template's), counted at what they take:
// paths are many where they are many.
constexpr int64_t kPathCollectionBytes = 56;
constexpr int64_t kPathPartBytes = 16;
static_assert(sizeof(Collected) <= kPathCollectionBytes && sizeof(Collected::Part) <= kPathPartBytes);

// A definition that shares a component of the reference graph with others
// is collected again on every path through the component that reaches it:
// what a path gives depends on which definitions of the component lie on
// it. What does not depend on the path is made once: its parts in order,
// the own occurrences as ranges of the kept values (each path's collection
// shares them), and for each key that names a definition, that definition.
struct PathTemplate {
    struct Item {
        Collected::Part part;       // own occurrences, or the key (kNamed, or kMissing)
        events::EventDef* named;    // the definition the key names (none: own, or missing)
        int32_t named_template;     // its template once known, when it lies in the component (-1)
        bool inside;                // it lies in the component
    };
    std::vector<Item> items;
    // The status the own occurrences leave (the last code key's, or the
    // timing values'), which is the collection's unless its last key names
    // a definition.
    int32_t own_status = 0;
    bool last_names = false;
    int64_t component = -1;
    // What its own occurrences are counted at against MEMSIZE.
    int64_t own_bytes = 0;
    // For counting paths: what a collection made from it takes besides the
    // parts of its keys that stay in the component, and for each such key
    // in order the definition it names and that one's template (-1 until
    // known).
    int64_t fixed_bytes = 0;
    std::vector<events::EventDef*> inside_named;
    std::vector<int32_t> inside_templates;
};

// What is kept: one collection per definition (for a definition that
// shares a cycle with others, the collection entered at it), for one axis.
struct Scope {
    // The axis the kept collections are of.
    const double* axis_values = nullptr;
    int64_t axis_points = -1;
    uint64_t axis_first = 0;

    std::deque<Collected> made;
    // What the collections hold, in pieces that never move.
    std::deque<double> values;
    std::deque<int32_t> kinds;
    std::deque<Collected::Part> parts;
    // By repository, then by the definition's number in its reference
    // graph (component_of): its place in `made`, from 1 (0: none).
    std::vector<std::pair<const EventRepository*, std::vector<uint32_t>>> kept;
    std::unordered_set<const EventDef*> warned;
    std::set<std::pair<const EventDef*, std::string>> missing_warned;
    const EventRepository* step = nullptr;  // the warnings are the step's
    int64_t held_bytes = 0;

    int32_t inner_guards = 0;

    // The collections asked for within the current inner guard, all in use
    // until it ends.
    std::vector<const Collected*> roots;
    // Past MEMSIZE: collecting goes on without keeping occurrences, to
    // learn what the collections take whole, then the step ends
    // (collections_fit). How many own occurrences a collection made past
    // it counts without keeping them.
    bool over = false;
    std::unordered_map<const Collected*, int64_t> dropped;
    // What the paths through a component would take whole, for an entry
    // into it made past MEMSIZE without them (INT64_MAX: more than the
    // most a step is given); and whether one such count passed that most,
    // which makes the figure of the step's end whatever comes after it.
    std::unordered_map<const Collected*, int64_t> unbuilt;
    bool unbuilt_past_most = false;

    // Definitions that share a component with others: the own occurrences
    // of each, collected once for the axis, and the definitions its keys
    // name, from which each path through the component makes its own
    // collection of it. By repository, then by the definition's number in
    // its reference graph: its place in `templates`, from 1 (0: none).
    std::deque<PathTemplate> templates;
    std::vector<std::pair<const EventRepository*, std::vector<uint32_t>>> template_places;

    void forget() {
        kept.clear();
        made.clear();
        values.clear();
        kinds.clear();
        parts.clear();
        roots.clear();
        dropped.clear();
        unbuilt.clear();
        templates.clear();
        template_places.clear();
        held_bytes = 0;
    }

    void on_axis(const SeriesAxis& axis) {
        const auto first = std::bit_cast<uint64_t>(axis.first_value);
        if (axis.values == axis_values && axis.points == axis_points && first == axis_first) return;
        kept.clear();
        template_places.clear();
        for (const Collected& c : made) c.walked = 0;
        axis_values = axis.values;
        axis_points = axis.points;
        axis_first = first;
    }

    static std::vector<uint32_t>& places_of(std::vector<std::pair<const EventRepository*, std::vector<uint32_t>>>* by,
                                            const EventRepository* repository) {
        for (auto& [r, list] : *by)
            if (r == repository) return list;
        return by->emplace_back(repository, std::vector<uint32_t>{}).second;
    }
    std::vector<uint32_t>& kept_of(const EventRepository* repository) { return places_of(&kept, repository); }
    const Collected* find(EventRepository* repository, const EventDef* def) {
        int64_t size = 0;
        int64_t index = 0;
        component_of(def, repository, &size, &index);
        const std::vector<uint32_t>& list = kept_of(repository);
        const uint32_t at = index < static_cast<int64_t>(list.size()) ? list[static_cast<std::size_t>(index)] : 0;
        return at == 0 ? nullptr : &made[at - 1];
    }
    // `c`, the collection at `place` in `made`, is kept for `def`.
    void keep(EventRepository* repository, const EventDef* def, int32_t place) {
        if (place < 0) return;  // made again when asked for
        int64_t size = 0;
        int64_t index = 0;
        component_of(def, repository, &size, &index);
        std::vector<uint32_t>& list = kept_of(repository);
        if (index >= static_cast<int64_t>(list.size())) list.resize(static_cast<std::size_t>(index) + 1, 0);
        list[static_cast<std::size_t>(index)] = static_cast<uint32_t>(place) + 1;
    }
};

thread_local Scope* t_scope = nullptr;
thread_local int64_t t_collections_made = 0;
thread_local uint32_t t_marks = 0;

// A new mark for the counts; when the marks run out, those of every
// collection kept are cleared and they start again.
uint32_t next_mark();

// The definitions named in (883, 603) and the keys named in (883, 602) so
// far in the step of a repository.
struct StepWarnings {
    const EventRepository* repository = nullptr;
    std::unordered_set<const EventDef*> warned;
    std::set<std::pair<const EventDef*, std::string>> missing;
};
thread_local StepWarnings t_step_warnings;

bool period_does_not_apply(int32_t status) {
    return status == kEvalAxisNone || status == kEvalCannotPlace || status == kEvalNoOccurrence ||
           status == kEvalPeriodNone;
}

std::string name_of(const EventDef* def) {
    int64_t n = def->name_length < 0 ? 0 : def->name_length > events::kNameMax ? events::kNameMax : def->name_length;
    while (n > 0 && def->name[n - 1] == ' ') --n;
    return std::string(def->name, static_cast<std::size_t>(n));
}

// What collecting `def` holds (kept, or only `bytes` for a while, then
// named by `what`) must fit MEMSIZE with what is kept already; otherwise
// the step ends with the memory-shortage code. A collection kept past it
// marks the scope instead: collections_fit ends the step once the whole
// collections are counted.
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

// How many parts a collection has.
int32_t parts_in(const Collected* c) { return c->one_part ? 1 : c->where.many.count; }

// The i-th part of a collection: the one it holds, or where its guard
// keeps its parts.
const Collected::Part& part_of(const Collected* c, int32_t i) {
    if (c->one_part) return c->where.one;
    return t_scope->parts[static_cast<std::size_t>(c->where.many.first + i)];
}

// The parts of a collection, in order.
struct PartsOf {
    const Collected* c;
    struct Iterator {
        const Collected* c;
        int32_t i;
        const Collected::Part& operator*() const { return part_of(c, i); }
        Iterator& operator++() {
            ++i;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return i != other.i; }
    };
    Iterator begin() const { return {c, 0}; }
    Iterator end() const { return {c, parts_in(c)}; }
};

// The own occurrences, appended as parts to the parts being gathered.
// Past MEMSIZE they are counted against the collection, not kept: the
// part stays (empty), so that the collection has the parts it would have.
class Own {
public:
    // `first`: where the parts of `c` being gathered begin in *parts.
    Own(std::vector<Collected::Part>* parts, std::size_t first, const Collected* c)
        : parts_(parts), first_(first), c_(c) {}
    void append(const double* v, int64_t n, int32_t kind) {
        if (n <= 0 || v == nullptr) return;
        Scope& scope = *t_scope;
        appended_ += n;
        int64_t begin = static_cast<int64_t>(scope.values.size());
        int64_t kept = n;
        if (scope.over) {
            if (c_ != nullptr) scope.dropped[c_] += n;
            kept = 0;
        } else {
            scope.values.insert(scope.values.end(), v, v + n);
            scope.kinds.insert(scope.kinds.end(), static_cast<std::size_t>(n), kind);
        }
        // Joined to the range before when they follow it, in parts of at
        // most UINT32_MAX.
        if (parts_->size() > first_ && parts_->back().kind() == Collected::Kind::kOwn &&
            parts_->back().end() == begin) {
            const Collected::Part last = parts_->back();
            const int64_t room = int64_t{UINT32_MAX} - last.count();
            const int64_t joined = kept < room ? kept : room;
            parts_->back() = Collected::Part::own(last.begin(), static_cast<uint32_t>(last.count() + joined));
            begin += joined;
            kept -= joined;
            if (kept == 0) return;
        }
        do {
            const int64_t part = kept < int64_t{UINT32_MAX} ? kept : int64_t{UINT32_MAX};
            parts_->push_back(Collected::Part::own(begin, static_cast<uint32_t>(part)));
            begin += part;
            kept -= part;
        } while (kept > 0);
    }

    // How many occurrences were appended (kept or not).
    int64_t appended() const { return appended_; }

private:
    std::vector<Collected::Part>* parts_;
    std::size_t first_;
    const Collected* c_;  // none: counted by the caller past MEMSIZE
    int64_t appended_ = 0;
};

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

// A code key's dates, appended to the own occurrences.
void collect_code(EventDef* def, int32_t j, const SeriesAxis& axis, MemPool* temp, Own* own, int32_t* s) {
    const int32_t code = def->key_codes[j];
    int64_t n = 0;
    int32_t k = 0;
    double* dates = nullptr;
    if (code > events::kCodeCustomBase) {
        dates = zevt_timing_cus_dates(code, def->keys[j], &def->eff, axis, &n, &k, temp, s);
    } else {
        const ListingFor listing(def, &def->keys[j]);
        dates = zevt_timing_code_dates(code, &def->eff, axis, &n, &k, temp, s);
    }
    if (*s == kEvalNoOccurrence) *s = 0;
    own->append(dates, n, k);
    zevt_timing_free(temp, dates, events::kFreeAnySize, events::kFreeFlags);
}

// Entering a component of several definitions from outside it: none of its
// definitions lies on the path yet, so what the entry gives depends only
// on where it is entered, and it is kept. Within the component every path
// makes its own collection of each definition it reaches, from the
// definition's template (one that lies on the path already is a cycle and
// gives nothing); a key that leaves the component takes what is kept of
// the definition it names, or enters that one's component afresh. The
// paths are counted before they are made: when they would not fit MEMSIZE
// the entry is made without them, and the step ends (collections_fit)
// with what they take whole.
struct Entry {
    int64_t component = -1;
};

// Makes the collection of `top` and every collection it names that is not
// kept yet, depth first in the order of values and keys, without
// recursion (a chain may be far deeper than the stack allows).
class Maker {
public:
    Maker(EventRepository* repository, const SeriesAxis& axis) : repository_(repository), axis_(axis) {}
    // The in-progress marks of the definitions still being collected are
    // cleared on every way out (the step's exit unwinds through here).
    ~Maker() {
        for (Collected* c = top_; c != nullptr;) {
            const Collected::Making frame = c->scratch.making;
            c->def->in_progress = frame.saved_mark;
            c->scratch.read = Collected::Reading{0, 0, 0, 0};
            c->where.many = Collected::Many{0, 0};  // no parts
            c = frame.parent;
        }
    }
    Maker(const Maker&) = delete;
    Maker& operator=(const Maker&) = delete;

    const Collected* make(EventDef* top) {
        Scope& scope = *t_scope;
        if (const Collected* known = scope.find(repository_, top)) return known;
        open(top, nullptr, 0, -1);
        const Collected* result = nullptr;
        while (top_ != nullptr) {
            Collected* c = top_;
            if (entry_of(c) != nullptr) {
                if (!path_step(c)) result = close();
                continue;
            }
            Collected::Making& f = c->scratch.making;
            if (f.key < 0) {
                f.key = 0;
                Own own(&pending_, gathered_from(c), c);
                collect_values(c->def, axis_, temp_.get(), &own, &c->status);
            }
            if (f.key < c->def->key_count) {
                const int32_t j = f.key++;
                if (c->def->key_codes[j] != events::kCodeReference) {
                    Own own(&pending_, gathered_from(c), c);
                    collect_code(c->def, j, axis_, temp_.get(), &own, &c->status);
                    c->met_again = false;
                    c->last_chain = 0;
                    continue;
                }
                reference(c, j);  // may open a frame
                continue;
            }
            result = close();
        }
        return result;
    }

private:
    // The frames are the collections being made, each holding its own
    // (Collected::Making), the one on top last made; those made on a path
    // through a component are listed here too, with their entry, their
    // levels below it and their template (-1: an entry made without its
    // paths).
    struct InEntry {
        const Collected* c;
        Entry* entry;
        int32_t depth;
        int32_t path_template;
    };

    static std::size_t gathered_from(const Collected* c) { return static_cast<std::size_t>(c->where.many.first); }
    const InEntry* in_entry_of(const Collected* c) const {
        return !in_entries_.empty() && in_entries_.back().c == c ? &in_entries_.back() : nullptr;
    }
    Entry* entry_of(const Collected* c) const {
        const InEntry* in = in_entry_of(c);
        return in != nullptr ? in->entry : nullptr;
    }

    // Opens the frame of `def`: on a path through the component of
    // `entry` (`depth` levels below where it was entered, made from
    // `path_template` when known), or anywhere else (entry none).
    void open(EventDef* def, Entry* entry, int32_t depth, int32_t path_template) {
        Scope& scope = *t_scope;
        int64_t unbuilt = -1;
        if (entry == nullptr) {
            int64_t size = 0;
            int64_t index = 0;
            const int64_t component = component_of(def, repository_, &size, &index);
            if (size > 1) {
                entry = &entries_.emplace_back();
                entry->component = component;
                depth = 0;
                path_template = template_of(def);
                // The templates are kept (and counted) as the count reaches
                // them; the paths must fit beside them.
                int64_t paths = 0;
                int64_t own = 0;
                paths_need(path_template, &paths, &own);
                const int64_t room = int64_t{host::host_mem_available()} - scope.held_bytes;
                if (scope.over || paths > room) {
                    unbuilt = add_saturated(paths, own);
                    path_template = -1;
                }
            }
        } else if (path_template < 0) {
            path_template = template_of(def);
        }
        const std::size_t place = scope.made.size();
        Collected& c = scope.made.emplace_back();
        c.def = def;
        // While it is made: where its parts being gathered begin, and its
        // place in `made` (-1 past what the kept places hold).
        c.where.many = Collected::Many{static_cast<int64_t>(pending_.size()),
                                       place < INT32_MAX ? static_cast<int32_t>(place) : -1};
        c.scratch.making = Collected::Making{top_, -1, def->in_progress};
        ++t_collections_made;
        if (entry != nullptr) in_entries_.push_back(InEntry{&c, entry, depth, path_template});
        c.on_path = entry != nullptr;
        c.path_template = path_template;
        if (unbuilt >= 0) {
            scope.unbuilt[&c] = unbuilt;
            scope.unbuilt_past_most = scope.unbuilt_past_most || unbuilt == INT64_MAX;
            scope.over = true;
        }
        top_ = &c;
        def->in_progress = 1;
    }

    // The template of a definition that shares a component with others,
    // made once for the axis: its own occurrences are kept (counted against
    // MEMSIZE once), its keys that name definitions looked up.
    int32_t template_of(EventDef* def) {
        Scope& scope = *t_scope;
        int64_t size = 0;
        int64_t index = 0;
        const int64_t component = component_of(def, repository_, &size, &index);
        std::vector<uint32_t>& places = Scope::places_of(&scope.template_places, repository_);
        const auto at = static_cast<std::size_t>(index);
        if (at < places.size() && places[at] != 0) return static_cast<int32_t>(places[at] - 1);
        const auto number = static_cast<int32_t>(scope.templates.size());
        PathTemplate& t = scope.templates.emplace_back();
        t.component = component;
        std::vector<Collected::Part> parts;
        std::vector<EventDef*> named(static_cast<std::size_t>(def->key_count), nullptr);
        Own own(&parts, 0, nullptr);
        int32_t status = 0;
        collect_values(def, axis_, temp_.get(), &own, &status);
        for (int32_t j = 0; j < def->key_count; ++j) {
            if (def->key_codes[j] != events::kCodeReference) {
                collect_code(def, j, axis_, temp_.get(), &own, &status);
                continue;
            }
            char name[events::kNameMax + 1];
            key_name(def->keys[j], name);
            int32_t found_status = 0;
            EventDef* found = events::zevt_find(repository_, name, &found_status);
            named[static_cast<std::size_t>(j)] = found;
            parts.push_back(
                Collected::Part::of_key(found != nullptr ? Collected::Kind::kNamed : Collected::Kind::kMissing, j));
        }
        t.own_status = status;
        t.last_names = def->key_count > 0 && def->key_codes[def->key_count - 1] == events::kCodeReference;
        t.items.reserve(parts.size());
        for (const Collected::Part& p : parts) {
            PathTemplate::Item item{p, nullptr, -1, false};
            if (p.kind() == Collected::Kind::kNamed) {
                item.named = named[static_cast<std::size_t>(p.key())];
                int64_t named_size = 0;
                int64_t named_index = 0;
                item.inside = component_of(item.named, repository_, &named_size, &named_index) == component;
            }
            t.items.push_back(item);
            if (item.inside) {
                t.inside_named.push_back(item.named);
                t.inside_templates.push_back(-1);
            }
        }
        t.fixed_bytes =
            kPathCollectionBytes + kPathPartBytes * static_cast<int64_t>(t.items.size() - t.inside_named.size());
        for (const PathTemplate::Item& item : t.items)
            if (item.part.kind() == Collected::Kind::kMissing) t.fixed_bytes -= kPathPartBytes;
        t.own_bytes = times_saturated(own.appended(), static_cast<int64_t>(sizeof(double) + sizeof(int32_t)));
        hold(def, t.own_bytes, nullptr, true);
        if (at >= places.size()) places.resize(at + 1, 0);
        places[at] = static_cast<uint32_t>(number) + 1;
        return number;
    }

    // What the paths through its component from the definition of template
    // `root` take, counted without making them: a collection per path with
    // the parts it holds (in *paths), and the own occurrences of each
    // definition they reach, kept once with its template (in *own). As
    // path_step makes them: a part for own occurrences, for a key that
    // leaves the component, and for one that names a definition of the
    // component not on the path (its collection, or a cut deeper than any
    // reading follows); none for a key that names no definition or one on
    // the path. *paths is INT64_MAX once the count passes the most a step
    // is given.
    void paths_need(int32_t root, int64_t* paths, int64_t* own) {
        Scope& scope = *t_scope;
        struct Frame {
            int32_t path_template;
            uint32_t key;
        };
        std::vector<Frame> frames;
        std::vector<int32_t> counted{root};
        const auto grow = [this, &scope] {
            if (on_path_.size() < scope.templates.size()) on_path_.resize(scope.templates.size(), 0);
            if (counted_.size() < scope.templates.size()) counted_.resize(scope.templates.size(), 0);
        };
        grow();
        const PathTemplate& first = scope.templates[static_cast<std::size_t>(root)];
        int64_t bytes = first.fixed_bytes;
        *own = first.own_bytes;
        on_path_[static_cast<std::size_t>(root)] = 1;
        counted_[static_cast<std::size_t>(root)] = 1;
        frames.push_back(Frame{root, 0});
        while (!frames.empty() && bytes <= host::kMemsizeMost) {
            Frame& f = frames.back();
            PathTemplate& t = scope.templates[static_cast<std::size_t>(f.path_template)];
            if (f.key >= t.inside_templates.size()) {
                on_path_[static_cast<std::size_t>(f.path_template)] = 0;
                frames.pop_back();
                continue;
            }
            const std::size_t k = f.key++;
            int32_t next = t.inside_templates[k];
            if (next < 0) {
                next = template_of(t.inside_named[k]);
                t.inside_templates[k] = next;
                grow();
            }
            if (on_path_[static_cast<std::size_t>(next)] != 0) continue;
            bytes += kPathPartBytes;
            if (static_cast<int64_t>(frames.size()) >= kBound) continue;
            const PathTemplate& n = scope.templates[static_cast<std::size_t>(next)];
            bytes += n.fixed_bytes;
            if (counted_[static_cast<std::size_t>(next)] == 0) {
                counted_[static_cast<std::size_t>(next)] = 1;
                counted.push_back(next);
                *own = add_saturated(*own, n.own_bytes);
            }
            on_path_[static_cast<std::size_t>(next)] = 1;
            frames.push_back(Frame{next, 0});
        }
        for (const Frame& f : frames) on_path_[static_cast<std::size_t>(f.path_template)] = 0;
        for (const int32_t t : counted) counted_[static_cast<std::size_t>(t)] = 0;
        *paths = bytes > host::kMemsizeMost ? INT64_MAX : bytes;
    }

    // One step of a collection made on a path through a component: its
    // next part. False once it has all its parts.
    bool path_step(Collected* c) {
        const InEntry in = *in_entry_of(c);
        if (in.path_template < 0) return false;  // made without its paths
        Collected::Making& f = c->scratch.making;
        if (f.key < 0) f.key = 0;
        PathTemplate& t = t_scope->templates[static_cast<std::size_t>(in.path_template)];
        if (f.key >= static_cast<int32_t>(t.items.size())) return false;
        PathTemplate::Item& item = t.items[static_cast<std::size_t>(f.key++)];
        if (item.part.kind() == Collected::Kind::kOwn) {
            pending_.push_back(item.part);
            return true;
        }
        const int32_t j = item.part.key();
        c->last_chain = 0;
        // A key naming no definition, or one on the path: nothing, and no
        // part (walk_path finds it in the template). Only the first leaves
        // the collection unresolved: a definition met again on its own
        // path gives nothing there, and what reaches it gives the rest.
        if (item.named == nullptr || item.named->in_progress != 0) {
            c->status = item.named == nullptr ? kEvalNotResolvable : kEvalOk;
            c->met_again = item.named != nullptr;
            return true;
        }
        if (item.inside) {
            if (in.depth + 1 >= kBound) {
                // Deeper in its component than any reading follows.
                pending_.push_back(Collected::Part::of_key(Collected::Kind::kCut, j));
                c->status = kEvalNotResolvable;
                c->met_again = false;
                c->height = Collected::kPastBound;
                c->last_chain = Collected::kPastBound;
                return true;
            }
            if (item.named_template < 0) item.named_template = template_of(item.named);
            open(item.named, in.entry, in.depth + 1, item.named_template);
            return true;
        }
        if (const Collected* known = t_scope->find(repository_, item.named)) {
            named(c, known, j);
            return true;
        }
        open(item.named, nullptr, 0, -1);
        return true;
    }

    // A key that names a definition, of a collection made anywhere but on
    // a path through a component.
    void reference(Collected* c, int32_t j) {
        char name[events::kNameMax + 1];
        key_name(c->def->keys[j], name);
        int32_t found_status = 0;
        EventDef* found = events::zevt_find(repository_, name, &found_status);
        c->last_chain = 0;
        if (found == nullptr) {
            pending_.push_back(Collected::Part::of_key(Collected::Kind::kMissing, j));
            c->status = kEvalNotResolvable;
            c->met_again = false;
            return;
        }
        if (found->in_progress != 0) {
            // Met again on its own path: nothing there, and no more.
            pending_.push_back(Collected::Part::of_key(Collected::Kind::kCycle, j));
            c->status = kEvalOk;
            c->met_again = true;
            return;
        }
        if (const Collected* known = t_scope->find(repository_, found)) {
            named(c, known, j);
            return;
        }
        open(found, nullptr, 0, -1);
    }

    // The collection key j names, as a part of c's.
    void named(Collected* c, const Collected* n, int32_t j) {
        pending_.push_back(Collected::Part::of_key(Collected::Kind::kNamed, j, n));
        c->height = std::max(c->height, Collected::held(int64_t{n->height} + 1));
        c->status = n->status == kEvalNoOccurrence ? 0 : n->status;
        c->met_again = n->met_again;
        c->last_chain = Collected::held(int64_t{n->last_chain} + 1);
    }

    // The key of the frame `c` (not complete) that opened the frame above
    // it.
    int32_t opening_key(const Collected* c) const {
        const int32_t step = c->scratch.making.key - 1;
        const InEntry* in = in_entry_of(c);
        if (in == nullptr) return step;
        return t_scope->templates[static_cast<std::size_t>(in->path_template)]
            .items[static_cast<std::size_t>(step)]
            .part.key();
    }

    // The frame on top is complete.
    const Collected* close() {
        Collected* c = top_;
        const Collected::Making f = c->scratch.making;
        const InEntry* in = in_entry_of(c);
        Entry* entry = in != nullptr ? in->entry : nullptr;
        const int32_t path_template = in != nullptr ? in->path_template : -1;
        if (in != nullptr) in_entries_.pop_back();
        top_ = f.parent;
        c->scratch.read = Collected::Reading{0, 0, 0, 0};
        c->def->in_progress = f.saved_mark;
        Scope& scope = *t_scope;
        if (path_template >= 0) {
            const PathTemplate& t = scope.templates[static_cast<std::size_t>(path_template)];
            if (!t.last_names) {
                c->status = t.own_status;
                c->met_again = false;
                c->last_chain = 0;
            }
        }
        const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(gathered_from(c));
        const int32_t place = c->where.many.count;
        const auto parts = static_cast<int32_t>(pending_.end() - first);
        int64_t own = 0;
        // The own occurrences of a collection made on a path are its
        // template's, counted there.
        if (!c->on_path)
            for (auto p = first; p != pending_.end(); ++p) own += p->end() - p->begin();
        if (parts == 1) {
            c->where.one = *first;
            c->one_part = true;
        } else {
            c->where.many = Collected::Many{static_cast<int64_t>(scope.parts.size()), parts};
            scope.parts.insert(scope.parts.end(), first, pending_.end());
        }
        pending_.erase(first, pending_.end());
        if (scope.over)
            if (const auto at = scope.dropped.find(c); at != scope.dropped.end()) own += at->second;
        auto bytes = c->on_path ? kPathCollectionBytes + parts * kPathPartBytes
                                : static_cast<int64_t>(kCollectionBytes + own * (sizeof(double) + sizeof(int32_t)) +
                                                       parts * kPartBytes);
        if (const auto at = scope.unbuilt.find(c); at != scope.unbuilt.end()) bytes = at->second;
        hold(c->def, bytes, nullptr, true);
        const bool entered = entry != nullptr && (top_ == nullptr || entry_of(top_) != entry);
        if (entry == nullptr || entered) t_scope->keep(repository_, c->def, place);
        // The parent's key that opened the frame names it.
        if (top_ != nullptr) named(top_, c, opening_key(top_));
        return c;
    }

    EventRepository* repository_;
    const SeriesAxis& axis_;
    const TempPool temp_;
    Collected* top_ = nullptr;
    std::vector<InEntry> in_entries_;
    std::vector<Collected::Part> pending_;
    std::deque<Entry> entries_;
    // By template: on the path being counted, and counted (paths_need).
    std::vector<uint8_t> on_path_;
    std::vector<uint8_t> counted_;
};

void missing_once(const EventDef* def, const EventRepository* repository, const char* name);
bool met_again_on_cycle(const Collected* c, const EventRepository* repository);
void walk_path(const Collected* c, const EventRepository* repository, int64_t depth);
void walk_part(const Collected* c, const Collected::Part& p, const EventRepository* repository, int64_t depth);

// Gives the messages of reading `c` at depth `depth` (below the bound),
// as collecting every path down to the bound would: a key naming no
// definition (883, 602) and a definition that cannot be collected
// (883, 603), each once per definition; a chain cut off at the bound
// warns about the outermost definition (eval/chain.h). What was read
// already from as high or higher in this pass gives nothing new.
void walk(const Collected* c, const EventRepository* repository, int64_t depth) {
    const int64_t below = kBound - depth;
    if (c->walked >= below) {
        if (depth + c->height > kBound) chain_cut();
        return;
    }
    c->walked = static_cast<uint8_t>(below);
    if (c->on_path && c->path_template >= 0) {
        walk_path(c, repository, depth);
        return;
    }
    for (const Collected::Part& p : PartsOf{c}) walk_part(c, p, repository, depth);
}

// A collection made on a path holds no part for a key that names no
// definition or one on the path: its template says which keys those are.
void walk_path(const Collected* c, const EventRepository* repository, int64_t depth) {
    const PathTemplate& t = t_scope->templates[static_cast<std::size_t>(c->path_template)];
    const int32_t held = parts_in(c);
    int32_t at = 0;
    for (const PathTemplate::Item& item : t.items) {
        if (item.part.kind() == Collected::Kind::kOwn) {
            ++at;
            continue;
        }
        const int32_t j = item.part.key();
        if (item.named == nullptr) {
            walk_part(c, Collected::Part::of_key(Collected::Kind::kMissing, j), repository, depth);
            continue;
        }
        if (at < held && part_of(c, at).kind() != Collected::Kind::kOwn && part_of(c, at).key() == j) {
            walk_part(c, part_of(c, at++), repository, depth);
            continue;
        }
        walk_part(c, Collected::Part::of_key(Collected::Kind::kCycle, j), repository, depth);
    }
}

void walk_part(const Collected* c, const Collected::Part& p, const EventRepository* repository, int64_t depth) {
    char name[events::kNameMax + 1];
    {
        if (p.kind() != Collected::Kind::kOwn) key_name(c->def->keys[p.key()], name);
        switch (p.kind()) {
            case Collected::Kind::kOwn:
                break;
            case Collected::Kind::kMissing:
                missing_once(c->def, repository, name);
                break;
            case Collected::Kind::kCycle: {
                int32_t status = 0;
                const EventDef* found = events::zevt_find(const_cast<EventRepository*>(repository), name, &status);
                reference_not_collected_once(found, repository, name);
                break;
            }
            case Collected::Kind::kCut:
                chain_cut();
                break;
            case Collected::Kind::kNamed:
                if (depth + 1 >= kBound) {
                    chain_cut();
                    break;
                }
                walk(p.named(), repository, depth + 1);
                if (depth + 1 + p.named()->height <= kBound &&
                    (p.named()->status == kEvalNotResolvable || met_again_on_cycle(p.named(), repository)))
                    reference_not_collected_once(p.named()->def, repository, name);
                break;
        }
    }
}

uint32_t next_mark() {
    if (t_marks == UINT32_MAX) {
        for (const Collected& c : t_scope->made) c.scratch.read.mark = c.scratch.read.counted = 0;
        t_marks = 0;
    }
    return ++t_marks;
}

// Whether reading `c` from depth 0 reaches the bound.
bool cut_off(const Collected* c) { return c->height > kBound; }

// The collections reached from `roots`, each once, every one after all
// that reach it.
std::vector<const Collected*> reached_in_order(const std::vector<const Collected*>& roots) {
    std::vector<const Collected*> post;
    std::unordered_set<const Collected*> seen;
    std::vector<std::pair<const Collected*, std::size_t>> stack;
    for (const Collected* root : roots) {
        if (!seen.insert(root).second) continue;
        stack.emplace_back(root, 0);
        while (!stack.empty()) {
            auto& [c, at] = stack.back();
            if (at < static_cast<std::size_t>(parts_in(c))) {
                const Collected* next = part_of(c, static_cast<int32_t>(at++)).named();
                if (next != nullptr && seen.insert(next).second) stack.emplace_back(next, 0);
                continue;
            }
            post.push_back(c);
            stack.pop_back();
        }
    }
    return {post.rbegin(), post.rend()};
}

// How many times the own occurrences of each collection reached from
// `root` (read at depth 0) are listed, each collection once: a collection
// whose whole depth lies within the bound where it is reached is counted
// by its parts; the others level by level down to the bound.
std::vector<std::pair<const Collected*, int64_t>> reached_times(const Collected* root) {
    std::vector<std::pair<const Collected*, int64_t>> out;
    const uint32_t call = next_mark();
    const auto add = [&out, call](const Collected* c, int64_t t) {
        if (c->scratch.read.counted != call) {
            c->scratch.read.counted = call;
            c->scratch.read.counted_slot = static_cast<uint32_t>(out.size());
            out.emplace_back(c, t);
        } else {
            out[c->scratch.read.counted_slot].second = add_saturated(out[c->scratch.read.counted_slot].second, t);
        }
    };
    std::vector<const Collected*> whole;
    std::unordered_map<const Collected*, int64_t> times;
    if (!cut_off(root)) {
        whole.push_back(root);
        times[root] = 1;
    } else {
        std::vector<std::pair<const Collected*, int64_t>> layer{{root, 1}};
        std::vector<std::pair<const Collected*, int64_t>> next;
        for (int64_t depth = 0; depth < kBound && !layer.empty(); ++depth) {
            const uint32_t mark = next_mark();
            next.clear();
            for (const auto& [c, t] : layer) {
                add(c, t);
                if (depth + 1 >= kBound) continue;
                for (const Collected::Part& p : PartsOf{c}) {
                    const Collected* g = p.named();
                    if (g == nullptr) continue;
                    if (depth + 1 + g->height <= kBound) {
                        auto [at, added] = times.try_emplace(g, t);
                        if (added) whole.push_back(g);
                        else at->second = add_saturated(at->second, t);
                        continue;
                    }
                    if (g->scratch.read.mark != mark) {
                        g->scratch.read.mark = mark;
                        g->scratch.read.slot = static_cast<uint32_t>(next.size());
                        next.emplace_back(g, t);
                    } else {
                        next[g->scratch.read.slot].second = add_saturated(next[g->scratch.read.slot].second, t);
                    }
                }
            }
            std::swap(layer, next);
        }
    }
    if (whole.empty()) return out;
    // How many times each collection is reached: the sum over those that
    // name it, which come before it.
    for (const Collected* c : reached_in_order(whole)) {
        const int64_t t = times[c];
        add(c, t);
        for (const Collected::Part& p : PartsOf{c})
            if (const Collected* n = p.named()) times[n] = add_saturated(times[n], t);
    }
    return out;
}

int64_t own_count(const Collected* c) {
    int64_t n = 0;
    for (const Collected::Part& p : PartsOf{c})
        if (p.kind() == Collected::Kind::kOwn) n += p.end() - p.begin();
    return n;
}

void in_order(const Collected* c, int64_t depth, double* values, int32_t* kinds, int64_t* at) {
    for (const Collected::Part& p : PartsOf{c}) {
        if (const Collected* n = p.named()) {
            if (depth + 1 < kBound) in_order(n, depth + 1, values, kinds, at);
            continue;
        }
        for (int64_t i = p.begin(); i < p.end(); ++i) {
            values[*at] = t_scope->values[static_cast<std::size_t>(i)];
            kinds[*at] = t_scope->kinds[static_cast<std::size_t>(i)];
            ++*at;
        }
    }
}

void missing_once(const EventDef* def, const EventRepository* repository, const char* name) {
    if (t_scope != nullptr) {
        auto* warned = &t_scope->missing_warned;
        if (t_scope->step != nullptr) {
            if (t_step_warnings.repository != t_scope->step) step_collections_begin(t_scope->step);
            warned = &t_step_warnings.missing;
        }
        if (!warned->emplace(def, name).second) return;
    }
    events::zevtds_reference_missing(repository, Text{def->name, def->name_length}, name);
}

// Whether `def` reaches itself through its keys.
bool on_cycle(const EventDef* def, EventRepository* repository) {
    int64_t size = 0;
    int64_t index = 0;
    component_of(def, repository, &size, &index);
    if (size > 1) return true;
    for (int32_t j = 0; j < def->key_count; ++j) {
        if (def->key_codes[j] != events::kCodeReference) continue;
        char name[events::kNameMax + 1];
        key_name(def->keys[j], name);
        int32_t status = 0;
        if (events::zevt_find(repository, name, &status) == def) return true;
    }
    return false;
}

bool met_again_on_cycle(const Collected* c, const EventRepository* repository) {
    return c->met_again && on_cycle(c->def, const_cast<EventRepository*>(repository));
}

}  // namespace

bool collected_met_again_on_cycle(const Collected* collected, const EventRepository* repository) {
    return collected != nullptr && met_again_on_cycle(collected, repository);
}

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

// What a collection takes whole, as it is counted against MEMSIZE (its own
// occurrences counted past MEMSIZE included).
int64_t bytes_of(const Scope& scope, const Collected* c) {
    if (const auto at = scope.unbuilt.find(c); at != scope.unbuilt.end()) return at->second;
    if (c->on_path) return kPathCollectionBytes + parts_in(c) * kPathPartBytes;
    int64_t own = own_count(c);
    if (const auto at = scope.dropped.find(c); at != scope.dropped.end()) own += at->second;
    return kCollectionBytes + own * static_cast<int64_t>(sizeof(double) + sizeof(int32_t)) + parts_in(c) * kPartBytes;
}

// Ends the step: the collections in use would take more than MEMSIZE. They
// are named, root by root in the order they were asked for, with what they
// take whole; MEMSIZE must give that beside what may stay kept from before
// (up to a quarter of it: what they take and a third more).
[[noreturn]] void collections_past_memsize(const Scope& scope) {
    std::vector<const EventDef*> defs;
    std::unordered_set<const EventDef*> named;
    std::unordered_set<const Collected*> seen;
    std::unordered_set<int32_t> templates;
    int64_t bytes = 0;
    std::vector<const Collected*> post;
    std::vector<std::pair<const Collected*, int32_t>> stack;
    for (const Collected* root : scope.roots) {
        // Those the root reaches that no earlier root reached, each after
        // all that reach it.
        if (!seen.insert(root).second) continue;
        post.clear();
        stack.emplace_back(root, 0);
        while (!stack.empty()) {
            auto& [c, at] = stack.back();
            if (at < parts_in(c)) {
                const Collected* next = part_of(c, at++).named();
                if (next != nullptr && seen.insert(next).second) stack.emplace_back(next, 0);
                continue;
            }
            post.push_back(c);
            stack.pop_back();
        }
        for (auto it = post.rbegin(); it != post.rend(); ++it) {
            bytes = add_saturated(bytes, bytes_of(scope, *it));
            // The own occurrences of collections made on paths, once per
            // template.
            const int32_t t = (*it)->path_template;
            if ((*it)->on_path && t >= 0 && templates.insert(t).second)
                bytes = add_saturated(bytes, scope.templates[static_cast<std::size_t>(t)].own_bytes);
            if ((*it)->def != nullptr && named.insert((*it)->def).second) defs.push_back((*it)->def);
        }
    }
    if (defs.empty()) {
        // None in use: what is held so far.
        const std::size_t n = scope.made.size();
        host::memsize_reached("the occurrences kept of the " + std::to_string(n) +
                                  (n == 1 ? " collection" : " collections") + " made so far",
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
    *out = nullptr;
    if (def == nullptr) return kEvalNotResolvable;
    // A definition reached again while it is collected or evaluated: a cycle.
    if (def->in_progress != 0) return kEvalNotResolvable;
    const Collected* c = t_scope->find(repository, def);
    if (c == nullptr) c = Maker(repository, axis).make(def);
    *out = c;
    t_scope->roots.push_back(c);
    walk(c, repository, 0);
    return c->last_chain >= kBound ? kEvalNotResolvable : c->status;
}

void collections_fit() {
    if (t_scope != nullptr && t_scope->over) collections_past_memsize(*t_scope);
}

int64_t collected_count(const Collected* collected) {
    if (collected == nullptr) return 0;
    int64_t n = 0;
    for (const auto& [c, t] : reached_times(collected)) n = add_saturated(n, times_saturated(own_count(c), t));
    return n;
}

bool collected_counted(const Collected* collected,
                       const std::function<bool(double value, int32_t kind, int64_t times)>& each) {
    if (collected == nullptr) return true;
    for (const auto& [c, times] : reached_times(collected))
        for (const Collected::Part& p : PartsOf{c}) {
            if (p.kind() != Collected::Kind::kOwn) continue;
            for (int64_t i = p.begin(); i < p.end(); ++i)
                if (!each(t_scope->values[static_cast<std::size_t>(i)], t_scope->kinds[static_cast<std::size_t>(i)],
                          times))
                    return false;
        }
    return true;
}

bool collected_grammar(const Collected* collected, ListingGrammar* out) {
    if (collected == nullptr || t_scope == nullptr || t_scope->over || cut_off(collected)) return false;
    const std::vector<const Collected*> order = reached_in_order({collected});
    ListingGrammar g;
    std::unordered_map<const Collected*, int32_t> node_of;
    std::map<std::pair<uint64_t, int32_t>, int32_t> occurrence_of;
    std::vector<int32_t> list;
    // Those a collection names come after it in the order: from the end,
    // each node comes after the nodes it names.
    for (auto c = order.rbegin(); c != order.rend(); ++c) {
        list.clear();
        for (const Collected::Part& p : PartsOf{*c}) {
            if (const Collected* n = p.named()) {
                list.push_back(~node_of.at(n));
                continue;
            }
            for (int64_t i = p.begin(); i < p.end(); ++i) {
                const double value = t_scope->values[static_cast<std::size_t>(i)];
                const int32_t kind = t_scope->kinds[static_cast<std::size_t>(i)];
                const auto [at, added] = occurrence_of.try_emplace({std::bit_cast<uint64_t>(value), kind},
                                                                  static_cast<int32_t>(g.values.size()));
                if (added) {
                    if (g.values.size() >= static_cast<std::size_t>(INT32_MAX / 2)) return false;
                    g.values.push_back(value);
                    g.kinds.push_back(kind);
                }
                list.push_back(at->second);
            }
        }
        if (g.symbols.size() + list.size() >= static_cast<std::size_t>(INT32_MAX / 2)) return false;
        node_of[*c] = g.add_node(list);
    }
    *out = std::move(g);
    return true;
}

bool listing_fits(int64_t occurrences) {
    if (t_scope == nullptr || t_scope->over) return true;
    const int64_t bytes = times_saturated(occurrences, sizeof(double) + sizeof(int32_t));
    return add_saturated(t_scope->held_bytes, bytes) <= int64_t{host::host_mem_available()};
}

void listing_past_memsize(const EventDef* def, int64_t occurrences) {
    // As list_collected names it.
    hold(def, times_saturated(occurrences, sizeof(double) + sizeof(int32_t)), "the listed occurrences of definition ",
         false);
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
    in_order(collected, 0, *values + old, *kinds + old, &at);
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
    collections_fit();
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

void reference_missing_once(const EventDef* def, const EventRepository* repository, const char* name) {
    missing_once(def, repository, name);
}

int64_t collections_made() { return t_collections_made; }

void step_collections_begin(const EventRepository* repository) {
    custom_dates_step_begin();
    t_step_warnings.repository = repository;
    t_step_warnings.warned.clear();
    t_step_warnings.missing.clear();
}

}  // namespace qor::eval
