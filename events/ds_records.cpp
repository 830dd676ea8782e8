/*
 * Provides the definitions code with its row buffers and its record input and output. Each
 * repository keeps one input row and one output row, made from its pool on first use. Reads and
 * writes move a row between a node's host data set part and its cursor. The rest forms the texts
 * that notes show: a data set's trimmed name, cells trimmed to their shown width, and the message
 * words for an event or a KALMARK definition.
 */
#include "events/ds_records.h"

#include "events/ds_io.h"
#include "events/services.h"
#include "host/records.h"
#include "host/calls.h"
#include "host/dataset.h"
#include "host/text.h"

namespace qor::events {

namespace {

// The new row starts with an empty name and reset columns, and its rule column is set by
// ds_set_dot; a failed allocation is caught by require.
EventDataRow* new_row(EventRepository* repository) {
    MemPool* pool = nullptr;
    zevt_pool_get(&pool, repository);
    auto* row = static_cast<EventDataRow*>(alloc(pool, sizeof(EventDataRow), kAllocRecord));
    require(row);
    ds_set_text(row->name, "", 0);
    zevtds_row_reset(row);
    ds_set_dot(row->rule);
    return row;
}

}  // namespace

// The row is made once and kept on the repository, so every later call returns the same row.
EventDataRow* ds_out_row(EventRepository* repository) {
    if (repository->out_row == nullptr) repository->out_row = new_row(repository);
    return repository->out_row;
}

EventDataRow* ds_in_row(EventRepository* repository) {
    if (repository->in_row == nullptr) repository->in_row = new_row(repository);
    return repository->in_row;
}

// Returns false when there is no data set or cursor, and at the end of the data. rows_unread is
// set only when the host reports that the last read failed, which tells a failure from a plain
// end.
bool ds_read_record(EventDataSetNode* node) {
    HostDataSetPart& part = node->part;
    if (part.request.handle == nullptr || part.cursor == nullptr) return false;
    if (host::read_next_record(part) == nullptr) {
        if (host::last_read_failed(part)) node->rows_unread = 1;
        return false;
    }
    host::cursor_get_row(static_cast<HostCursor*>(part.cursor));
    return true;
}

// Returns 0 without writing when there is no data set or cursor. The row goes to the cursor, and
// the record pointer is cleared before the write routine runs. The status is kept on the data set
// and reported when it is nonzero, or every time if kDsFlagAlwaysStatus is set.
int32_t ds_write_record(EventDataSetNode* node) {
    HostDataSetPart& part = node->part;
    auto* data_set = static_cast<HostDataSet*>(part.request.handle);
    auto* c = static_cast<HostCursor*>(part.cursor);
    if (data_set == nullptr || c == nullptr) return 0;
    host::cursor_put_row(c);
    part.request.record = nullptr;
    const int32_t st = data_set->routines->write(&part);
    data_set->status = st;
    if (st != 0 || (data_set->flags & kDsFlagAlwaysStatus) != 0) host::host_rec_status(&part, st, 4);
    return st;
}

Text ds_name(const EventDataSetNode* node) {
    // The length is clamped to the buffer before trimming, so a length of -3 gives an empty name
    // and an oversized one stops at the buffer's end.
    const int32_t n = imin(imax(node->part.full_name_length, 0), static_cast<int32_t>(sizeof node->part.full_name));
    return Text{node->part.full_name, static_cast<int64_t>(strtrimlen(node->part.full_name, static_cast<uint64_t>(n)))};
}

ShownCell::ShownCell(const char* text, int64_t length) {
    // A negative length counts as 0, and trailing blanks are dropped before strshown fits the text
    // into kWidth.
    const auto trimmed = static_cast<int64_t>(strtrimlen(text, static_cast<uint64_t>(length > 0 ? length : 0)));
    length_ = strshown(text, trimmed, shown_, kWidth);
}

Text ds_kind_word(bool kalmark, bool with_article, char* buffer) {
    void* ctx = host::context();
    int32_t n = 0;
    if (with_article)
        n = kalmark ? host::msg_format_ctx<msgid::kDsWordAKalmark>(ctx, buffer, kDsTextWidth)
                    : host::msg_format_ctx<msgid::kDsWordAnEvent>(ctx, buffer, kDsTextWidth);
    else
        n = kalmark ? host::msg_format_ctx<msgid::kDsWordKalmark>(ctx, buffer, kDsTextWidth)
                    : host::msg_format_ctx<msgid::kDsWordEvent>(ctx, buffer, kDsTextWidth);
    return Text{buffer, n};
}

Text ds_kind_word_capital(bool kalmark, char* buffer) {
    void* ctx = host::context();
    // KALMARK has no separate capital form, so it uses the same message as the plain word.
    const int32_t n = kalmark ? host::msg_format_ctx<msgid::kDsWordKalmark>(ctx, buffer, kDsTextWidth)
                              : host::msg_format_ctx<msgid::kWordEventCapital>(ctx, buffer, kDsTextWidth);
    return Text{buffer, n};
}

// A given definition decides by its own class. Otherwise the repository's kind decides, and the
// result is false when neither is given.
bool kalmark_named(const EventDef* def, const EventRepository* repository) {
    if (def != nullptr) return def->cls == kClassKalmark;
    return repository != nullptr && repository->kind == kRepoKindKalmark;
}

ShownCell::ShownCell(const TsName& cell) : ShownCell(cell.text, kDsTextWidth) {}

ShownCell ds_row_name(const EventDataRow* row) { return ShownCell(row->name); }

// Returns 0 whatever release does.
int32_t zevt_pool_free(MemPool* pool, void* block) {
    release(pool, block);
    return 0;
}

int32_t zevtds_bind_input_holder(EventRepository* repository) { return zevtds_bind_input(repository); }

}  // namespace qor::events
