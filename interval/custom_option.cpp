// Custom intervals: the INTERVALDS option, the session's extension object,
// and loading a table of periods through the extension.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>

#include "host/calls.h"
#include "host/messages.h"
#include "host/missing.h"
#include "interval/custom.h"
#include "interval/custom_internal.h"

namespace qor {

namespace {

constexpr char kOptionName[] = "INTERVALDS";
// 64 bytes hold 32 16-bit units, the most a name can have once register_entries caps it at 32
// bytes.
constexpr int32_t kNameBytes = 64;        // a name converted to 16-bit text
// Holds 22 16-bit units; load_table passes at most 21 name bytes.
constexpr int32_t kLoadNameBytes = 44;    // the same in a table load
constexpr int32_t kLibrefBytes = 16;      // a libref to the extension
constexpr int32_t kMemberBytes = 64;      // a member or format name to the extension
// The libref and member that come back from the extension are converted straight into the data-set
// open block, so these caps are the widths written there.
constexpr int32_t kLibrefBackBytes = 8;   // a libref back from the extension
constexpr int32_t kMemberBackBytes = 32;  // a member back

// The same set splits entries from each other and a name from its data set, so "A=LIB.T" and "(A
// LIB.T, B T)" give entries parsed the same way.
bool is_delimiter(char c) { return c == ' ' || c == '(' || c == ')' || c == ',' || c == '='; }

// Blank-fills the whole field, then copies at most `width` bytes: longer text is cut, shorter text
// is left blank-padded, and no terminator is written.
void pad_copy(char* field, std::size_t width, const char* text, std::size_t length) {
    std::memset(field, ' ', width);
    std::memcpy(field, text, std::min(width, length));
}

// The length without trailing blanks; an all-blank field gives 0.
int16_t trimmed_length(const char* field, std::size_t width) {
    std::size_t n = width;
    while (n > 0 && field[n - 1] == ' ') --n;
    return static_cast<int16_t>(n);
}

// A blank entry with zero lengths, which zintcus_lookup returns when no entry matches.
IntervalDsEntry empty_entry() {
    IntervalDsEntry e{};
    std::memset(e.name, ' ', sizeof e.name);
    std::memset(e.libref, ' ', sizeof e.libref);
    std::memset(e.member, ' ', sizeof e.member);
    return e;
}

// The option text, upper case, in a copy of our own (the kernel's text is
// never changed).
std::string option_text() {
    // An unset option gives empty text, which every caller reads as an option with no entries.
    const char* raw = host::host_opt_get(kOptionName, nullptr);
    if (raw == nullptr) return {};
    std::string text(raw);
    if (!text.empty()) host::upcase(text.data(), static_cast<int64_t>(text.size()));
    return text;
}

// Converts text through one of the host's converters; the byte count
// written, or -1 when the conversion fails or does not fit.
int64_t convert(std::size_t which, const void* source, int64_t bytes, void* destination, int64_t capacity) {
    // The converter table is addressed by a byte offset (`which`); memcpy reads the pointer stored
    // there without assuming its alignment.
    auto* root = static_cast<uint8_t*>(host::g_host->text_converters);
    if (root == nullptr) return -1;
    TextConverter* conv = nullptr;
    std::memcpy(&conv, root + which, sizeof conv);
    if (conv == nullptr || conv->convert == nullptr) return -1;
    int64_t written = 0;
    // Any nonzero converter status becomes -1, so callers cannot tell a failed conversion from one
    // that did not fit.
    if (conv->convert(conv, source, bytes, destination, capacity, &written, 0) != 0) return -1;
    return written;
}

// Returns 16-bit units, not bytes: a converter that writes 10 bytes gives 5. An empty or negative
// length gives 0 without calling the converter.
int32_t to16(const char* text, int64_t length, char16_t* out, int32_t capacity_bytes) {
    if (length <= 0) return 0;
    const int64_t w = convert(kConverterTo16, text, length, out, capacity_bytes);
    return w < 0 ? -1 : static_cast<int32_t>(w / 2);
}

// Takes `units` 16-bit units (units * 2 bytes) and returns the bytes written.
int32_t from16(const char16_t* text, int32_t units, char* out, int32_t capacity_bytes) {
    if (units <= 0) return 0;
    const int64_t w = convert(kConverterFrom16, text, static_cast<int64_t>(units) * 2, out, capacity_bytes);
    return w < 0 ? -1 : static_cast<int32_t>(w);
}

ExtLoader* loader() {
    // A loader set in host::g_extension_loader is used before the one in the host record.
    void* l = host::g_extension_loader != nullptr ? host::g_extension_loader : host::g_host->extension_loader;
    return static_cast<ExtLoader*>(l);
}

// The status an environment reports for the last failure.
int32_t environment_status(ExtEnvironment* env) {
    // Never returns 0. The status from error_query is used first, then the one it stored, then the
    // generic kStatusExtensionFailed.
    if (env == nullptr || env->validity != kEnvValid) return kStatusBadEnvironment;
    int32_t stored = 0;
    int32_t st = env->error_query != nullptr ? env->error_query(env, &stored) : 0;
    if (st == 0) st = stored;
    return st == 0 ? kStatusExtensionFailed : st;
}

// A slot number is split in two: the high 16 bits pick a page and the low 16 bits pick the entry
// in it. For example, slot 0x00010003 is entry 3 of page 1. Negative slots give null.
CustomIntervalExt* slot_object(void* context, int32_t slot) {
    auto* ctx = static_cast<ContextRecord*>(context);
    if (ctx == nullptr || ctx->slot_pages == nullptr || slot < 0) return nullptr;
    void** page = ctx->slot_pages[static_cast<uint32_t>(slot) >> 16];
    if (page == nullptr) return nullptr;
    return static_cast<CustomIntervalExt*>(page[slot & 0xFFFF]);
}

// 0 when the anchor exists, with its slot in `slot`; zintcus_ext also tests for kStatusNoAnchor.
int32_t find_anchor(void* context, int32_t* slot) {
    int32_t unused = 0;
    return host::host_anchor_find(context, kAnchorFind, kCustomAnchor, kCustomAnchorLength, slot, &unused);
}

// Registers every entry of the option with a fresh instance.
int32_t register_entries(CustomIntervalExt* ext) {
    // An empty or unset option registers nothing and succeeds.
    const std::string text = option_text();
    if (text.empty()) return 0;
    const char* cursor = nullptr;
    IntervalDsEntry e{};
    // At most kMaxIntervalDsEntries entries are registered; when the parser reports no further
    // entry, the loop ends with success.
    for (int32_t count = 0; count < kMaxIntervalDsEntries; ++count) {
        if (zintcus_optnext(text.c_str(), &e, &cursor) != 0) return 0;
        char16_t name[kNameBytes / 2], libref[kLibrefBytes / 2], member[kMemberBytes / 2];
        // The name is capped at 32 bytes, so it fits the 64-byte buffer.
        const int32_t name_units = to16(e.name, std::min<int32_t>(e.name_length, 32), name, kNameBytes);
        const int32_t libref_units = to16(e.libref, e.libref_length, libref, kLibrefBytes);
        const int32_t member_units = to16(e.member, e.member_length, member, kMemberBytes);
        // A name and a member are required. A libref may convert to 0 units, and is then passed as
        // null.
        if (name_units <= 0 || member_units <= 0 || libref_units < 0) return kStatusExtensionFailed;
        CustomIntervalRegistration r{};
        r.name = name;
        r.name_units = name_units;
        r.libref = libref_units > 0 ? libref : nullptr;
        r.libref_units = libref_units;
        r.member = member;
        r.member_units = member_units;
        // The first entry the instance refuses stops registration, leaving the remaining entries
        // unregistered.
        if (ext->instance->ops->register_entry(ext->instance, &r) != 0) return kStatusExtensionFailed;
    }
    return 0;
}

// The answers of the instance's query kept per thread, so that the table
// of an interval already loaded is had again without asking (a count or an
// advance loads and releases its table once per call). An instance's
// entries are registered once, when it is made; every object made starts
// a new generation, and the answers of older ones are never used.
std::atomic<uint64_t> g_generation{1};

// A default answer has generation 0 and a null object. g_generation starts at 1 and only grows, so
// an unused slot never matches.
struct QueryAnswer {
    uint64_t generation = 0;
    const CustomIntervalExt* ext = nullptr;
    char name[sizeof(IntervalDesc::name)] = {};
    int16_t name_length = 0;
    int32_t multiplier = 0;
    int32_t shift = 0;
    void* handle = nullptr;
    int32_t selector = 0;
};
// Each thread keeps up to 8 answers; new questions replace the oldest one in turn.
constexpr std::size_t kQueryAnswers = 8;

struct QueryAnswers {
    std::array<QueryAnswer, kQueryAnswers> answers{};
    std::size_t next = 0;
};
// Per thread, so the answers are read and written without locking.
thread_local QueryAnswers t_answers;

// Generation, object, name bytes, multiplier and shift must all be equal. The name is compared
// byte for byte over n bytes, so case differences count.
bool same_question(const QueryAnswer& a, const CustomIntervalExt* ext, const IntervalDesc& d, int32_t n) {
    if (a.generation != g_generation.load(std::memory_order_relaxed) || a.ext != ext || a.name_length != n ||
        a.multiplier != d.multiplier || a.shift != d.shift)
        return false;
    for (int32_t i = 0; i < n; ++i)
        if (a.name[i] != d.name[i]) return false;
    return true;
}

// The table of an interval whose query was answered before on this thread,
// when the instance still holds it (held for the caller); else null.
CustomIntervalTable* known_table(const CustomIntervalExt* ext, const IntervalDesc& d) {
    // Clamped so that a bad name_length cannot read past the name field.
    const int32_t n = std::clamp<int32_t>(d.name_length, 0, static_cast<int32_t>(sizeof d.name));
    for (const QueryAnswer& a : t_answers.answers) {
        if (!same_question(a, ext, d, n)) continue;
        CustomIntervalTable* table = nullptr;
        ExtInstance* inst = ext->instance;
        // Only the first matching answer is tried. If the instance no longer gives its table, the
        // result is null and load_table asks its query again.
        if (inst->ops->get_table(inst, a.handle, a.selector, &table) != 0) return nullptr;
        return table;
    }
    return nullptr;
}

// Stores the answer under the current generation, together with the handle and selector that
// get_table needs.
void keep_answer(const CustomIntervalExt* ext, const IntervalDesc& d, void* handle, int32_t selector) {
    const int32_t n = std::clamp<int32_t>(d.name_length, 0, static_cast<int32_t>(sizeof d.name));
    QueryAnswer a;
    a.generation = g_generation.load(std::memory_order_relaxed);
    a.ext = ext;
    std::memcpy(a.name, d.name, static_cast<std::size_t>(n));
    a.name_length = static_cast<int16_t>(n);
    a.multiplier = d.multiplier;
    a.shift = d.shift;
    a.handle = handle;
    a.selector = selector;
    // An answer to the same question is overwritten in place, so it is never held twice. Otherwise
    // the slot at `next` is replaced, round-robin.
    for (QueryAnswer& old : t_answers.answers) {
        if (same_question(old, ext, d, n)) {
            old = a;
            return;
        }
    }
    t_answers.answers[t_answers.next] = a;
    t_answers.next = (t_answers.next + 1) % kQueryAnswers;
}

// Makes the environment, the extension and its instance, and registers
// the entries; a failure status, or 0.
int32_t fill_object(CustomIntervalExt* ext) {
    // The generation moves before anything else, even if filling then fails, so answers kept for
    // an earlier object are never used with this one's instance.
    g_generation.fetch_add(1);
    ext->environment = static_cast<ExtEnvironment*>(host::host_ext_env_new(nullptr, 0));
    if (ext->environment == nullptr) return kStatusNoMemory;
    // The order matters: the environment first, then the extension loaded into it, then its
    // instance. Each later failure takes its status from the environment.
    ExtLoader* l = loader();
    ext->extension = l != nullptr && l->load != nullptr
                         ? l->load(l, kCustomExtensionName, kCustomExtensionUnits, ext->environment)
                         : nullptr;
    if (ext->extension == nullptr) return environment_status(ext->environment);
    ext->instance = ext->extension->ops->create_instance(ext->extension, ext->environment);
    if (ext->instance == nullptr) return environment_status(ext->environment);
    // The failure is reported here as well as returned.
    if (register_entries(ext) != 0) {
        host::report_status(kStatusExtensionFailed);
        return kStatusExtensionFailed;
    }
    return 0;
}

}  // namespace

// Parses one entry from `*cursor` (null: the start). For "Q1 LIB.T1, W2=T2", the first call gives
// Q1 with LIB and T1, the second gives W2 with no libref and member T2, and the third returns 1
// with the cursor null. A name with no data set after it also returns 1.
int32_t zintcus_optnext(const char* text, IntervalDsEntry* entry, const char** cursor) {
    const char* p = *cursor != nullptr ? *cursor : text;
    while (*p != '\0' && is_delimiter(*p)) ++p;
    if (*p == '\0') {
        *cursor = nullptr;
        return 1;
    }
    const char* name = p;
    while (*p != '\0' && !is_delimiter(*p)) ++p;
    const auto name_length = static_cast<std::size_t>(p - name);
    // The length is kept up to INT16_MAX, while the field keeps only as many bytes as it holds.
    entry->name_length = static_cast<int16_t>(std::min<std::size_t>(name_length, INT16_MAX));
    pad_copy(entry->name, sizeof entry->name, name, name_length);
    while (*p != '\0' && is_delimiter(*p)) ++p;
    if (*p == '\0') {
        *cursor = nullptr;
        return 1;
    }
    const char* token_start = p;
    while (*p != '\0' && !is_delimiter(*p)) ++p;
    const std::string_view token(token_start, static_cast<std::size_t>(p - token_start));
    // The split is at the first dot, so "A.B.C" gives libref A and member "B.C".
    const std::size_t dot = token.find('.');
    if (dot == std::string_view::npos) {
        std::memset(entry->libref, ' ', sizeof entry->libref);
        entry->libref_length = 0;
        pad_copy(entry->member, sizeof entry->member, token.data(), token.size());
    } else {
        pad_copy(entry->libref, sizeof entry->libref, token.data(), dot);
        pad_copy(entry->member, sizeof entry->member, token.data() + dot + 1, token.size() - dot - 1);
        // The libref length is measured after the copy, so it is at most the field width.
        entry->libref_length = trimmed_length(entry->libref, sizeof entry->libref);
    }
    entry->member_length = trimmed_length(entry->member, sizeof entry->member);
    *cursor = p;
    return 0;
}

// `*count` is the capacity on entry and the number parsed on return, which is also the result.
int32_t zintcus_optlist(IntervalDsEntry* entries, int32_t* count) {
    const std::string text = option_text();
    const char* cursor = nullptr;
    int32_t n = 0;
    while (n < *count && zintcus_optnext(text.c_str(), &entries[n], &cursor) == 0) ++n;
    *count = n;
    return n;
}

// The multiplier and shift stay -1 unless an entry matches. The spec's name is upcased in place,
// which the caller sees.
IntervalDsEntry zintcus_lookup(IntervalDsEntry* entry, IntervalSpec* spec, int32_t* multiplier, int32_t* shift) {
    *multiplier = -1;
    *shift = -1;
    IntervalDsEntry found = empty_entry();
    const std::string text = option_text();
    IntervalDsEntry entries[kMaxIntervalDsEntries];
    int32_t count = 0;
    const char* cursor = nullptr;
    while (count < kMaxIntervalDsEntries && zintcus_optnext(text.c_str(), &entries[count], &cursor) == 0) ++count;

    IntervalDesc& d = spec->desc;
    // The clamp stops one byte short of the field's size.
    const int32_t n = std::clamp<int32_t>(d.name_length, 0, static_cast<int32_t>(sizeof d.name) - 1);
    host::upcase(d.name, n);
    std::string_view names[kMaxIntervalDsEntries];
    for (int32_t i = 0; i < count; ++i) {
        // Entry names are compared over at most 32 bytes, the same cap as in registration.
        const int32_t len = std::clamp<int32_t>(entries[i].name_length, 0, 32);
        names[i] = std::string_view(entries[i].name, static_cast<std::size_t>(len));
    }
    const int32_t k = zintcus_match(std::string_view(d.name, static_cast<std::size_t>(n)), names, count,
                                        d.multiplier, d.shift, multiplier, shift);
    // A negative index from zintcus_match leaves the blank entry.
    if (k >= 0) found = entries[k];
    if (entry != nullptr) *entry = found;
    return found;
}

// Reuses the object held in the context's anchored slot. Otherwise it allocates one, attaches it
// to the context, and only then makes its environment, extension and instance.
int32_t zintcus_ext(CustomIntervalExt** out) {
    *out = nullptr;
    void* context = host::context();
    int32_t slot = 0;
    // An anchor whose slot is empty falls through: the new object is stored into that slot at the
    // host_slot_store call below.
    if (find_anchor(context, &slot) == 0) {
        if (CustomIntervalExt* ext = slot_object(context, slot)) {
            *out = ext;
            return 0;
        }
    }
    auto* ext = static_cast<CustomIntervalExt*>(pool_alloc(host::g_host->session_alloc, sizeof(CustomIntervalExt),
                                                           kAllocRecord));
    if (ext == nullptr) return kStatusNoMemory;
    *ext = CustomIntervalExt{};
    int32_t st = find_anchor(context, &slot);
    // With no anchor, zintcus_ext_free is wrapped as the slot's callback, the slot is made to hold
    // the object, and the anchor is registered to point at it.
    if (st == kStatusNoAnchor) {
        void* handle = nullptr;
        st = host::host_callback_wrap(reinterpret_cast<void*>(&zintcus_ext_free), &handle, context,
                                      host::g_module_handle);
        if (st == 0) {
            st = host::host_slot_create(context, &slot, ext, handle);
            if (st == 0) {
                // The slot owns the object from here: a failure destroys it
                // through the slot.
                st = host::host_anchor_register(context, kAnchorRegister, kCustomAnchor, kCustomAnchorLength, slot);
                if (st != 0) {
                    if (const int32_t rel = host::host_slot_release(context, slot); rel != 0) host::report_status(rel);
                    // The object is not freed here, because the slot released above already owned
                    // it.
                    return st;
                }
            }
        }
    } else if (st == 0) {
        st = host::host_slot_store(context, slot, ext);
    }
    // These failures come before any slot took the object, so it is freed directly.
    if (st != 0) {
        pool_free(host::g_host->session_alloc, ext, -1, 4);
        return st;
    }
    // Filling happens after the object is attached, so a failed fill's partial environment and
    // extension are released through the slot rather than here.
    st = fill_object(ext);
    if (st != 0) {
        int32_t s2 = 0;
        int32_t rel = find_anchor(context, &s2);
        if (rel == 0) rel = host::host_slot_release(context, s2);
        if (rel != 0) host::report_status(rel);
        return st;
    }
    *out = ext;
    return 0;
}

// Releases in the reverse order of creation (instance, extension, environment), then the object's
// memory. Each pointer is nulled after its release.
void zintcus_ext_free(void* context, int32_t slot) {
    CustomIntervalExt* ext = slot_object(context, slot);
    if (ext == nullptr) return;
    if (ext->instance != nullptr) {
        ext->instance->release(ext->instance);
        ext->instance = nullptr;
    }
    if (ext->extension != nullptr) {
        ext->extension->release(ext->extension);
        ext->extension = nullptr;
    }
    if (ext->environment != nullptr) {
        ext->environment->release(ext->environment);
        ext->environment = nullptr;
    }
    pool_free(host::g_host->session_alloc, ext, -1, 4);
}

// kIntCustom when the instance knows the name, and 0 when it does not or the name does not
// convert. A failure to get the extension object returns its status.
int32_t zintcus_isname(const char* name, int32_t length) {
    CustomIntervalExt* ext = nullptr;
    if (const int32_t st = zintcus_ext(&ext); st != 0) return st;
    char16_t text[kNameBytes / 2];
    const int32_t units = to16(name, length, text, kNameBytes);
    if (units <= 0) return 0;
    alignas(8) uint8_t block[48]{};
    return ext->instance->ops->lookup(ext->instance, text, units, block) == 0 ? kIntCustom : 0;
}

// Called by the instance's load with the read context. It reads records until the end of the data,
// a failure, or params->rows stored rows, and leaves the stored count in table->rows even after a
// failure.
int32_t zintcus_readrows(CustomIntervalReadContext* ctx, const CustomIntervalLoadParams* params,
                         CustomIntervalTable* table) {
    int32_t rows = 0;
    int32_t result = 0;
    ctx->status = 0;
    auto* data_set = static_cast<HostDataSet*>(ctx->request.handle);
    while (data_set != nullptr) {
        const int32_t st = custom::read_next(ctx->request);
        // A positive status means the end of the data, not an error. Only a negative status is
        // kept and fails the read.
        if (st != 0) {
            if (st < 0) {
                ctx->status = st;
                result = kStatusRowReadFailed;
            }
            break;
        }
        // Reset before each record so that a column that is absent or not bound stays missing.
        ctx->begin = ctx->end = ctx->season = MissingValue::ordinary();
        if (const int32_t g = host::host_ds_cursor_get(ctx->cursor, 0); g != 0) {
            if (g < 0) {
                ctx->status = g;
                result = kStatusRowReadFailed;
            }
            break;
        }
        // Stops once params->rows rows are stored, so the table never gets more rows than the
        // count passed to load.
        if (rows == params->rows) break;
        auto* text = static_cast<custom::TextColumns*>(ctx->text_columns);
        // Text cells are read with their 1-based row number, so a cell that does not read can be
        // named by row.
        if (text != nullptr && !text->read(rows + 1)) {
            ctx->status = kStatusCellNotRead;
            result = kStatusCellNotRead;
            break;
        }
        table->begin[rows] = ctx->begin;
        if ((params->flags & kCustomHasEnd) != 0) table->end[rows] = ctx->end;
        if ((params->flags & kCustomHasSeason) != 0) table->season[rows] = ctx->season;
        ++rows;
    }
    table->rows = rows;
    return result;
}

namespace {

// Checks once, as a table is loaded, that its periods ascend without
// overlap: such a table is searched by halves, any other row by row (the
// periods found are the same), with a warning naming the first rows at
// fault.
void check_order(CustomIntervalTable* table, uint64_t loads, Text interval, Text data_set) {
    // No SEASON is set: the order check needs only BEGIN and END. A table with zero rows counts as
    // not ascending.
    custom::Rows rows;
    rows.n = table->rows < 0 ? 0 : table->rows;
    rows.begin = table->begin;
    rows.end = table->end;
    const bool ascending = rows.n > 0 && custom::ascending(rows);
    // The order is recorded either way before returning, so the searches know whether they may
    // search by halves.
    custom::note_order(table, loads, ascending);
    if (ascending) return;
    // Blank-cell warnings and the fault message are given only for a table that is not ascending.
    custom::warn_blank_cells(*table, interval, data_set);
    const custom::RowFault fault = custom::first_fault(rows);
    // 0 means no ordered pair broke the order, for example when only rows with missing values did,
    // so no order message is given.
    if (fault.first <= 0) return;
    // Equal rows mean a single row ends before it begins; otherwise rows first and second overlap.
    if (fault.first == fault.second)
        host::msg<msgid::kCustomRowEndsFirst>(fault.first, data_set, interval);
    else
        host::msg<msgid::kCustomRowsOverlap>(fault.first, fault.second, data_set, interval);
}

}  // namespace

// Loads the table and drops the extension object.
int32_t zintcus_load(IntervalSpec* spec, CustomIntervalTable** table) {
    CustomIntervalExt* ext = nullptr;
    return custom::load_table(spec, table, &ext);
}

int32_t custom::load_table(IntervalSpec* spec, CustomIntervalTable** table, CustomIntervalExt** ext_out) {
    *table = nullptr;
    *ext_out = nullptr;
    CustomIntervalExt* ext = nullptr;
    if (const int32_t st = zintcus_ext(&ext); st != 0) return st;
    *ext_out = ext;
    const IntervalDesc& d = spec->desc;
    // An answer kept earlier on this thread gives the table without a new query.
    if ((*table = known_table(ext, d)) != nullptr) return 0;
    char16_t name[kLoadNameBytes / 2];
    const int32_t name_units = to16(d.name, std::clamp<int32_t>(d.name_length, 0, 21), name, kLoadNameBytes);
    char16_t libref16[kLibrefUnits]{}, member16[kMemberUnits]{};
    CustomIntervalQuery q{};
    // Preset to -1 so that a query that leaves it unset is taken as failure. A successful query
    // with selector 0 returns 0 with a null table.
    q.selector = -1;
    q.libref = libref16;
    q.member = member16;
    int32_t out1 = 0, out2 = 0;
    ExtInstance* inst = ext->instance;
    const int32_t qr = inst->ops->query(inst, name, std::max(name_units, 0), d.multiplier, d.shift, &q, &out1, &out2);
    if (qr == 0 && q.selector == 0) return 0;
    if (qr != 0 || q.selector < 0) return kStatusExtensionFailed;
    // A non-null table here means the instance already holds it, and no read is needed.
    if (inst->ops->get_table(inst, q.handle, q.selector, table) != 0) {
        *table = nullptr;
        return kStatusExtensionFailed;
    }
    if (*table != nullptr) {
        keep_answer(ext, d, q.handle, q.selector);
        return 0;
    }

    // The extension does not hold the table yet: read it for it.
    HostDsOpenBlock block{};
    std::memset(block.libref, ' ', sizeof block.libref);
    std::memset(block.member, ' ', sizeof block.member);
    // The libref may come back empty (lb 0), but the member must not.
    const int32_t lb = from16(libref16, std::min(q.libref_units, kLibrefUnits), block.libref, kLibrefBackBytes);
    const int32_t mb = from16(member16, std::min(q.member_units, kMemberUnits), block.member, kMemberBackBytes);
    if (lb < 0 || mb <= 0) return kStatusExtensionFailed;
    block.member_length = static_cast<int16_t>(mb);
    block.mode = kDsOpenInput;
    block.minus_one = -1;
    block.one = 1;
    void* handle = nullptr;
    if (const int32_t st = host::host_ds_open(&handle, &block); st != 0) return st;

    CustomIntervalReadContext ctx{};
    ctx.request.handle = handle;
    custom::TextColumns text;
    ctx.text_columns = &text;
    CustomIntervalLoadParams params{};
    char16_t format16[kMemberBytes / 2]{};
    int32_t st = 0;
    int64_t rows = 0;
    // The row count is taken from one attribute, or from a second one when the first fails or is
    // not positive. A count above INT32_MAX also gives kStatusNoRows, because params.rows is
    // 32-bit.
    if (host::host_ds_attr(handle, kAttrObsCount, &rows) != 0 || rows <= 0) {
        rows = 0;
        if (host::host_ds_attr(handle, kAttrObsCount2, &rows) != 0 || rows <= 0) st = kStatusNoRows;
    }
    if (st == 0 && rows > INT32_MAX) st = kStatusNoRows;
    if (st == 0) st = host::host_ds_cursor_open(handle, 3, &ctx.cursor);
    HostVarDesc* begin_desc = nullptr;
    if (st == 0) {
        int32_t var = 0;
        // BEGIN is required, and the status of a failed find ends the load here.
        st = host::host_var_find(handle, "BEGIN", 5, &var, 0);
        if (st == 0) st = host::host_var_info(handle, var, &begin_desc);
        if (st == 0) st = custom::bind_column(handle, ctx.cursor, var, "BEGIN", &ctx.begin, text);
    }
    if (st == 0) {
        // The returned flags tell zintcus_readrows whether to store END and SEASON.
        params.flags = custom::bind_optional(handle, ctx.cursor, &ctx.end, &ctx.season, text);
        st = host::host_ds_read_prepare(handle);
        if (st == 0) st = host::host_ds_cursor_ready(ctx.cursor);
    }
    if (st == 0) {
        params.rows = static_cast<int32_t>(rows);
        params.libref = libref16;
        params.libref_units = std::min(q.libref_units, kLibrefUnits);
        params.member = member16;
        params.member_units = std::min(q.member_units, kMemberUnits);
        // BEGIN's format name is passed on when it has one; a width of 0 is passed as -1.
        if (begin_desc != nullptr && begin_desc->format_name_length > 0) {
            const int32_t fu = to16(begin_desc->format_name, begin_desc->format_name_length, format16, kMemberBytes);
            if (fu > 0) {
                params.format = format16;
                params.format_units = fu;
                params.format_width = begin_desc->format_width == 0 ? -1 : begin_desc->format_width;
                params.format_width2 = params.format_width;
            }
        }
        // Any table made from here on is new to every user of the object.
        ++ext->loads;
        // The instance drives zintcus_readrows with ctx for its records, and the callback is
        // released after the load returns.
        const int32_t lr = inst->ops->load(inst, &params, &zintcus_readrows, &ctx, ext->environment);
        host::host_callback_done(reinterpret_cast<void*>(&zintcus_readrows));
        // A negative read status stored by zintcus_readrows takes precedence over the status the
        // extension reports.
        if (lr == 0) {
            st = ctx.status < 0 ? ctx.status : 0;
        } else {
            st = environment_status(ext->environment);
            if (ctx.status < 0) st = ctx.status;
        }
        if (st >= 0) {
            st = 0;
            // After loading, the table is fetched from the instance again; a null answer fails the
            // load.
            if (inst->ops->get_table(inst, q.handle, q.selector, table) != 0 || *table == nullptr) {
                *table = nullptr;
                st = kStatusExtensionFailed;
            }
        }
        // The interval and its data set, for the messages that say which table.
        const std::string data_set =
            (lb > 0 ? std::string(block.libref, static_cast<std::size_t>(lb)) : std::string("WORK")) + "." +
            std::string(block.member, static_cast<std::size_t>(mb));
        const Text interval{d.name, std::clamp<int64_t>(d.name_length, 0, static_cast<int64_t>(sizeof d.name))};
        const Text data_set_text{data_set.data(), static_cast<int64_t>(data_set.size())};
        // A cell that did not read fails the load even if the extension accepted the rows, and it
        // is reported here with its row, column, text and kind.
        if (text.bad_row != 0) {
            st = kStatusCellNotRead;
            host::msg<msgid::kCustomCellNotRead>(text.bad_row, data_set_text, CName{text.bad_column},
                                                 Text{text.bad_text.data(), static_cast<int64_t>(text.bad_text.size())},
                                                 CName{text.bad_kind}, interval);
        }
        // Only a table loaded without failure is checked for order and has its answer kept.
        if (st == 0) {
            check_order(*table, ext->loads, interval, data_set_text);
            keep_answer(ext, d, q.handle, q.selector);
        }
    }
    // A table without BEGIN is told with its interval (zintcus_explain), a
    // cell that does not read above.
    if (st != 0 && st != kStatusVarNotFound && st != kStatusCellNotRead) host::report_status(st);
    // The cursor and the data set are closed on every path that opened the data set, whatever the
    // status.
    if (ctx.cursor != nullptr) host::host_ds_cursor_free(ctx.cursor);
    host::host_ds_close(handle, 0);
    return st;
}

// A cell that did not read was already told. A missing BEGIN in a named data set gives only the
// no-BEGIN message. No rows in a named data set gives the status and then the empty-table message.
// Any other status is only reported.
void zintcus_explain(IntervalSpec* spec, int32_t status) {
    if (status == kStatusCellNotRead) return;
    const bool no_begin = status == kStatusVarNotFound;
    const std::string data_set = no_begin || status == kStatusNoRows ? custom::data_set_of(spec) : std::string();
    const bool named = !data_set.empty();
    if (!no_begin || !named) host::report_status(status);
    if (!named) return;
    const IntervalDesc& d = spec->desc;
    const Text interval{d.name, std::clamp<int64_t>(d.name_length, 0, static_cast<int64_t>(sizeof d.name))};
    const Text data_set_text{data_set.data(), static_cast<int64_t>(data_set.size())};
    if (no_begin) host::msg<msgid::kCustomTableNoBegin>(interval, data_set_text);
    else host::msg<msgid::kCustomTableEmpty>(interval, data_set_text);
}

// A null table, or one without a release function, returns 0.
int32_t zintcus_release(CustomIntervalTable* table) {
    if (table == nullptr || table->release == nullptr) return 0;
    return table->release(table);
}

}  // namespace qor
