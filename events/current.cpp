/*
 * Builds a member list from a statement and prints it. current_list reads the required and second
 * counts once, then walks either every definition of the repository or the names of slot 1, and
 * hands each name to add. add calls zevt_member_add_spec and turns the not-found and
 * already-listed statuses into notes, so the walk goes on. The two entry points differ only in
 * whether params_of gathers per-name text, value and flag. Copied texts are allocated from the
 * repository's pool.
 */
#include "events/current.h"

#include <cstring>

#include "events/ds_records.h"
#include "events/services.h"
#include "host/convert.h"
#include "host/messages.h"
#include "host/missing.h"
#include "host/text.h"

namespace qor::events {

namespace {

// Bits are numbered from the high end of each byte: bit 1 is mask 0x40 of byte 0, and bit 9 is
// mask 0x40 of byte 1.
bool flag(const StatementNode* statement, int32_t bit) {
    return (statement->flags[bit / 8] & (0x80 >> (bit % 8))) != 0;
}

// Null when the statement has no slot array; every caller treats that the same as an absent slot.
const OptionSlot* slot(const StatementNode* statement, int32_t number) {
    return statement->slots != nullptr ? &statement->slots[number] : nullptr;
}

// A count slot: its number truncated toward zero (0 when absent).
int32_t count_of(const StatementNode* statement, int32_t number) {
    const OptionSlot* s = slot(statement, number);
    if (s == nullptr || s->present == 0) return 0;
    return trunc_i32(s->number);
}

// The per-name parameters of the second variant.
struct Params {
    // These defaults stand when a slot has no item k: no text, the ordinary missing value and flag
    // 0.
    char* text = nullptr;
    double value = MissingValue::ordinary();
    int32_t flag = 0;
};

// Item k of a numeric list slot, when it has one.
bool number_item(const OptionSlot* s, int32_t k, double* out) {
    // On false, *out is left untouched, so the caller's default stays.
    if (s == nullptr || s->present == 0 || s->items == nullptr || k >= s->count) return false;
    *out = static_cast<const double*>(s->items)[k];
    return true;
}

// Item k of a name-list slot as a NUL-terminated copy from the pool.
char* text_item(EventRepository* repository, const OptionSlot* s, int32_t k) {
    // Returns null for an absent slot, an item past the list, a failed list lookup or no pool; the
    // text is then treated as not given.
    if (s == nullptr || s->present == 0 || k >= s->count) return nullptr;
    const char* text = nullptr;
    int32_t length = 0;
    if (strlistget(static_cast<const NameBlock*>(s->items), k, &text, &length) != 0) return nullptr;
    MemPool* pool = nullptr;
    if (zevt_pool_get(&pool, repository) != kStoreOk) return nullptr;
    // One byte more than the text, for the terminating NUL written below.
    auto* copy = static_cast<char*>(alloc(pool, length + 1));
    require(copy);
    std::memcpy(copy, text, static_cast<std::size_t>(length));
    copy[length] = '\0';
    return copy;
}

Params params_of(const StatementNode* statement, EventRepository* repository, int32_t k) {
    Params p;
    p.text = text_item(repository, slot(statement, kCurrentSlotTexts), k);
    number_item(slot(statement, kCurrentSlotValues), k, &p.value);
    double f = 0;
    // The flag overrides 0 only when item k exists; 1.7 becomes 1.
    if (number_item(slot(statement, kCurrentSlotFlags), k, &f)) p.flag = trunc_i32(f);
    return p;
}

// Adds one name; 0 when the listing goes on, else the status that ends it.
int32_t add(EventRepository* repository, EventMember** list, const char* name, int32_t length, int32_t required,
            int32_t second, const Params& p) {
    const int32_t status = zevt_member_add_spec(repository, list, name, required, second, p.text, p.value, p.flag,
                                                kModeDefault);
    // A name that resolves nowhere is only noted, with a kind word that ds_kind_word writes into
    // the local buffer; returning 0 keeps the walk going.
    if (status == kStoreNotFound) {
        char word[kDsTextWidth];
        host::msg_ctx<msgid::kMemberNotKnown>(host::context(), Text{name, length},
                                              ds_kind_word(kalmark_named(nullptr, repository), false, word));
        return 0;
    }
    if (status == kMemberListed) {
        host::msg_ctx<msgid::kMemberListedTwice>(host::context(), Text{name, length});
        return 0;
    }
    return status;
}

int32_t current_list(const StatementNode* statement, EventRepository* repository, EventMember** list,
                     bool with_params) {
    // kStoreNoRepository is returned before anything is added.
    if (statement == nullptr || repository == nullptr || list == nullptr) return kStoreNoRepository;
    const int32_t required = count_of(statement, kCurrentSlotRequired);
    const int32_t second = count_of(statement, kCurrentSlotSecond);
    if (flag(statement, kCurrentFlagAll)) {
        // Computed once, so every definition shares the parameters of item 0.
        const Params p = with_params ? params_of(statement, repository, 0) : Params{};
        for (EventDef* d = repository->first; d != nullptr; d = d->next) {
            if (d->cls == kClassComb || d->cls == kClassComplex || d->cls == kClassPredefComp) continue;
            const int32_t status = add(repository, list, d->name, d->name_length, required, second, p);
            // The first status other than 0 stops the walk; members already added remain in *list.
            if (status != 0) return status;
        }
        return 0;
    }
    const OptionSlot* names = slot(statement, kCurrentSlotNames);
    if (names == nullptr || names->present == 0) return 0;
    for (int32_t k = 0; k < names->count; ++k) {
        const char* text = nullptr;
        int32_t length = 0;
        // A failed lookup ends the walk with status 0, keeping what was added.
        if (strlistget(static_cast<const NameBlock*>(names->items), k, &text, &length) != 0) break;
        char name[kNameMax];
        strpadcpy(text, length, name, kNameMax);
        // The length is recomputed from the blank-padded copy, and that length is what add
        // receives.
        const int32_t n = strjustlen(name, kNameMax, 'l');
        const Params p = with_params ? params_of(statement, repository, k) : Params{};
        const int32_t status = add(repository, list, name, n, required, second, p);
        if (status != 0) return status;
    }
    return 0;
}

}  // namespace

int32_t zevt_stmt_current_list(const StatementNode* statement, EventRepository* repository, EventMember** list) {
    return current_list(statement, repository, list, false);
}

int32_t zevt_stmt_current_list2(const StatementNode* statement, EventRepository* repository, EventMember** list) {
    return current_list(statement, repository, list, true);
}

// An empty list prints only the heading line.
void zevt_current_list_print(const EventMember* list) {
    // The kernel's own formatter: %n is a line break.
    host::log_printf("%n Current List:");
    for (const EventMember* m = list; m != nullptr; m = m->next)
        host::log_printf("%*s required=%d", Text{m->name, m->length}, m->required);
}

}  // namespace qor::events
