#include "events/store.h"

#include <cstring>

#include "events/eventds.h"
#include "events/ds_io.h"
#include "events/finalize.h"
#include "events/groups.h"
#include "events/members.h"
#include "events/services.h"
#include "host/text.h"
#include "host/messages.h"

namespace qor::events {

namespace {

// A name blank-padded to 32 and upper-cased over its length.
struct MatchKey {
    char text[kNameMax];
    MatchKey(const char* name, int32_t length) {
        strpadcpy(name, length, text, kNameMax);
        host::upcase(text, length);
    }
};

bool same(const MatchKey& a, const MatchKey& b) { return strpadcmp(a.text, kNameMax, b.text, kNameMax) == 0; }

// ---------------------------------------------------------------------------
// The name index: an open-addressing table from a name's match key to the
// first and last definition of that name; the definitions of one name are
// chained in list order through same_prev and same_next. The table lives
// in the repository's pool and doubles when it is half full. A table whose
// count of indexed definitions differs from the list's is rebuilt from the
// list, so a repository filled without these operations is still served.

// The key's four 8-byte words mixed by multiplication.
uint64_t hash_of(const MatchKey& key) {
    static_assert(sizeof key.text == 4 * sizeof(uint64_t));
    uint64_t h = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 4; ++i) {
        uint64_t w;
        std::memcpy(&w, key.text + 8 * i, sizeof w);
        h = (h ^ w) * 0xBF58476D1CE4E5B9u;
        h ^= h >> 31;
    }
    return h;
}

}  // namespace

struct NameSlot {
    char key[kNameMax];
    uint64_t hash;
    EventDef* first;
    EventDef* last;
    int32_t used;
};

struct NameIndex {
    NameSlot* slots;
    int64_t capacity;   // a power of two
    int64_t used;       // slots holding a name (kept when its chain empties)
    int64_t indexed;    // definitions on the chains
    MemPool* pool;
};

