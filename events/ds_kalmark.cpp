// Loading KALMARK definitions from definitions data sets (KALMARKDATA IN=,
// the EVENTDS option): the rows of class KALMARK or blank whose locale
// passes the repository's KALMARKDSOPT LOCALE= filter.
#include <cstring>

#include "events/build.h"
#include "events/ds_cells.h"
#include "events/ds_format.h"
#include "events/ds_io.h"
#include "events/ds_kalmark.h"
#include "events/ds_reading.h"
#include "events/ds_records.h"
#include "events/ds_timing.h"
#include "events/services.h"
#include "host/calls.h"
#include "host/messages.h"
#include "host/text.h"

namespace qor::events {

namespace {

// Holds the repository's LOCALE= filter; it stays off (on false, so every row passes) when no
// locale was given or the locale is the single character ".".
struct LocaleFilter {
    bool on = false;
    bool only = false;
    const char* text = nullptr;
    int32_t length = 0;

    explicit LocaleFilter(const EventRepository* repository) {
        if (repository->dsopt_locale_given == 0) return;
        // Clamps the stored length to 0..kLabelMax, so a negative length gives an empty filter
        // text and an over-long one is cut.
        const int32_t n = imin(imax(repository->dsopt_locale_length, 0), kLabelMax);
        if (n == 1 && repository->dsopt_locale[0] == '.') return;
        on = true;
        only = repository->dsopt_locale_only != 0;
        text = repository->dsopt_locale;
        length = n;
    }

