// STAND-IN: the statement handlers, EVENTDS, the definitions data
// sets, member lists, finalising and group expansion. Each stand-in does the
// least its callers need and reports success, so a step runs through the
// handler's whole order and writes nothing; the outputs' stand-in says so
// in the log.
#include "events/pending.h"

#include "events/services.h"
#include "host/messages.h"
#include "host/text.h"

namespace qor::events {

EventRepository* zevt_stmt_kalmark(EventRepository* repository, MemPool*) { return repository; }
EventRepository* zevt_stmt_event(EventRepository* repository, MemPool*) { return repository; }

EventRepository* zevt_eventds_add(EventRepository* repository) { return repository; }
int32_t zevtds_bind_input(EventRepository*) { return 0; }
int32_t zevtds_kalmark_load(EventRepository*, EventDataSetNode*) { return 0; }

// Appends the member without resolving it (the names the predefined
// definitions add resolve). A name already listed gives 4.
int32_t zevt_member_add_strict(EventRepository* repository, EventMember** list, const char* name) {
    if (repository == nullptr) return kStoreNoRepository;
    MemPool* pool = nullptr;
    if (const int32_t status = zevt_pool_get(&pool, repository); status != 0) return status;
    EventMember** tail = list;
    for (; *tail != nullptr; tail = &(*tail)->next)
        if (zevt_name_match((*tail)->name, name)) return 4;
    auto* m = static_cast<EventMember*>(alloc(pool, sizeof(EventMember)));
    m->length = static_cast<int16_t>(zevt_namelen(name));
    strpadcpy(name, m->length, m->name, kNameMax);
    m->pool = pool;
    *tail = m;
    return 0;
}

// Finalising sets no effective values yet; the n-th form only counts.
int32_t zevt_finalize_all(EventRepository*, MemPool*) { return 0; }
int32_t zevt_finalize(EventRepository* repository, const char*) {
    return repository == nullptr ? kStoreNoRepository : 0;
}
int32_t zevt_finalize_nth(EventRepository* repository, const char* name, int32_t* n) {
    int32_t status = 0;
    *n = 0;
    zevt_find_nth(repository, name, n, &status);
    return status;
}

int32_t zevt_expand_predefcomp(EventRepository*, const SeriesAxis*, MemPool*) { return 0; }
void zevtds_create_outputs(EventRepository*, const TimeIdBlock*, ZTSInput*, VarInfoList) {
    host::msg<msgid::kNoOutputWritten>();
}

int32_t zevtds_write(EventRepository*, EventDataSetNode*) { return 0; }

}  // namespace qor::events