namespace {

constexpr int64_t kIndexFirstCapacity = 64;

NameSlot* slot_of(NameIndex* index, const MatchKey& key, uint64_t hash) {
    const auto mask = static_cast<uint64_t>(index->capacity - 1);
    for (uint64_t i = hash & mask;; i = (i + 1) & mask) {
        NameSlot* s = &index->slots[i];
        if (s->used == 0) return s;
        if (s->hash == hash && std::memcmp(s->key, key.text, kNameMax) == 0) return s;
    }
}

NameSlot* new_slots(MemPool* pool, int64_t capacity) {
    auto* slots = static_cast<NameSlot*>(alloc(pool, capacity * static_cast<int64_t>(sizeof(NameSlot)), kAllocRecord));
    require(slots);
    return slots;
}

void grow_index(NameIndex* index) {
    NameSlot* old = index->slots;
    const int64_t old_capacity = index->capacity;
    index->capacity = old_capacity * 2;
    index->slots = new_slots(index->pool, index->capacity);
    for (int64_t i = 0; i < old_capacity; ++i) {
        if (old[i].used == 0) continue;
        MatchKey key(nullptr, 0);
        std::memcpy(key.text, old[i].key, kNameMax);
        *slot_of(index, key, old[i].hash) = old[i];
    }
    release(index->pool, old);
}

// Puts a listed definition at the end of its name's chain.
void index_append(NameIndex* index, EventDef* def) {
    const MatchKey key(def->name, def->name_length);
    const uint64_t hash = hash_of(key);
    NameSlot* s = slot_of(index, key, hash);
    if (s->used == 0) {
        if ((index->used + 1) * 2 > index->capacity) {
            grow_index(index);
            s = slot_of(index, key, hash);
        }
        std::memcpy(s->key, key.text, kNameMax);
        s->hash = hash;
        s->used = 1;
        ++index->used;
    }
    def->same_prev = s->last;
    def->same_next = nullptr;
    if (s->last != nullptr) s->last->same_next = def;
    else s->first = def;
    s->last = def;
    ++index->indexed;
}

// The repository's index, made or rebuilt from the list when it does not
// account for every listed definition.
NameIndex* index_of(EventRepository* repository) {
    NameIndex* index = repository->names;
    if (index != nullptr && index->indexed == repository->count) return index;
    MemPool* pool = nullptr;
    zevt_pool_get(&pool, repository);
    if (index == nullptr) {
        index = static_cast<NameIndex*>(alloc(pool, sizeof(NameIndex), kAllocRecord));
        require(index);
        index->pool = pool;
        repository->names = index;
    } else {
        release(index->pool, index->slots);
    }
    int64_t capacity = kIndexFirstCapacity;
    while (capacity < 2 * (static_cast<int64_t>(repository->count) + 1)) capacity *= 2;
    index->capacity = capacity;
    index->slots = new_slots(index->pool, capacity);
    index->used = 0;
    index->indexed = 0;
    for (EventDef* d = repository->first; d != nullptr; d = d->next) index_append(index, d);
    return index;
}

// The slot of a name, or none when no definition ever had it.
NameSlot* find_slot(EventRepository* repository, const char* name) {
    NameIndex* index = index_of(repository);
    const MatchKey key(name, zevt_namelen(name));
    NameSlot* s = slot_of(index, key, hash_of(key));
    return s->used != 0 ? s : nullptr;
}

// Takes a definition off its name's chain (before it leaves the list).
void index_remove(EventRepository* repository, EventDef* def) {
    NameIndex* index = repository->names;
    if (index == nullptr) return;
    const MatchKey key(def->name, def->name_length);
    NameSlot* s = index->indexed == repository->count ? slot_of(index, key, hash_of(key)) : nullptr;
    if (s == nullptr || s->used == 0 || (def->same_prev == nullptr && s->first != def)) {
        index->indexed = -1;  // out of step with the list: made again on next use
        return;
    }
    if (def->same_prev != nullptr) def->same_prev->same_next = def->same_next;
    else s->first = def->same_next;
    if (def->same_next != nullptr) def->same_next->same_prev = def->same_prev;
    else s->last = def->same_prev;
    def->same_prev = nullptr;
    def->same_next = nullptr;
    --index->indexed;
}

void append(EventRepository* repository, EventDef* def) {
    def->prev = repository->last;
    def->next = nullptr;
    if (repository->last != nullptr) repository->last->next = def;
    else repository->first = def;
    repository->last = def;
}

void count_in(EventRepository* repository, int32_t cls) {
    ++repository->count;
    if (counts_as_indicator(cls)) ++repository->indicators;
}

void count_out(EventRepository* repository, int32_t cls) {
    --repository->count;
    if (counts_as_indicator(cls)) --repository->indicators;
}

bool listed(const EventRepository* repository, const EventDef* def) {
    for (const EventDef* d = repository->first; d != nullptr; d = d->next)
        if (d == def) return true;
    return false;
}

// Steps shared by both constructors: the record, its pool and note limit.
template <MsgId Message>
EventRepository* repo_record(MemPool* pool) {
    if (pool == nullptr) {
        pool = pool_new();
        after_alloc();
        require(pool);
    }
    auto* repository = static_cast<EventRepository*>(pool_alloc(pool, sizeof(EventRepository), kAllocRecord));
    const int64_t bytes = host::host_mem_failed_bytes();
    if (repository == nullptr || bytes != 0) {
        host::msg_ctx<Message>(host::context());
        if (bytes != 0) host::host_mem_report_shortage(bytes);
        host::step_exit(kRcShortage, kExitQuiet);
    }
    repository->pool = pool;
    repository->pools[0] = pool;
    repository->pools_pushed = 1;
    repository->note_limit = kDefaultNoteLimit;
    return repository;
}

// A copy of count elements from the pool, or none when there are none.
template <typename T>
T* duplicate(MemPool* pool, const T* source, int64_t count) {
    if (source == nullptr || count <= 0) return nullptr;
    auto* block = static_cast<T*>(pool_alloc(pool, count * static_cast<int64_t>(sizeof(T)), kAllocRecord));
    require(block);
    std::memcpy(block, source, static_cast<std::size_t>(count) * sizeof(T));
    return block;
}

// A copy of a label text from the pool (none for no text).
const char* copy_text(MemPool* pool, const char* text, int32_t length) {
    if (text == nullptr || length <= 0) return nullptr;
    auto* block = static_cast<char*>(pool_alloc(pool, length, kAllocRecord));
    require(block);
    std::memcpy(block, text, static_cast<std::size_t>(length));
    return block;
}

}  // namespace

int32_t zevt_namelen(const char* text) {
    if (text == nullptr) return 0;
    int32_t n = 0;
    while (n < kNameMax && text[n] != '\0' && text[n] != ' ') ++n;
    return n;
}

bool zevt_name_match(const char* a, const char* b) {
    return same(MatchKey(a, zevt_namelen(a)), MatchKey(b, zevt_namelen(b)));
}