    // A row passes when its locale has the same length and bytes as the filter. Otherwise, unless
    // only is set, a row whose locale is just "." also passes. Example: filter "FR" keeps rows
    // "FR" and "."; it drops "DE"; with only set it drops "." as well.
    bool passes(const EventDataRow* row) const {
        if (!on) return true;
        const int32_t n = row->locale.length;
        if (n == length && host::host_mem_compare(row->locale.text, text, n) == 0) return true;
        return !only && n == 1 && row->locale.text[0] == '.';
    }
};

// Linear search of the requested class codes; a code that is not in the list, including kClassNone
// when it is not listed, is not asked for.
bool class_asked(int32_t cls, const int32_t* classes, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (classes[i] == cls) return true;
    return false;
}

}  // namespace

// Works out the row's timing first. A refused timing returns its status before anything is made. A
// continuation goes to ds_add_continuation. Otherwise a SIMPLE-style definition is created,
// passing values and count only when the timing is kTimingOk. The definition is then looked up by
// name, marked KALMARK, and given its options.
int32_t zevtds_kalmark_row_add(EventRepository* repository, EventDataSetNode* node, const EventDataRow* row,
                               int32_t continuation, int64_t row_number, const EventDataRow* options,
                               int64_t options_row) {
    const char* name = row->name.text;
    MemPool* pool = nullptr;
    zevt_pool_get(&pool, repository);
    int64_t count = 0;
    double* values = nullptr;
    int32_t kind = 0;
    TimingDetail detail;
    int32_t status = zevtds_row_timing(row, &count, &values, &kind, pool, &detail);
    // A refused row is reported by ds_timing_refused, and the timing status goes back to the
    // caller unchanged.
    if (ds_timing_refused(status, kind, detail, row, node, row_number)) return status;
    if (continuation != 0)
        return ds_add_continuation(repository, row, status, values, count, kind, pool, row_number);
    const EventKeyItem key = ds_row_key(row);
    status = zevt_create_simple(repository, nullptr, name, status == kTimingOk ? values : nullptr,
                                status == kTimingOk ? count : 0, kind, &key);
    // The timing values are released once creation has finished with them, whether or not it
    // succeeded.
    zevt_pool_free(pool, values);
    if (status != 0) return status;
    int32_t n = 0;
    EventDef* def = zevt_find_nth(repository, name, &n, &status);
    // No definition of that name after a successful create returns 0 with nothing further applied.
    if (def == nullptr) return 0;
    def->cls = kClassKalmark;
    // When the definition's first row was skipped, options come from that remembered row
    // (options_row); row_number is passed as the row that actually made it.
    if (options == nullptr) ds_row_options(repository, row, true, false, node, row_number);
    else ds_row_options(repository, options, true, false, node, options_row, row_number);
    return 0;
}

// Makes one pass over the bound data set, tracking in previous the last accepted row so that rows
// with the same name, class and locale extend one definition. Rows whose cells fail to read, or
// whose name is blank, contains a blank or has an unknown class, are reported or skipped and do
// not make a definition.
void zevtds_kalmark_read(EventRepository* repository, EventDataSetNode* node, const int32_t* classes, int32_t count,
                         int32_t default_class) {
    if (repository == nullptr || node == nullptr || node->part.request.handle == nullptr) return;
    if (node->input_bound == 0 || node->bound_row == nullptr) return;
    // The row the node's columns are bound to (the input row of the
    // repository that bound it).
    EventDataRow* row = node->bound_row;
    // The bound row is reset before any record is read, so leftover cells from an earlier read of
    // this node do not leak into the first row.
    zevtds_row_reset(row);
    const LocaleFilter filter(repository);
    PreviousRow previous;
    previous.forget();
    // The first row of a definition that was not made (previous.made
    // false): the rows after it that continue it still belong to it, and
    // the first of them that can be read makes it with this row's options.
    EventDataRow first{};
    int64_t first_row = 0;
    host::host_ds_rewind(node->part.request.handle, 66);
    int64_t row_number = 0;
    while (ds_read_record(node)) {
        ++row_number;
        // Upcasing and class lookup run even when cells fail to read, so a skipped row's name and
        // class can still be matched against the rows after it.
        const bool cells_read = ds_cells_read(node, row, row_number, true);
        zevtds_row_upcase(row);
        const int32_t length = ds_name_length(row);
        int32_t cls = zevtds_class_code(row);
        if (!cells_read) {
            // Skipped; when it would start a KALMARK definition, it is that
            // definition's skipped first row, which the rows after it continue.
            const int32_t code = cls == kClassNone ? default_class : cls;
            // Only a skipped row that would itself start a new KALMARK definition is remembered,
            // with made false, so that the following rows of that name are treated as
            // continuations rather than as fresh definitions.
            if (length > 0 && memidx(row->name.text, length, ' ') < 0 && code == kClassKalmark &&
                class_asked(cls, classes, count) && filter.passes(row) && !previous.continued_by(*row, length, code)) {
                first = *row;
                first_row = row_number;
                previous.remember(*row, length, code, false);
            }
            continue;
        }
        // By default every row, including reported or filtered ones, becomes the previous row;
        // only the branches below clear remember or made.
        bool remember = true;
        bool made = true;
        if (length == 0) {
            char word[kDsTextWidth];
            host::msg_ctx<msgid::kDsRowNoName>(host::context(), ds_kind_word(true, true, word));
            ds_note_place(node, row_number);
        } else if (cls == -1) {
            host::msg_ctx<msgid::kDsUnknownClass>(host::context(), ds_row_name(row).text());
            ds_note_place(node, row_number);
        } else if (!class_asked(cls, classes, count) || !filter.passes(row)) {
            // left out silently
        } else if (ds_name_with_blank(row, node, row_number)) {
            made = false;
        } else {
            if (cls == kClassNone) cls = default_class;
            const bool continues = previous.continued_by(*row, length, cls);
            if (continues) {
                // When the options differ from the previous row, the message is issued and the
                // previous row is kept as the reference for later rows.
                if (ds_row_compare_at(&previous.row, row, node, row_number, true) != 0) remember = false;
                if (cls == kClassKalmark && previous.made) {
                    zevtds_kalmark_row_add(repository, node, row, 1, row_number, nullptr, 0);
                } else if (cls == kClassKalmark) {
                    // The definition's first row was skipped: this row makes it.
                    const int32_t before = repository->count;
                    zevtds_kalmark_row_add(repository, node, row, 0, row_number, &first, first_row);
                    // Whether the definition was made is judged by the repository's definition
                    // count rising, not by a returned status.
                    made = repository->count > before;
                    // Made, even when the row is not remembered (its
                    // options differ from the row before).
                    if (made) previous.made = true;
                    remember = made && remember;
                } else {
                    // A continuation of another class adds nothing and carries over whether its
                    // definition was made.
                    made = previous.made;
                }
            } else if (cls == kClassKalmark) {
                // Option cells are checked and reported only on the row that starts a definition,
                // not on continuations.
                ds_row_odd_options(repository, node, row, row_number);
                const int32_t before = repository->count;
                zevtds_kalmark_row_add(repository, node, row, 0, row_number, nullptr, 0);
                made = repository->count > before;
                // A failed start is kept as the first row, so a later continuation can make the
                // definition with its options.
                if (!made) {
                    first = *row;
                    first_row = row_number;
                }
            }
        }
        // The class is stored resolved, with blank taking default_class, so continued_by compares
        // like with like.
        if (remember) previous.remember(*row, length, cls == kClassNone ? default_class : cls, made);
    }
}

// Loads a node into a repository at most once, using node->loaded_by as the record of repositories
// that have read it.
int32_t zevtds_kalmark_load(EventRepository* repository, EventDataSetNode* node) {
    if (repository == nullptr || node == nullptr || node->part.request.handle == nullptr) return 0;
    int32_t slot = -1;
    for (int32_t i = 0; i < kLoadedByMax; ++i) {
        // Reading stops at the first empty slot, so a repository listed after a gap is not found;
        // when every slot is taken, the node is read but not recorded.
        if (node->loaded_by[i] == repository) return 0;
        if (node->loaded_by[i] == nullptr) {
            slot = i;
            break;
        }
    }
    // KALMARK rows and rows with no class are both read, and the unclassed ones count as KALMARK.
    static constexpr int32_t kClasses[] = {kClassKalmark, kClassNone};
    zevtds_kalmark_read(repository, node, kClasses, 2, kClassKalmark);
    if (slot >= 0) node->loaded_by[slot] = repository;
    return 0;
}

}  // namespace qor::events
