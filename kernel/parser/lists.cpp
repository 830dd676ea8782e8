/*
 * Appends items to the lists held in option slots, taking every block from the step's memory pool,
 * or from the session's pool when no step is running. Two side tables keyed by slot address
 * remember what was last appended: the capacity of each numeric list, and the first and tail block
 * of each name list. Each append compares its recorded pointer with slot->items, so a slot that
 * was filled or reset elsewhere is rebuilt from what it now holds. lists_forget clears both tables
 * at the start of a parse, and list_reset drops one slot's entries and empties the slot.
 */
#include "kernel/parser/lists.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>

#include "kernel/session.h"

namespace qor::kernel::parser {

namespace {

struct Capacity {
    void* items = nullptr;
    int32_t capacity = 0;
    int32_t item_size = 0;
};

struct NameTail {
    NameBlock* first = nullptr;
    NameBlock* tail = nullptr;
    int32_t used = 0;  // bytes used in the tail block's string area
};

constexpr int32_t kNameBlockBytes = 512;
constexpr int32_t kNameArea = kNameBlockBytes - static_cast<int32_t>(offsetof(NameBlock, strings));

std::unordered_map<const OptionSlot*, Capacity>& capacities() {
    static std::unordered_map<const OptionSlot*, Capacity> m;
    return m;
}
std::unordered_map<const OptionSlot*, NameTail>& tails() {
    static std::unordered_map<const OptionSlot*, NameTail> m;
    return m;
}

}  // namespace

void* parser_alloc(int64_t bytes) {
    HostObject* h = session().host();
    MemPool* pool = h->step_alloc != nullptr ? h->step_alloc : h->session_alloc;
    return pool_alloc(pool, bytes, kAllocStepList);
}

void lists_forget() {
    capacities().clear();
    tails().clear();
}

int32_t list_add(OptionSlot* slot, int32_t item_size) {
    if (slot == nullptr || item_size <= 0 || item_size > 64 || slot->count < 0) return -2;
    Capacity& c = capacities()[slot];
    // A slot whose items pointer differs from the recorded one counts as full. Example: 3 items
    // set elsewhere give capacity 3, so the next add allocates max(8, 6) = 8 items, copies 3 and
    // returns index 3.
    if (c.items != slot->items || c.item_size != item_size) {
        // The slot was filled elsewhere (or is new): what it holds is full.
        c.items = slot->items;
        c.capacity = slot->items == nullptr ? 0 : slot->count;
        c.item_size = item_size;
    }
    const int32_t n = slot->count;
    if (n == INT32_MAX) return -2;
    if (n >= c.capacity) {
        // Doubling from a floor of 8 (0 → 8, 8 → 16), clamped to INT32_MAX so the int32 capacity
        // cannot overflow.
        const int64_t grown = std::max<int64_t>(8, static_cast<int64_t>(c.capacity) * 2);
        const int32_t cap = static_cast<int32_t>(std::min<int64_t>(grown, INT32_MAX));
        void* block = parser_alloc(static_cast<int64_t>(cap) * item_size);
        if (block == nullptr) return -1;
        if (slot->items != nullptr && n > 0)
            std::memcpy(block, slot->items, static_cast<std::size_t>(n) * static_cast<std::size_t>(item_size));
        slot->items = block;
        c.items = block;
        c.capacity = cap;
    }
    // The new item is zeroed here, so it does not depend on what the pool returns.
    std::memset(static_cast<uint8_t*>(slot->items) + static_cast<int64_t>(n) * item_size, 0,
                static_cast<std::size_t>(item_size));
    slot->count = n + 1;
    return n;
}

bool list_add_number(OptionSlot* slot, double value) {
    const int32_t i = list_add(slot, 8);
    if (i < 0) return false;
    static_cast<double*>(slot->items)[i] = value;
    // Marks the list present only when it was 0, keeping any other nonzero marker the slot already
    // had.
    slot->present = slot->present == 0 ? 1 : slot->present;
    return true;
}

bool name_list_add(OptionSlot* slot, std::string_view name) {
    if (name.size() > 255) return false;
    NameTail& t = tails()[slot];
    // A chain that is not the one recorded for this slot starts a fresh list, dropping whatever
    // count and items the slot had.
    if (t.first != slot->items || slot->items == nullptr) {
        t = NameTail{};
        slot->items = nullptr;
        slot->count = 0;
    }
    const int32_t need = static_cast<int32_t>(name.size()) + 1;
    // Each entry takes one length byte plus the name's characters. A one-byte length is why names
    // over 255 characters are refused.
    if (t.tail == nullptr || t.used + need > kNameArea) {
        auto* b = static_cast<NameBlock*>(parser_alloc(kNameBlockBytes));
        if (b == nullptr) return false;
        b->next = nullptr;
        b->last_index = slot->count - 1;
        if (t.tail != nullptr) t.tail->next = b;
        else t.first = b;
        t.tail = b;
        t.used = 0;
        slot->items = t.first;
    }
    uint8_t* p = t.tail->strings + t.used;
    p[0] = static_cast<uint8_t>(name.size());
    std::memcpy(p + 1, name.data(), name.size());
    t.used += need;
    t.tail->last_index = slot->count;
    slot->count += 1;
    slot->present = 1;
    return true;
}

void list_reset(OptionSlot* slot) {
    capacities().erase(slot);
    tails().erase(slot);
    slot->count = 0;
    slot->items = nullptr;
    slot->present = 0;
    std::memset(slot->list_mark, 0, sizeof slot->list_mark);
}

}  // namespace qor::kernel::parser