EventRepository* zevt_repo_new(MemPool* pool) {
    EventRepository* repository = repo_record<msgid::kStoreNoMemory>(pool);
    int32_t status = 0;
    return zevt_eventds_add(repository, nullptr, &status);
}

EventRepository* zevt_repo_new_linked(MemPool* pool) {
    EventRepository* repository = repo_record<msgid::kLinkedStoreNoMemory>(pool);
    EventRepository* linked = zevt_repo_new(repository->pool);
    repository->linked = linked;
    zevtds_bind_input(linked);
    for (EventDataSetNode* node = linked->inputs; node != nullptr; node = node->next) zevtds_kalmark_load(linked, node);
    zevt_finalize_all(linked, nullptr);
    return repository;
}

int32_t zevt_pool_get(MemPool** pool, EventRepository* repository) {
    if (*pool != nullptr) return kStoreOk;
    if (repository == nullptr) return kStoreNoRepository;
    *pool = repository->pool;
    if (*pool != nullptr) return kStoreOk;
    MemPool* fresh = pool_new();
    after_alloc();
    require(fresh);
    *pool = fresh;
    repository->pool = fresh;
    if (repository->pools_pushed < kPoolStackSize) repository->pools[repository->pools_pushed++] = fresh;
    return kStoreOk;
}

EventDef* zevt_create(EventRepository* repository, MemPool* pool, const char* name, int32_t cls, int32_t* status) {
    *status = kStoreOk;
    if (repository == nullptr) {
        repository = zevt_repo_new_linked(pool);
        pool = repository->pool;
    } else {
        *status = zevt_pool_get(&pool, repository);
        if (*status != kStoreOk) return nullptr;
    }
    // The index accounts for the list as it was.
    NameIndex* index = index_of(repository);
    auto* def = static_cast<EventDef*>(alloc(pool, sizeof(EventDef), kAllocRecord, *status));
    require(def);
    def->pool = pool;
    const int32_t length = zevt_namelen(name);
    def->name_length = static_cast<int16_t>(length);
    def->name_len = length;
    strpadcpy(name, length, def->name, kNameMax);
    def->name_text = def->name;
    def->name_capacity = kNameMax;
    def->cls = cls;
    append(repository, def);
    count_in(repository, cls);
    index_append(index, def);
    return def;
}

EventDef* zevt_find(EventRepository* repository, const char* name, int32_t* status) {
    if (repository == nullptr) {
        *status = kStoreNoRepository;
        return nullptr;
    }
    const NameSlot* s = find_slot(repository, name);
    if (s == nullptr || s->first == nullptr) {
        *status = kStoreNotFound;
        return nullptr;
    }
    *status = kStoreOk;
    return s->first;
}

EventDef* zevt_find_other(EventRepository* repository, const char* name, const EventDef* except) {
    if (repository == nullptr) return nullptr;
    const NameSlot* s = find_slot(repository, name);
    if (s == nullptr) return nullptr;
    for (EventDef* d = s->first; d != nullptr; d = d->same_next)
        if (d != except) return d;
    return nullptr;
}

EventDef* zevt_find_nth(EventRepository* repository, const char* name, int32_t* n, int32_t* status) {
    if (repository == nullptr) {
        *status = kStoreNoRepository;
        return nullptr;
    }
    const int32_t asked = *n;
    const NameSlot* s = find_slot(repository, name);
    EventDef* wanted = nullptr;
    EventDef* last = s != nullptr ? s->last : nullptr;
    int32_t found = 0;
    if (asked <= 0 && last != nullptr) {
        // The last one and the count: the count is kept by walking back,
        // which costs as many steps as there are namesakes (one, nearly always).
        for (EventDef* d = last; d != nullptr; d = d->same_prev) ++found;
    } else if (s != nullptr) {
        for (EventDef* d = s->first; d != nullptr; d = d->same_next)
            if (++found == asked) wanted = d;
    }
    *n = found;
    if (found == 0) {
        *status = kStoreNotFound;
        return nullptr;
    }
    *status = kStoreOk;
    // n <= 0 asks for the last; an n above the count finds none.
    return asked <= 0 ? last : wanted;
}

EventDef* zevt_next_namesake(EventRepository* repository, const EventDef* def) {
    if (repository == nullptr || def == nullptr) return nullptr;
    index_of(repository);
    return def->same_next;
}

