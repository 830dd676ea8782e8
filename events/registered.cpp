/*
 * Registers the data sets of data statements as nodes on a repository's input and output lists.
 * Both output operations run output_add. They differ only in their three default labels and in
 * OutputKind, which alone decides whether the periods list, LIST and NODEFAULTS are honoured.
 * Every registration goes through append, which links a zero-filled node at the list's tail before
 * its options and label are set.
 */
#include "events/registered.h"

#include "events/eventds.h"
#include "events/services.h"
#include "events/store.h"
#include "host/messages.h"
#include "host/text.h"
#include "series/reader.h"

namespace qor::events {

namespace {

// Bits count from the most significant bit of each byte, so bit 10 tests byte 1 with mask 0x20.
// Null flags read as all clear.
bool flag(const uint8_t* flags, int32_t bit) {
    return flags != nullptr && (flags[bit / 8] & (0x80 >> (bit % 8))) != 0;
}

// The handle a data-set slot holds, or null when the slot was not given.
void* slot_handle(const OptionSlot* slots, int32_t slot) {
    if (slots == nullptr || slots[slot].present == 0) return nullptr;
    return slots[slot].pointer;
}

// Appends a zero-filled node for the handle at the tail of *head and fills
// its data-set part.
EventDataSetNode* append(EventRepository* repository, EventDataSetNode** head, void* handle, MemPool* pool) {
    // No pool for the repository gives null. A null block ends the step through require, so the
    // list is never linked to a null node.
    if (zevt_pool_get(&pool, repository) != kStoreOk) return nullptr;
    auto* node = static_cast<EventDataSetNode*>(alloc(pool, sizeof(EventDataSetNode), kAllocRecord));
    require(node);
    // Walks to the last next field so that nodes keep their registration order; an empty list
    // takes the node as its head.
    EventDataSetNode** tail = head;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = node;
    ztsdsinit(&node->part, handle);
    return node;
}

// The KALMARK registration has the periods list and takes LIST and
// NODEFAULTS; the other has neither.
struct OutputKind {
    int32_t kalmark_mode;
    bool kalmark;
};

// Formats the default label into the node and writes it to the data set.
template <MsgId Label>
void default_label(EventDataSetNode* node) {
    char text[kLabelMax];
    int32_t n = host::msg_format_ctx<Label>(host::context(), text, kLabelMax);
    // The formatted length is clamped to 0..kLabelMax before it sizes the copy. A negative return
    // gives an empty label, and an overlong one is cut.
    n = imax(0, imin(n, kLabelMax));
    strpadcpy(text, n, node->part.label.text, kLabelMax);
    node->part.label.length = static_cast<int16_t>(n);
    host::host_ds_attr(node->part.request.handle, kAttrSetLabel, &node->part.label);
}

template <MsgId LabelDefs, MsgId LabelDummy, MsgId LabelPeriods>
EventDataSetNode* output_add(EventRepository* repository, const OptionSlot* slots, const uint8_t* flags,
                             int32_t list, MemPool* pool, OutputKind kind) {
    if (repository == nullptr) return nullptr;
    EventDataSetNode** head = nullptr;
    if (list == kListDefinitionsOut) head = &repository->defs_out;
    else if (list == kListDummyOut) head = &repository->dummy_out;
    else if (list == kListPeriodsOut && kind.kalmark) head = &repository->periods_out;
    // Lists other than 1 and 2 register nothing, and neither does list 3 outside KALMARK mode.
    if (head == nullptr) return nullptr;
    void* handle = slot_handle(slots, kSlotOut);
    if (handle == nullptr) return nullptr;
    EventDataSetNode* node = append(repository, head, handle, pool);
    if (node == nullptr) return nullptr;
    node->kalmark_mode = kind.kalmark_mode;
    if (list == kListDefinitionsOut) {
        node->condense = flag(flags, kFlagCondense) ? 1 : 0;
        if (kind.kalmark && flag(flags, kFlagList)) {
            node->list = 1;
            node->include_predefined = flag(flags, kFlagNoDefaults) ? 0 : 1;
            // When zevt_eventds_nodefaults reports 1, include_predefined is cleared whatever this
            // statement's flags say.
            if (zevt_eventds_nodefaults() == 1) node->include_predefined = 0;
        }
    }
    // The label length comes from the attributes ztsdsinit read, so only a data set without a
    // label gets the default. A labelled definitions output returns here, while a labelled dummy
    // output still goes on to SUMMARY=.
    if (node->part.label.length == 0) {
        if (list == kListDefinitionsOut) default_label<LabelDefs>(node);
        else if (list == kListDummyOut) default_label<LabelDummy>(node);
        else default_label<LabelPeriods>(node);
    } else if (list == kListDefinitionsOut) {
        return node;
    }
    if (list == kListDummyOut && slots != nullptr && slots[kSlotSummary].present != 0) {
        const OptionSlot& s = slots[kSlotSummary];
        // The summary name is cut to kSummaryNameMax bytes. A slot with no items or a non-positive
        // count gives length 0, which means the _SUMMARY_ column.
        const int32_t n = s.items != nullptr ? imax(0, imin(s.count, kSummaryNameMax)) : 0;
        node->summary_wanted = 1;
        strpadcpy(static_cast<const char*>(s.items), n, node->summary_name, kSummaryNameMax);
        node->summary_length = static_cast<int16_t>(n);
    }
    return node;
}

EventDataSetNode** input_list(EventRepository* repository, int32_t list) {
    if (repository == nullptr) return nullptr;
    if (list == kListInput) return &repository->inputs;
    if (list == kListInput2) return &repository->inputs2;
    return nullptr;
}

}  // namespace

EventDataSetNode* zevt_output_add(EventRepository* repository, const OptionSlot* slots, const uint8_t* flags,
                                  int32_t list, MemPool* pool) {
    return output_add<msgid::kLabelKalmarkDefinitions, msgid::kLabelKalmarkIndicators, msgid::kLabelKalmarkPeriods>(
        repository, slots, flags, list, pool, {kKalmarkMode, true});
}

EventDataSetNode* zevt_output_add2(EventRepository* repository, const OptionSlot* slots, const uint8_t* flags,
                                   int32_t list, MemPool* pool) {
    // Only lists 1 and 2: the periods label below is never used.
    return output_add<msgid::kLabelEventDefinitions, msgid::kLabelEventIndicators, msgid::kLabelKalmarkPeriods>(
        repository, slots, flags, list, pool, {0, false});
}

EventDataSetNode* zevt_input_add(EventRepository* repository, const OptionSlot* slots, int32_t list, MemPool* pool) {
    return zevt_input_add2(repository, slot_handle(slots, kSlotIn), list, pool);
}

// A null repository, or a list other than 1 or 2, gives no head. A null handle, as from an absent
// IN= slot, registers nothing.
EventDataSetNode* zevt_input_add2(EventRepository* repository, void* handle, int32_t list, MemPool* pool) {
    EventDataSetNode** head = input_list(repository, list);
    if (head == nullptr || handle == nullptr) return nullptr;
    return append(repository, head, handle, pool);
}

}  // namespace qor::events
