// NOT BUILT YET: the statement handlers, EVENTDS, member lists, finalising and writers.
// Each stand-in does nothing and reports success, so a step runs through
// the handler's whole order and writes nothing. Until the dummy writer
// lands, the word AXIS in the DEBUG setting makes its stand-in log the time
// axis of every BY group it receives.
#include <algorithm>
#include <cstring>
#include <string>

#include "events/pending.h"
#include "front/text.h"
#include "host/calls.h"
#include "host/messages.h"
#include "events/services.h"

namespace qor::events {

namespace {

bool axis_trace() {
    char work[256];
    const char* text = host::host_opt_get("DEBUG", work);
    if (text == nullptr) return false;
    std::string upper(text);
    host::upcase(upper.data(), static_cast<int64_t>(upper.size()));
    return upper.find("AXIS") != std::string::npos;
}

// A time value shown with the axis's ID format.
std::string shown(double value, double format_id) {
    char buffer[256];
    std::memset(buffer, ' ', sizeof buffer);
    host::host_fmt_put(value, 0, static_cast<int32_t>(format_id), buffer);
    std::string text(buffer, static_cast<std::size_t>(strtrimlen(buffer, sizeof buffer)));
    return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

}  // namespace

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

int32_t zevt_finalize_all(EventRepository*, MemPool*) { return 0; }
// Finalising sets no effective values yet; it only counts.
int32_t zevt_finalize(EventRepository* repository, const char*) { return repository == nullptr ? kStoreNoRepository : 0; }
int32_t zevt_finalize_nth(EventRepository* repository, const char* name, int32_t* n) {
    int32_t status = 0;
    *n = 0;
    zevt_find_nth(repository, name, n, &status);
    return status;
}
int32_t zevt_expand_predefcomp(EventRepository*, const front::SeriesAxis*, MemPool*) { return 0; }
void zevtds_create_outputs(EventRepository*, const TimeIdBlock*, ZTSInput*, front::VarInfoList) {}

void zevtds_dummy_write(EventRepository*, front::SeriesAxis axis, const TimeIdBlock*, const ZTSInput* reader) {
    if (axis.points <= 0 || axis.values == nullptr || !axis_trace()) return;
    const std::string first = shown(axis.values[0], axis.id_format);
    const std::string last = shown(axis.values[axis.points - 1], axis.id_format);
    host::log_printf("AXIS: %ld points from %s to %s (%i rows)%n", static_cast<int64_t>(axis.points), first.c_str(),
                     last.c_str(), reader->rows);
}

void zevtds_kalmark_periods_write(EventRepository*, front::SeriesAxis, const TimeIdBlock*) {}
int32_t zevtds_write(EventRepository*, EventDataSetNode*) { return 0; }

}  // namespace qor::events
