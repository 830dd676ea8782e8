/*
 * Implements the kernel side of the custom-interval extension. A loader hands out an extension
 * object, which creates instances. Each instance keeps registered entries (name to data set),
 * answers a query by matching a name through zintcus_match, then loads that entry's table by
 * calling a row reader into arrays the kernel owns. Loaded tables are cached per instance under
 * the data-set key and reference counted until the step ends. The file also publishes UTF-8/UTF-16
 * text converters and a paged slot and anchor store whose entries run a callback on release. A
 * nonzero knob makes its operation fail with that status.
 */
#include "kernel/extension.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "interval/custom.h"
#include "kernel/session.h"

namespace qor::kernel {

// ---------------------------------------------------------------------------
// Objects of the custom-interval extension. Each begins with the record the
// modules read, so a pointer to one is a pointer to the other.

struct KernelTable;
// What the modules see of a table, and the way back to the kernel's record.
struct TableHead {
    CustomIntervalTable table{};
    // Set by op_load to the enclosing KernelTable; table_release follows it back from the module's
    // pointer.
    KernelTable* self = nullptr;
};

// The vectors own the column storage that head.table points into, so they must not be resized
// after a load. A null owner marks a table that outlived its instance.
struct KernelTable {
    TableHead head;
    // end and season stay empty unless the load flags ask for them, and their pointers in
    // head.table then keep their value-initialized state.
    std::vector<double> begin, end, season;
    KernelInstance* owner = nullptr;  // null once the instance is gone
    int32_t references = 0;
};

struct KernelEntry {
    std::string name, libref, member;  // upper case; libref empty = WORK
    std::string key;                   // LIBREF.MEMBER: the table's key, set when registered
    // The data-set key is also the key of KernelInstance::tables, so entries naming the same data
    // set share one cached table.
    const std::string& data_set() const { return key; }
};

struct InstanceHead {
    ExtInstance object{};
    KernelInstance* self = nullptr;
};

struct KernelInstance {
    InstanceHead head;
    ExtensionState* state = nullptr;
    std::vector<KernelEntry> entries;
    std::map<std::string, std::unique_ptr<KernelTable>> tables;  // by data set
    // Stays -1 until a query matches, and op_load refuses to run while it is out of range.
    int32_t pending = -1;  // entry of the last query, for the load that follows
};

struct KernelExtension {
    Extension object{};
    ExtensionState* state = nullptr;
};

struct KernelEnvironment {
    ExtEnvironment object{};
    // Written only through env_fail, and only for environments marked kEnvValid.
    int32_t last_error = 0;
};

namespace {

constexpr int32_t kStatusNoExtension = static_cast<int32_t>(0x8012000Bu);
constexpr int32_t kStatusBadSlot = static_cast<int32_t>(0x8012000Cu);
constexpr int32_t kStatusBadRecord = static_cast<int32_t>(0x8012000Du);
constexpr int32_t kStatusNoFit = static_cast<int32_t>(0x8012000Eu);

// Every operation reaches the extension state of the current session through this, not through its
// arguments.
ExtensionState& state() { return extensions(session()); }

// Only a-z change, so bytes of multi-byte UTF-8 characters pass unchanged and compare by exact
// value.
std::string upper_ascii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

// ---------------------------------------------------------------------------
// Text converters: the session encoding is UTF-8.

int32_t convert_to16(TextConverter*, const void* source, int64_t bytes, void* destination, int64_t capacity,
                     int64_t* written, int32_t) {
    // Zeroed first so the caller sees 0 written on every failure path.
    if (written != nullptr) *written = 0;
    if (bytes < 0 || (bytes > 0 && source == nullptr)) return kStatusBadRecord;
    const auto* s = static_cast<const uint8_t*>(source);
    std::u16string out;
    for (int64_t i = 0; i < bytes;) {
        uint32_t c = s[i];
        // The lead byte gives the number of continuation bytes: 0xxxxxxx 0, 110xxxxx 1, 1110xxxx
        // 2, 11110xxx 3. A stray continuation byte or a lead of 0xF8 and up is rejected.
        const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // Rejects a sequence cut off by the end of input: with bytes = 2 and a two-byte lead at i
        // = 1, 1 + 1 >= 2.
        if (extra < 0 || i + extra >= bytes) return kStatusBadRecord;
        if (extra > 0) {
            // Keeps the payload bits of the lead byte. For C3 A9: 0xC3 & 0x1F = 0x03, then (0x03
            // << 6) | 0x29 = 0xE9.
            c &= 0x3Fu >> extra;
            for (int k = 1; k <= extra; ++k) {
                if ((s[i + k] & 0xC0) != 0x80) return kStatusBadRecord;
                c = (c << 6) | (s[i + k] & 0x3Fu);
            }
        }
        i += extra + 1;
        // Splits a code point above the BMP into a surrogate pair: U+1F600 gives 0xF600, so 0xD800
        // + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    // The size is known before anything is written, so on kStatusNoFit the destination is
    // untouched. capacity counts bytes, two per unit.
    const auto need = static_cast<int64_t>(out.size() * 2);
    if (need > capacity || (need > 0 && destination == nullptr)) return kStatusNoFit;
    if (need > 0) std::memcpy(destination, out.data(), static_cast<std::size_t>(need));
    if (written != nullptr) *written = need;
    return 0;
}

int32_t convert_from16(TextConverter*, const void* source, int64_t bytes, void* destination, int64_t capacity,
                       int64_t* written, int32_t) {
    if (written != nullptr) *written = 0;
    if (bytes < 0 || bytes % 2 != 0 || (bytes > 0 && source == nullptr)) return kStatusBadRecord;
    // Copying into a char16_t vector means the source needs no alignment.
    std::vector<char16_t> units(static_cast<std::size_t>(bytes / 2));
    if (bytes > 0) std::memcpy(units.data(), source, static_cast<std::size_t>(bytes));
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        // Only a high surrogate directly followed by a low one is combined. A lone surrogate is
        // encoded like any other unit below 0x10000.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        // The UTF-8 length follows the code point: one byte below 0x80, two below 0x800, three
        // below 0x10000, otherwise four.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    const auto need = static_cast<int64_t>(out.size());
    if (need > capacity || (need > 0 && destination == nullptr)) return kStatusNoFit;
    if (need > 0) std::memcpy(destination, out.data(), out.size());
    if (written != nullptr) *written = need;
    return 0;
}

std::string from16(const char16_t* text, int32_t units) {
    if (text == nullptr || units <= 0) return {};
    // Four bytes per unit is enough: a single unit yields at most three bytes and a pair at most
    // four. Invalid text comes back empty, like absent text.
    std::string out(static_cast<std::size_t>(units) * 4, '\0');
    int64_t w = 0;
    if (convert_from16(nullptr, text, static_cast<int64_t>(units) * 2, out.data(),
                       static_cast<int64_t>(out.size()), &w, 0) != 0)
        return {};
    out.resize(static_cast<std::size_t>(w));
    return out;
}

// Returns the units written, or -1 when the text does not fit capacity_units or is not valid
// UTF-8.
int32_t to16(std::string_view text, char16_t* out, int32_t capacity_units) {
    int64_t w = 0;
    if (convert_to16(nullptr, text.data(), static_cast<int64_t>(text.size()), out,
                     static_cast<int64_t>(capacity_units) * 2, &w, 0) != 0)
        return -1;
    return static_cast<int32_t>(w / 2);
}

// ---------------------------------------------------------------------------
// Environment

void env_fail(ExtEnvironment* env, int32_t status) {
    if (env != nullptr && env->validity == kEnvValid) reinterpret_cast<KernelEnvironment*>(env)->last_error = status;
}

void env_release(ExtEnvironment* env) { delete reinterpret_cast<KernelEnvironment*>(env); }

int32_t env_error_query(ExtEnvironment* env, int32_t* status) {
    if (status != nullptr) *status = reinterpret_cast<KernelEnvironment*>(env)->last_error;
    return 0;
}

// Both arguments are ignored. The returned object is the first member, so the casts in the env_
// functions recover the whole KernelEnvironment.
void* svc_ext_env_new(void*, int32_t) {
    auto* e = new KernelEnvironment{};
    e->object.release = &env_release;
    e->object.validity = kEnvValid;
    e->object.error_query = &env_error_query;
    return &e->object;
}

// ---------------------------------------------------------------------------
// Tables

int32_t table_release(CustomIntervalTable* t) {
    auto* kt = reinterpret_cast<TableHead*>(t)->self;
    // Releasing more often than held changes nothing and reports kStatusBadRecord.
    if (kt->references <= 0) return kStatusBadRecord;
    --kt->references;
    --state().counters.references;
    // A table whose instance is gone is freed with its last reference; the
    // others stay cached until the step ends.
    if (kt->references == 0 && kt->owner == nullptr) delete kt;
    return 0;
}

// Keeps the per-table count and the session-wide count in step with table_release.
KernelTable* hold(KernelTable* kt) {
    ++kt->references;
    ++state().counters.references;
    return kt;
}

// ---------------------------------------------------------------------------
// Instance operations

KernelInstance* instance_of(ExtInstance* inst) { return reinterpret_cast<InstanceHead*>(inst)->self; }

int32_t op_register(ExtInstance* inst, const CustomIntervalRegistration* r) {
    ExtensionState& st = state();
    // The knob is checked before the arguments.
    if (st.knobs.fail_register != 0) return st.knobs.fail_register;
    if (r == nullptr || r->name == nullptr || r->name_units <= 0 || r->member == nullptr || r->member_units <= 0)
        return kStatusBadRecord;
    KernelEntry e;
    e.name = upper_ascii(from16(r->name, r->name_units));
    e.libref = upper_ascii(from16(r->libref, r->libref_units));
    e.member = upper_ascii(from16(r->member, r->member_units));
    if (e.name.empty() || e.member.empty()) return kStatusBadRecord;
    // An absent libref maps to WORK: name q1 and member cal give the key WORK.CAL.
    e.key = (e.libref.empty() ? std::string("WORK") : e.libref) + "." + e.member;
    // Duplicate names are not checked, and op_lookup stops at the first match.
    instance_of(inst)->entries.push_back(std::move(e));
    ++st.counters.registrations;
    return 0;
}

// Returns 0 when some registered name matches after ASCII upper-casing, 1 otherwise. The last
// argument is ignored.
int32_t op_lookup(ExtInstance* inst, const char16_t* name, int32_t units, void*) {
    const std::string n = upper_ascii(from16(name, units));
    for (const KernelEntry& e : instance_of(inst)->entries)
        if (e.name == n) return 0;
    return 1;
}

int32_t op_query(ExtInstance* inst, const char16_t* name, int32_t units, int32_t multiplier, int32_t shift,
                 CustomIntervalQuery* q, int32_t*, int32_t*) {
    ExtensionState& st = state();
    if (q == nullptr) return kStatusBadRecord;
    if (st.knobs.fail_query != 0) return st.knobs.fail_query;
    KernelInstance* ki = instance_of(inst);
    // A zero selector with a null handle and status 0 means no table, not a failure.
    q->selector = 0;
    q->handle = nullptr;
    if (st.knobs.no_tables) return 0;
    // The views point into the entries' strings and are valid only while entries is unchanged.
    std::vector<std::string_view> names;
    names.reserve(ki->entries.size());
    for (const KernelEntry& e : ki->entries) names.emplace_back(e.name);
    int32_t m = -1, s = -1;
    const int32_t k = zintcus_match(from16(name, units), names.data(), static_cast<int32_t>(names.size()), multiplier,
                                    shift, &m, &s);
    // A negative result from zintcus_match is no match. m and s are not used here.
    if (k < 0) return 0;
    const KernelEntry& e = ki->entries[static_cast<std::size_t>(k)];
    // An empty libref writes 0 units, which is accepted. The member must give at least one unit.
    const int32_t lu = e.libref.empty() ? 0 : to16(e.libref, q->libref, kLibrefUnits);
    const int32_t mu = to16(e.member, q->member, kMemberUnits);
    if (lu < 0 || mu <= 0 || q->libref == nullptr || q->member == nullptr) return kStatusBadRecord;
    q->libref_units = lu;
    q->member_units = mu;
    // The handle is the entry index plus one, so a null handle never names an entry. k = 0 gives
    // handle 1, and entry_of undoes this.
    q->handle = reinterpret_cast<void*>(static_cast<intptr_t>(k) + 1);
    q->selector = 1;
    // op_load receives no handle, so the matched entry is remembered here.
    ki->pending = k;
    return 0;
}

const KernelEntry* entry_of(KernelInstance* ki, void* handle) {
    const intptr_t k = reinterpret_cast<intptr_t>(handle) - 1;
    if (k < 0 || k >= static_cast<intptr_t>(ki->entries.size())) return nullptr;
    return &ki->entries[static_cast<std::size_t>(k)];
}

int32_t op_get_table(ExtInstance* inst, void* handle, int32_t selector, CustomIntervalTable** table) {
    ExtensionState& st = state();
    // Cleared before any check so every failure leaves no table.
    if (table == nullptr) return kStatusBadRecord;
    *table = nullptr;
    if (st.knobs.fail_get_table != 0) return st.knobs.fail_get_table;
    KernelInstance* ki = instance_of(inst);
    const KernelEntry* e = entry_of(ki, handle);
    if (e == nullptr || selector <= 0) return kStatusBadRecord;
    auto it = ki->tables.find(e->data_set());
    // Only a cached table is returned. A miss leaves *table null with status 0, and each hit takes
    // a reference the caller gives back through the table's release.
    if (it != ki->tables.end()) *table = &hold(it->second.get())->head.table;
    return 0;
}

int32_t op_load(ExtInstance* inst, const CustomIntervalLoadParams* params, CustomRowReader reader,
                CustomIntervalReadContext* ctx, ExtEnvironment* env) {
    ExtensionState& st = state();
    // Load failures are reported through the environment, and the return value is only 1.
    if (st.knobs.fail_load != 0) {
        env_fail(env, st.knobs.fail_load);
        return 1;
    }
    KernelInstance* ki = instance_of(inst);
    // A successful query must come first, to set pending.
    if (params == nullptr || reader == nullptr || params->rows < 0 || ki->pending < 0 ||
        ki->pending >= static_cast<int32_t>(ki->entries.size())) {
        env_fail(env, kStatusBadRecord);
        return 1;
    }
    const KernelEntry& e = ki->entries[static_cast<std::size_t>(ki->pending)];
    auto kt = std::make_unique<KernelTable>();
    // params->rows is the capacity. The reader may fill fewer rows and reports the count in
    // table.rows.
    const auto rows = static_cast<std::size_t>(params->rows);
    kt->begin.assign(rows, 0.0);
    kt->head.table.begin = kt->begin.data();
    if ((params->flags & kCustomHasEnd) != 0) {
        kt->end.assign(rows, 0.0);
        kt->head.table.end = kt->end.data();
    }
    if ((params->flags & kCustomHasSeason) != 0) {
        kt->season.assign(rows, 0.0);
        kt->head.table.season = kt->season.data();
    }
    kt->head.table.release = &table_release;
    kt->head.self = kt.get();
    const int32_t rc = reader(ctx, params, &kt->head.table);
    // The reported row count must lie within 0 and the capacity. On failure the unique_ptr frees
    // the table, and the status is the context's if negative, else the reader's code, else
    // kStatusBadRecord.
    if (rc != 0 || kt->head.table.rows < 0 || kt->head.table.rows > params->rows) {
        env_fail(env, ctx != nullptr && ctx->status < 0 ? ctx->status : rc != 0 ? rc : kStatusBadRecord);
        return 1;
    }
    // A new table starts with no references and is cached under the entry's data-set key.
    kt->owner = ki;
    ki->tables[e.data_set()] = std::move(kt);
    ++st.counters.loads;
    return 0;
}

// Held tables are handed to their holders by releasing the unique_ptr, so clear frees only the
// unheld ones.
void drop_tables(KernelInstance* ki) {
    for (auto& [name, kt] : ki->tables) {
        if (kt->references > 0) {
            // Still held: orphaned, freed by its last release.
            kt->owner = nullptr;
            (void)kt.release();
        }
    }
    ki->tables.clear();
}

void op_instance_release(ExtInstance* inst) {
    KernelInstance* ki = instance_of(inst);
    drop_tables(ki);
    if (ki->state != nullptr) {
        // Removed from the state's set so the destructor and end_step_tables no longer visit it.
        ki->state->instances.erase(ki);
        --ki->state->counters.instances;
    }
    delete ki;
}

// Built once; operations not assigned keep their value-initialized state.
const ExtInstanceOps kInstanceOps = [] {
    ExtInstanceOps ops{};
    ops.load = &op_load;
    ops.get_table = &op_get_table;
    ops.register_entry = &op_register;
    ops.query = &op_query;
    ops.lookup = &op_lookup;
    return ops;
}();

// ---------------------------------------------------------------------------
// Extension and loader

ExtInstance* ext_create_instance(Extension* ext, ExtEnvironment* env) {
    ExtensionState& st = state();
    if (st.knobs.fail_create != 0) {
        env_fail(env, st.knobs.fail_create);
        return nullptr;
    }
    auto* ki = new KernelInstance{};
    ki->head.object.release = &op_instance_release;
    ki->head.object.ops = &kInstanceOps;
    ki->head.self = ki;
    // The instance copies the state pointer, so it does not depend on the extension object staying
    // alive.
    ki->state = reinterpret_cast<KernelExtension*>(ext)->state;
    ki->state->instances.insert(ki);
    ++ki->state->counters.instances;
    return &ki->head.object;
}

void ext_release(Extension* ext) { delete reinterpret_cast<KernelExtension*>(ext); }

const ExtensionOps kExtensionOps = [] {
    ExtensionOps ops{};
    ops.create_instance = &ext_create_instance;
    return ops;
}();

Extension* loader_load(ExtLoader*, const char16_t* name, int32_t units, ExtEnvironment* env) {
    ExtensionState& st = state();
    if (st.knobs.fail_loader != 0) {
        env_fail(env, st.knobs.fail_loader);
        return nullptr;
    }
    // Accepts only a name of exactly kCustomExtensionUnits units whose first eight match
    // kCustomExtensionName.
    if (name == nullptr || units != kCustomExtensionUnits ||
        std::u16string_view(name, 8) != std::u16string_view(kCustomExtensionName, 8)) {
        env_fail(env, kStatusNoExtension);
        return nullptr;
    }
    auto* ke = new KernelExtension{};
    ke->object.release = &ext_release;
    ke->object.ops = &kExtensionOps;
    ke->state = &st;
    return &ke->object;
}

// ---------------------------------------------------------------------------
// Slots and anchors

bool own_context(void* ctx) { return ctx == session().host()->run->context; }

// A slot holds its page in the high 16 bits and its entry in the low 16: 0x00010003 is page 1,
// entry 3. It must also have a callback record, which only svc_slot_create makes.
void** entry_address(ExtensionState& st, int32_t slot) {
    if (slot <= 0) return nullptr;
    const auto page = static_cast<uint32_t>(slot) >> 16;
    const auto entry = static_cast<uint32_t>(slot) & 0xFFFF;
    if (page >= ExtensionState::kMaxPages || entry >= ExtensionState::kPageSize || st.pages[page] == nullptr)
        return nullptr;
    if (st.slot_callbacks.find(slot) == st.slot_callbacks.end()) return nullptr;
    return &st.pages[page][entry];
}

int32_t svc_slot_create(void* ctx, int32_t* slot_out, void* object, void* handle) {
    ExtensionState& st = state();
    if (!own_context(ctx) || slot_out == nullptr) return kStatusBadSlot;
    const int32_t n = st.next_slot;
    // Slots are numbered in order: for n = kPageSize + 2 the slot is (1 << 16) | 2.
    const auto page = static_cast<uint32_t>(n) / ExtensionState::kPageSize;
    const auto entry = static_cast<uint32_t>(n) % ExtensionState::kPageSize;
    if (page >= ExtensionState::kMaxPages) return kStatusNoMemory;
    // Pages are made on first use. make_unique value-initializes them to null entries,
    // page_storage owns them, and pages holds the raw pointers shared with the run context.
    if (st.pages[page] == nullptr) {
        st.page_storage.push_back(std::make_unique<void*[]>(ExtensionState::kPageSize));
        st.pages[page] = st.page_storage.back().get();
    }
    ++st.next_slot;
    const auto slot = static_cast<int32_t>((page << 16) | entry);
    st.pages[page][entry] = object;
    // The callback record is what makes the slot valid for entry_address, even when the routine is
    // null.
    st.slot_callbacks[slot] = callback_routine(handle);
    *slot_out = slot;
    return 0;
}

int32_t svc_slot_store(void* ctx, int32_t slot, void* object) {
    ExtensionState& st = state();
    if (!own_context(ctx)) return kStatusBadSlot;
    void** e = entry_address(st, slot);
    // Only an empty entry can be filled, so replacing an object needs a release first.
    if (e == nullptr || *e != nullptr) return kStatusBadSlot;
    *e = object;
    return 0;
}

int32_t release_slot(ExtensionState& st, void* ctx, int32_t slot) {
    void** e = entry_address(st, slot);
    if (e == nullptr) return kStatusBadSlot;
    // Releasing an empty entry succeeds without running the callback.
    if (*e == nullptr) return 0;
    // The callback finds the object through the slot, so the entry is
    // cleared only after it has run.
    if (void* routine = st.slot_callbacks[slot]) {
        reinterpret_cast<void (*)(void*, int32_t)>(routine)(ctx, slot);
    }
    *e = nullptr;
    return 0;
}

int32_t svc_slot_release(void* ctx, int32_t slot) {
    if (!own_context(ctx)) return kStatusBadSlot;
    return release_slot(state(), ctx, slot);
}

int32_t svc_anchor_find(void* ctx, int32_t, const char* name, int32_t length, int32_t* slot_out, void*) {
    ExtensionState& st = state();
    // The second and last arguments are ignored, and an unknown name gives kStatusNoAnchor.
    if (!own_context(ctx) || name == nullptr || length <= 0) return kStatusBadSlot;
    auto it = st.anchors.find(std::string(name, static_cast<std::size_t>(length)));
    if (it == st.anchors.end()) return kStatusNoAnchor;
    if (slot_out != nullptr) *slot_out = it->second;
    return 0;
}

int32_t svc_anchor_register(void* ctx, int32_t, const char* name, int32_t length, int32_t slot) {
    ExtensionState& st = state();
    if (st.knobs.fail_anchor_register != 0) return st.knobs.fail_anchor_register;
    if (!own_context(ctx) || name == nullptr || length <= 0 || entry_address(st, slot) == nullptr)
        return kStatusBadSlot;
    const std::string key(name, static_cast<std::size_t>(length));
    // A name can be registered only once, and a second registration gets kStatusBadSlot.
    if (st.anchors.count(key) != 0) return kStatusBadSlot;
    st.anchors[key] = slot;
    return 0;
}

}  // namespace

ExtensionState::ExtensionState() {
    // A raw block holding the converter pointers at byte offsets kConverterTo16 and
    // kConverterFrom16. memcpy writes them because the offsets need not be aligned.
    // install_extension_services publishes the block as the host's text_converters.
    converter_root = std::make_unique<uint8_t[]>(kConverterFrom16 + sizeof(void*));
    to16.convert = &convert_to16;
    from16.convert = &convert_from16;
    TextConverter* a = &to16;
    TextConverter* b = &from16;
    std::memcpy(converter_root.get() + kConverterTo16, &a, sizeof a);
    std::memcpy(converter_root.get() + kConverterFrom16, &b, sizeof b);
    loader.load = &loader_load;
}

ExtensionState::~ExtensionState() {
    // Instances still alive (an object that no slot released) take their
    // tables with them.
    for (KernelInstance* ki : std::vector<KernelInstance*>(instances.begin(), instances.end())) {
        drop_tables(ki);
        delete ki;
    }
}

CustomKnobs& custom_knobs(Session& s) { return extensions(s).knobs; }
const CustomCounters& custom_counters(Session& s) { return extensions(s).counters; }

void* slot_object(Session& s, int32_t slot) {
    void** e = entry_address(extensions(s), slot);
    // An invalid slot gives null, just as an empty one does.
    return e == nullptr ? nullptr : *e;
}

void release_all_slots(Session& s) {
    ExtensionState& st = extensions(s);
    std::vector<int32_t> slots;
    // Slot numbers are copied first so the map is not iterated while callbacks run. The slots stay
    // valid afterwards, only emptied.
    for (const auto& [slot, handle] : st.slot_callbacks) slots.push_back(slot);
    for (int32_t slot : slots) release_slot(st, s.host()->run->context, slot);
}

void forget_custom_intervals(Session& s) {
    ExtensionState& st = extensions(s);
    const auto it = st.anchors.find(std::string(kCustomAnchor, static_cast<std::size_t>(kCustomAnchorLength)));
    if (it == st.anchors.end()) return;
    // The anchor stays: the next step stores a new object in its slot.
    release_slot(st, s.host()->run->context, it->second);
}

void end_step_tables(Session& s) {
    ExtensionState& st = extensions(s);
    const int64_t before = st.counters.leaked;
    for (KernelInstance* ki : st.instances) {
        for (auto it = ki->tables.begin(); it != ki->tables.end();) {
            // Unheld tables are freed. Held ones stay and add their references to leaked: tables
            // held once and twice add 3, and the message reports 3.
            if (it->second->references > 0) {
                st.counters.leaked += it->second->references;
                ++it;
            } else {
                it = ki->tables.erase(it);
            }
        }
    }
    // Every operation releases the tables it loaded: a reference left at
    // the end of a step is a fault of the code that took it.
    if (st.counters.leaked > before)
        s.log().issue_values(msgid::kInternalError, {MsgValue{'s', 0, 0.0,
                                                std::to_string(st.counters.leaked - before) +
                                                    " custom-interval table reference(s) still held at the end of the step"}});
}

void install_extension_services(Session& s) {
    ExtensionState& st = extensions(s);
    // The run context must already exist, since its slot_pages is set to the state's page array.
    s.host()->text_converters = st.converter_root.get();
    s.host()->extension_loader = &st.loader;
    s.host()->run->context->slot_pages = st.pages;
    s.provide<svc::host_ext_env_new>(&svc_ext_env_new);
    s.provide<svc::host_slot_create>(&svc_slot_create);
    s.provide<svc::host_slot_store>(&svc_slot_store);
    s.provide<svc::host_slot_release>(&svc_slot_release);
    s.provide<svc::host_anchor_find>(&svc_anchor_find);
    s.provide<svc::host_anchor_register>(&svc_anchor_register);
}

}  // namespace qor::kernel
