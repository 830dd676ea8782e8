/*
 * Reads records and moves cursor rows through the kernel's services, keeping a status and a
 * current record on each data set that later calls read back. The saved status is what
 * last_read_failed inspects. current is what the cursor functions use to choose between the
 * cursor's own move routine and the kernel's get or put service.
 */
#include "host/records.h"

#include <cstddef>
#include <cstring>

#include "host/services.h"

namespace qor::host {

void* read_next_record(HostDataSetPart& part) {
    auto* data_set = static_cast<HostDataSet*>(part.request.handle);
    if (data_set == nullptr) return nullptr;
    // The generic path returns generic_record without checking a status or counting the record in
    // records_read.
    if ((data_set->flags & kDsFlagGenericRead) != 0) {
        host_ds_read_next(&part);
        return data_set->generic_record;
    }
    part.request.code = kReadNext;
    part.request.flags |= kReadFlagCount;
    const int32_t status = data_set->routines->read(&part);
    data_set->status = status;
    // A nonzero status, or any status when kDsFlagAlwaysStatus is set, goes to host_rec_status
    // with mode 1 and leaves current and records_read as they were, so the record that was current
    // before is returned.
    if (status != 0 || (data_set->flags & kDsFlagAlwaysStatus) != 0) {
        host_rec_status(&part, status, 1);
    } else {
        data_set->current = part.request.record;
        ++data_set->records_read;
    }
    return data_set->current;
}

bool last_read_failed(const HostDataSetPart& part) {
    const auto* data_set = static_cast<const HostDataSet*>(part.request.handle);
    if (data_set == nullptr || data_set->status == 0) return false;
    // The status's code, without the bits of its severity and origin.
    constexpr uint32_t kStatusCode = 0x003FFFFFu;
    // Severity and origin sit above the low 22 bits, so an end-of-data status of any severity
    // counts as no failure, while any other nonzero code counts as one.
    return (static_cast<uint32_t>(data_set->status) & kStatusCode) != kStatusEndOfData;
}

namespace {

// The current record of the data set a cursor moves from or to; read
// byte-wise, since test hosts hand in sources of their own shape.
void* current_of(void* dataset) {
    void* current = nullptr;
    if (dataset != nullptr)
        std::memcpy(&current, static_cast<const uint8_t*>(dataset) + offsetof(HostDataSet, current), sizeof current);
    return current;
}

}  // namespace

void cursor_get_row(HostCursor* cursor) {
    void* source = (cursor->flags & kCursorFlagFastRead) != 0 ? current_of(cursor->source) : nullptr;
    if (source != nullptr) {
        cursor->move_target = nullptr;
        cursor->move_source = source;
        (*cursor->move_ref)(cursor->move_ref);
    } else {
        host_ds_cursor_get(cursor, 0);
    }
}

void cursor_put_row(HostCursor* cursor) {
    void* target = (cursor->flags & kCursorFlagFastWrite) != 0 ? current_of(cursor->source) : nullptr;
    if (target != nullptr) {
        cursor->move_source = nullptr;
        cursor->move_target = target;
        cursor->move_second = current_of(cursor->second);
        (*cursor->move_ref)(cursor->move_ref);
    } else {
        host_ds_cursor_put(cursor, 0);
    }
}

}  // namespace qor::host
