// What the writer and the readers of the definitions data sets share: the
// repository's two rows, reading and writing one record through a node, and
// the data set's name for notes.
#pragma once

#include <cstdint>

#include "events/ds_format.h"
#include "events/store.h"
#include "host/messages.h"

namespace qor::events {

// The repository's output and input rows, made (reset) on first use.
EventDataRow* ds_out_row(EventRepository* repository);
EventDataRow* ds_in_row(EventRepository* repository);

// Reads the next record of an input node into the rows its cursor binds;
// false when there is none, or when the record could not be read (the
// node is then marked: its rows are unread).
bool ds_read_record(EventDataSetNode* node);
// Moves the output row into a record and appends it; the write status
// (0 when written).
int32_t ds_write_record(EventDataSetNode* node);

// The full name of a node's data set, for notes.
Text ds_name(const EventDataSetNode* node);

// A cell's text as a message shows it: trimmed, each control byte (a NUL
// among them) as '?', so that no log holds one. It holds its own copy:
// keep it as long as the message that shows it.
class ShownCell {
public:
    static constexpr int32_t kWidth = 2 * kDsTextWidth;
    ShownCell(const char* text, int64_t length);
    explicit ShownCell(const TsName& cell);
    Text text() const { return Text{shown_, length_}; }

private:
    char shown_[kWidth];
    int32_t length_ = 0;
};

// The word that names a data set's definitions in a message, "event" or
// "KALMARK", or with its article ("an event", "a KALMARK"); formatted into
// `buffer` of kDsTextWidth bytes.
Text ds_kind_word(bool kalmark, bool with_article, char* buffer);
// The same word at the start of a sentence: "Event" or "KALMARK".
Text ds_kind_word_capital(bool kalmark, char* buffer);
// Whether messages call `def`, a definition of `repository`, a KALMARK:
// a KALMARK is one, any other definition (an EVENTDEF of a KALMARKS step
// too) is an event. Without a definition, whatever a KALMARK repository
// (the KALMARKS procedure's) names is called a KALMARK.
bool kalmark_named(const EventDef* def, const EventRepository* repository);

// A row's _NAME_ as it stands (trimmed), for notes.
ShownCell ds_row_name(const EventDataRow* row);

// Frees a block of a pool (size unknown).
int32_t zevt_pool_free(MemPool* pool, void* block);

}  // namespace qor::events