int32_t zevt_unlink(EventRepository* repository, EventDef* def, int32_t mode) {
    if (repository == nullptr) return kStoreNoRepository;
    if (def == nullptr) return kStoreNoDefinition;
    index_remove(repository, def);
    if (def->prev != nullptr) def->prev->next = def->next;
    else repository->first = def->next;
    if (def->next != nullptr) def->next->prev = def->prev;
    else repository->last = def->prev;
    count_out(repository, def->cls);
    if (mode == kUnlinkFree) {
        if (def->pool == nullptr) return kStoreNoPool;
        zevt_free(def);
    }
    return kStoreOk;
}

int32_t zevt_free(EventDef* def) {
    if (def == nullptr) return kStoreOk;
    release(def->timing_pool, def->values);
    release(def->timing_pool, def->type_words);
    release(def->timing_pool, def->group_sizes);
    release(def->key_pool, def->key_codes);
    release(def->key_pool, def->keys);
    release(def->key_pool, def->key_rows);
    for (EventMember* m = def->members; m != nullptr;) {
        EventMember* next = m->next;
        if (m->pool != nullptr) pool_free(m->pool, m, sizeof(EventMember), 0);
        m = next;
    }
    def->members = nullptr;
    if (def->pool != nullptr) pool_free(def->pool, def, kFreeAnySize, kFreeFlags);
    return kStoreOk;
}

int32_t zevt_copy(EventRepository* repository, const EventDef* source, EventDef* target) {
    MemPool* pool = nullptr;
    const int32_t status = zevt_pool_get(&pool, repository);
    if (status != kStoreOk) return status;
    // A listed target whose class changes between counted and uncounted
    // classes keeps the indicator count true.
    if (counts_as_indicator(target->cls) != counts_as_indicator(source->cls) && listed(repository, target))
        repository->indicators += counts_as_indicator(source->cls) ? 1 : -1;
    target->cls = source->cls;
    if (source->value_count > 0 && source->values != nullptr) {
        target->value_count = source->value_count;
        target->values = duplicate(pool, source->values, source->value_count);
        target->type_words = duplicate(pool, source->type_words, source->value_count);
        target->group_count = source->group_count;
        target->group_sizes = duplicate(pool, source->group_sizes, source->group_count);
        target->grown_values = nullptr;
        target->grown_types = nullptr;
        target->grown_groups = nullptr;
        target->timing_pool = pool;
    }
    if (source->key_count > 0 && source->keys != nullptr) {
        target->key_count = source->key_count;
        target->keys = duplicate(pool, source->keys, source->key_count);
        target->key_codes = duplicate(pool, source->key_codes, source->key_count);
        target->key_pool = pool;
        target->key_rows = nullptr;
    }
    target->given = source->given;
    // The target owns copies of the label texts: the source's may be freed.
    target->given.label = copy_text(pool, source->given.label, source->given.label_length);
    if (source->given.label_given != 0) {
        target->given.label_given = 1;
        target->label_set = source->label_set;
        target->label_length = source->label_length;
        target->label = source->label == source->given.label
                            ? target->given.label
                            : copy_text(pool, source->label, source->label_length);
    }
    if (source->given.locale_given != 0) {
        target->given.locale_given = 1;
        target->locale_length = source->locale_length;
        std::memcpy(target->locale, source->locale, sizeof target->locale);
    }
    return kStoreOk;
}

int32_t zevt_sort(EventRepository* repository) {
    if (repository == nullptr) return kStoreNoRepository;
    int32_t comparisons = 0;
    EventDef* anchor = repository->first;
    while (anchor != nullptr && anchor->next != nullptr) {
        EventDef* d = anchor->next;
        while (d != nullptr) {
            EventDef* following = d->next;
            ++comparisons;
            if (strpadcasecmp(anchor->name, anchor->name_length, d->name, d->name_length, nullptr) > 0) {
                // Unlink d and insert it before the anchor; it becomes the anchor.
                d->prev->next = d->next;
                if (d->next != nullptr) d->next->prev = d->prev;
                else repository->last = d->prev;
                d->prev = anchor->prev;
                d->next = anchor;
                if (anchor->prev != nullptr) anchor->prev->next = d;
                else repository->first = d;
                anchor->prev = d;
                anchor = d;
            }
            d = following;
        }
        anchor = anchor->next;
    }
    // Names that compare equal keep their order, but the index is made
    // again from the new order all the same.
    if (repository->names != nullptr) repository->names->indexed = -1;
    return comparisons + 1;
}

}  // namespace qor::events
