/*
 * Turns the parser's actions and shifted tokens into statement nodes. run() receives each action
 * code with its arguments and either acts at once or arms a request (a store slot, a format, an
 * interval, a data-set name, a variable or a name) that shift() then fills from the next fitting
 * token. Nodes, their option slots and the per-slot places and written texts come from
 * parser_alloc and are chained from pr_->first; the procedure statement's node is put at the head,
 * later nodes are appended at tail_. begin_statement must run before each statement's actions,
 * since it clears pending requests and sets the position that given_here records. Timing ranges,
 * name ranges and variable lists are expanded here; data sets, intervals, formats and variables
 * are resolved through the hooks.
 */
#include "kernel/parser/actions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include "host/grammar_names.h"
#include "host/memsize.h"
#include "kernel/parser/hooks.h"
#include "kernel/parser/lexer.h"
#include "kernel/parser/lists.h"
#include "kernel/session.h"

namespace qor::kernel::parser {

namespace action = grammar::action;
namespace proc_slot = grammar::proc_slot;

namespace {

// The argument of a timing step that is an interval when the step is ALT.
constexpr int kAlternate = 99;

// Message values tagged 's' carry a text and 'i' an integer; the fields the tag does not use are
// left zero or empty.
MsgValue text(std::string s) { return MsgValue{'s', 0, 0.0, std::move(s)}; }
MsgValue integer(int64_t i) { return MsgValue{'i', i, 0.0, {}}; }

// Uppercases byte by byte, so names compare case-insensitively in the name and variable lookups
// below.
std::string upper_of(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Splits NAME123 into NAME and 123; false without trailing digits.
bool numbered(const std::string& name, std::string& prefix, std::string& digits) {
    // Walks back over trailing digits: "X12" stops at 1, giving prefix "X" and digits "12".
    std::size_t i = name.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(name[i - 1])) != 0) --i;
    // A name of only digits ("123") or with no trailing digits ("ABC") is not numbered.
    if (i == name.size() || i == 0) return false;
    prefix = name.substr(0, i);
    digits = name.substr(i);
    // At most nine digits, so the number stays below 10^9 and std::stoll on it cannot overflow.
    return digits.size() <= 9;
}

// A token without written text is shown by its value formatted through number_text.
std::string number_text_of(const Tok& t) { return t.text.empty() ? number_text(t.value) : t.text; }

}  // namespace

// Walks any chain already in the results to its end so new nodes are appended after it; an
// existing head is taken to be the procedure statement's node.
NodeBuilder::NodeBuilder(ParseResults* pr, ErrorSink errors) : pr_(pr), errors_(std::move(errors)) {
    tail_ = pr_->first;
    while (tail_ != nullptr && tail_->next != nullptr) tail_ = tail_->next;
    have_proc_ = pr_->first != nullptr;
}

// short_of_memory_ stays set for the rest of the run; the message names what was being allocated.
void NodeBuilder::out_of_memory(const std::string& what) {
    short_of_memory_ = true;
    error(msgid::kParserOutOfMemory, {text(what)});
}

// Calls end_statement so requests left armed by the previous statement cannot take this
// statement's tokens, and clears suppressed_ so a syntax error does not carry over.
void NodeBuilder::begin_statement(int32_t index, const std::string& keyword, int32_t line, int32_t column) {
    statement_ = index;
    statement_line_ = line;
    statement_column_ = column;
    keyword_ = keyword;
    suppressed_ = false;
    end_statement();
}

// Clears only the per-statement requests; the BY order in by_descending_, the opened-list record
// and the variable cache outlive it.
void NodeBuilder::end_statement() {
    store_slot_ = -1;
    store_type_ = 0;
    store_name_ok_ = false;
    range_ = false;
    format_slot_ = interval_slot_ = -1;
    want_ds_ = want_var_ = want_name_ = false;
    timing_ = Timing::None;
    ds_name_.clear();
    ds_options_.clear();
    var_names_.clear();
    names_.clear();
    proc_next_ = false;
}

namespace {
// The int32 limits as doubles are exact, so fits_32_bits compares without rounding.
constexpr int64_t kInt32Low = -2147483648LL;
constexpr int64_t kInt32High = 2147483647LL;
bool fits_32_bits(double v) { return v >= static_cast<double>(kInt32Low) && v <= static_cast<double>(kInt32High); }
}  // namespace

// Integers, other numbers, dates, times and datetimes all carry their value in t.value.
bool NodeBuilder::is_number(const Tok& t) const {
    return t.cls == kInt || t.cls == kNbr || t.cls == kDate || t.cls == kTime || t.cls == kDatetime;
}

// Null when there is no current node, when the node was not made by this builder (slot_counts_
// lacks it), or when s is out of range: a node made with last_slot 5 has 6 slots, so slot(6) is
// null.
OptionSlot* NodeBuilder::slot(int s) {
    StatementNode* node = pr_->current;
    if (node == nullptr || node->slots == nullptr) return nullptr;
    const auto it = slot_counts_.find(node);
    if (it == slot_counts_.end()) return nullptr;
    return s >= 0 && s < it->second ? &node->slots[s] : nullptr;
}

// Points current at the chain's head only for the lookup and restores it, so the caller's current
// node is unchanged.
OptionSlot* NodeBuilder::proc_node_slot(int s) {
    // Without the procedure statement's node (it could not be made) the
    // chain's head is another statement's, whose slots mean other things.
    if (!have_proc_) return nullptr;
    StatementNode* saved = pr_->current;
    pr_->current = pr_->first;
    OptionSlot* p = slot(s);
    pr_->current = saved;
    return p;
}

// Reads the two pointers stored at the start of the node's kernel0 bytes, the places first and the
// written texts after them; memcpy reads them without assuming the bytes are aligned for a
// pointer. Callers have checked slot(s) first, so the current node exists.
void NodeBuilder::given_here(int s) {
    StatementNode* node = pr_->current;
    StatementWhere* places = nullptr;
    std::memcpy(&places, node->kernel0, sizeof places);
    if (places != nullptr) places[s] = StatementWhere{statement_, statement_line_, statement_column_};
    // A value given here replaces the text of one given before.
    const char** texts = nullptr;
    std::memcpy(&texts, node->kernel0 + sizeof(void*), sizeof texts);
    if (texts != nullptr) texts[s] = nullptr;
}

// list_reset drops any list the slot held, so a number given later replaces a list given earlier.
void NodeBuilder::store_number(int s, double v) {
    OptionSlot* p = slot(s);
    if (p == nullptr) return;
    given_here(s);
    list_reset(p);
    p->number = v;
    p->present = 1;
}

// Keeps a number option's text as written, for messages about its value.
void NodeBuilder::keep_written(int s, const std::string& written) {
    const char** texts = nullptr;
    if (pr_->current == nullptr || slot(s) == nullptr) return;
    std::memcpy(&texts, pr_->current->kernel0 + sizeof(void*), sizeof texts);
    if (texts == nullptr) return;
    auto* copy = static_cast<char*>(parser_alloc(static_cast<int64_t>(written.size()) + 1));
    if (copy == nullptr) {
        out_of_memory("a number");
        return;
    }
    std::memcpy(copy, written.data(), written.size());
    copy[written.size()] = '\0';
    texts[s] = copy;
}

// The copy has no terminating zero: items points at count characters.
void NodeBuilder::store_text(int s, const std::string& value) {
    OptionSlot* p = slot(s);
    if (p == nullptr) return;
    given_here(s);
    list_reset(p);
    auto* copy = static_cast<char*>(parser_alloc(static_cast<int64_t>(value.size()) + 1));
    if (copy == nullptr) {
        out_of_memory("a text");
        return;
    }
    std::memcpy(copy, value.data(), value.size());
    p->count = static_cast<int32_t>(value.size());
    p->items = copy;
    p->present = 1;
}

// One parser_alloc block holds count text pointers followed by count places; with last_slot 3 the
// places start at written + 4.
void NodeBuilder::new_node(int last_slot) {
    auto* node = static_cast<StatementNode*>(parser_alloc(sizeof(StatementNode)));
    const int count = last_slot + 1;
    auto* slots = static_cast<OptionSlot*>(parser_alloc(static_cast<int64_t>(count) * sizeof(OptionSlot)));
    // Where each option comes from, one place per slot, and the text of each
    // number as written, one block for both.
    auto* written = static_cast<const char**>(
        parser_alloc(static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(const char*) + sizeof(StatementWhere))));
    auto* places = written == nullptr ? nullptr : reinterpret_cast<StatementWhere*>(written + count);
    // On failure suppressed_ stops the rest of the statement, and a null current makes every later
    // slot() lookup return null.
    if (node == nullptr || slots == nullptr || places == nullptr) {
        out_of_memory("the statement");
        suppressed_ = true;
        pr_->current = nullptr;  // nothing of this statement lands in an earlier one's node
        return;
    }
    // The keyword is blank-padded to the field's size and cut off when longer.
    std::memset(node->keyword, ' ', sizeof node->keyword);
    std::memcpy(node->keyword, keyword_.data(), std::min(keyword_.size(), sizeof node->keyword));
    node->slots = slots;
    std::memset(written, 0, static_cast<size_t>(count) * sizeof(const char*));
    std::memset(places, 0, static_cast<size_t>(count) * sizeof(StatementWhere));
    set_slot_places(node, places);
    set_slot_written(node, written);
    slot_counts_.emplace(node, count);
    // tail_ moves only when the chain was empty, so later nodes still append after the last one
    // rather than after the head.
    if (proc_next_) {
        // The procedure statement's node heads the chain.
        node->next = pr_->first;
        pr_->first = node;
        if (tail_ == nullptr) tail_ = node;
        proc_next_ = false;
        have_proc_ = true;
    } else {
        if (tail_ != nullptr) tail_->next = node;
        else pr_->first = node;
        tail_ = node;
    }
    pr_->current = node;
}

// pr_->slot is set even when the slot cannot be found, so the list items that follow address the
// same slot and are dropped there.
void NodeBuilder::open_list(int s, int kind) {
    OptionSlot* p = slot(s);
    pr_->slot = static_cast<int16_t>(s);
    if (p == nullptr) return;
    // list_opened_ records the statement that opened the list: a second opening in the same
    // statement keeps adding to it, one in a later statement starts it again.
    const auto [opened, first] = list_opened_.try_emplace(p, statement_);
    if (first || opened->second != statement_) {
        // An option given again in a later statement replaces the earlier list.
        list_reset(p);
        opened->second = statement_;
    }
    given_here(s);
    // The kind is read by resolve_variables: kind 1 (also the default) keeps numeric variables
    // only, kind 3 is a BY list.
    list_kind_[p] = kind;
    p->present = 1;
    given_here(s);
}

void NodeBuilder::run(int code, const int16_t* a, int n, const Tok* la) {
    note_.clear();
    // After a syntax error only the range checks go on: they need nothing
    // the broken statement would have built.
    if (suppressed_ && code != action::kRange) {
        // The outputs such a statement names are still made known to the
        // data-set layer (and written by no one), so that the step's end
        // says of each that its previous data set is kept.
        if (code == action::kWantDataSet) {
            want_ds_ = true;
            ds_name_.clear();
            ds_options_.clear();
        } else if (code == action::kDataSet) {
            name_output(a + 1, n - 1);
        }
        return;
    }
    // Missing arguments read as 0.
    const int a0 = n > 0 ? a[0] : 0;
    const int a1 = n > 1 ? a[1] : 0;
    switch (code) {
        case action::kProc:
            begin_proc();
            break;
        case action::kProcNode:
            pr_->current = pr_->first;
            break;
        case action::kNewNode:
            new_node(a0);
            break;
        case action::kEndStatement:
            end_statement();
            break;
        case action::kFlag:
            // Flags are bit numbers 0 to 63; any other argument is ignored.
            if (pr_->current != nullptr && a0 >= 0 && a0 < 64) set_node_flag(pr_->current, a0);
            break;
        case action::kStore:
            // The store waits for the next token: type 1 takes a number, 2 a word's first letter,
            // 5 a text; a third argument of 1 lets an unquoted name stand for the text.
            store_slot_ = a0;
            store_type_ = a1;
            store_name_ok_ = n > 2 && a[2] == 1;
            break;
        case action::kList:
            open_list(a0, a1);
            break;
        case action::kWantVar:
            want_var_ = true;
            break;
        case action::kVariables:
            resolve_variables(a0);
            break;
        case action::kFormat:
            format_slot_ = a0;
            break;
        case action::kWantDataSet:
            want_ds_ = true;
            // The keyword last seen before '=' names the option in data-set messages, since the
            // name itself arrives later.
            ds_option_ = last_option_;
            ds_name_.clear();
            ds_options_.clear();
            break;
        case action::kDataSet:
            open_dataset(a0, a + 1, n - 1);
            break;
        case action::kDefaultData:
            default_data(a0);
            break;
        case action::kTiming:
            timing_step(a0, a1);
            break;
        case action::kRange:
            // The optional second argument is an upper bound; the bounds are checked against the
            // next number token in shift.
            range_ = true;
            range_lo_ = a0;
            range_hi_set_ = n > 1;
            range_hi_ = a1;
            break;
        case action::kAddNumber:
            if (OptionSlot* p = slot(a0); p != nullptr && !list_add_number(p, a1))
                out_of_memory("a list");
            break;
        case action::kEndName:
            end_name_item(a0);
            break;
        case action::kWantName:
            want_name_ = true;
            break;
        case action::kBy:
            by_step(a0);
            break;
        case action::kCode:
            // The action's own argument is the number stored, no token is read.
            store_number(a0, a1);
            break;
        case action::kInterval:
            interval_slot_ = a0;
            break;
        case action::kCallback:
            call_back(a, n, la);
            break;
        default:
            break;  // the lexer state and data-set options are the engine's; other codes are used by no rule
    }
}

// The procedure node is made by the following new-node action, which sees proc_next_ and puts it
// at the head.
void NodeBuilder::begin_proc() {
    if (have_proc_) {
        // A second procedure statement would take the place of the
        // first and lose what it and ID, VAR and BY gave.
        error(msgid::kProcStatementRepeated, {text(keyword_)});
        suppressed_ = true;
        return;
    }
    proc_next_ = true;
}

// Fills the DATA slot from the default-data-set hook only when the statement gave none and the
// hook returns one.
void NodeBuilder::default_data(int s) {
    if (OptionSlot* p = proc_node_slot(s); p != nullptr && p->present == 0) {
        void* data_set = hooks().default_dataset ? hooks().default_dataset() : nullptr;
        if (data_set != nullptr) {
            p->pointer = data_set;
            p->present = 1;
        }
    }
}

// Each timing item starts with kValue, which forgets the previous item's end, step and interval;
// an ALT step interval is refused and clears the end so that expand_timing does nothing.
void NodeBuilder::timing_step(int step, int argument) {
    switch (step) {
        case grammar::timing_step::kValue:
            timing_ = Timing::Value;
            timing_has_end_ = timing_has_step_ = false;
            timing_interval_.clear();
            break;
        case grammar::timing_step::kEnd:
            timing_ = Timing::End;
            break;
        case grammar::timing_step::kStep:
            timing_ = Timing::Step;
            break;
        case grammar::timing_step::kExpand:
            expand_timing();
            break;
        case grammar::timing_step::kStepInterval:
            if (argument == kAlternate) {
                error(msgid::kByAltInRange, {});
                timing_has_end_ = false;
            } else {
                timing_ = Timing::StepInterval;
            }
            break;
        default:
            break;
    }
}

// Ascending and descending hold for the BY variables that follow them; kEnd hands the NOTSORTED
// flag to the input and resets it, while the order is kept until changed.
void NodeBuilder::by_step(int step) {
    if (step == grammar::by_step::kAscending) by_descending_ = false;
    if (step == grammar::by_step::kDescending) by_descending_ = true;
    if (step == grammar::by_step::kNotSorted) by_notsorted_ = true;
    if (step == grammar::by_step::kEnd) {
        // The last BY statement tells the input how its groups run.
        OptionSlot* data = proc_node_slot(proc_slot::kData);
        if (data != nullptr && data->present != 0 && data->pointer != nullptr && hooks().by_notsorted)
            hooks().by_notsorted(data->pointer, by_notsorted_);
        by_notsorted_ = false;
    }
}

// The callback gets the lookahead's class (its terminal when the class is 0) and subtype, and at
// most the first 8 arguments.
void NodeBuilder::call_back(const int16_t* a, int n, const Tok* la) {
    if (pr_->callback == nullptr) return;
    ParseToken tok{};
    if (la != nullptr) {
        tok.type = la->cls != 0 ? la->cls : static_cast<int16_t>(la->terminal);
        tok.subtype = la->subtype;
    }
    ParseAction act{};
    act.code = action::kCallback;
    for (int i = 0; i < n && i < 8; ++i) act.args[i] = a[i];
    const int16_t before = pr_->callback_rc;
    pr_->callback(nullptr, &tok, &act);
    // Only a change from 0 is reported, so a refusal left in callback_rc by an earlier item is not
    // reported again for this one.
    if (before == 0 && pr_->callback_rc != 0) {
        // The callback refused the item and says so only by its return code.
        std::string why;
        if (pr_->callback_rc == host::kRcShortage) why = "there was not enough memory for the list of timing values";
        else if (la != nullptr && la->cls == kNbr)
            why = "a timing value must be an integer (an observation number) or a date, time or datetime "
                  "literal, not a number with a decimal point or an exponent";
        else why = "a timing value must be an integer or a date, time or datetime literal";
        const std::vector<MsgValue> values{text(la != nullptr ? la->text : std::string("?")), text(why)};
        if (la != nullptr) error_at(la->line, la->column, msgid::kTimingValueRefused, values);
        else error(msgid::kTimingValueRefused, values);
    }
}

// Ordering: the range check runs first, then a suppressed statement takes only a data-set name,
// then each armed request tries the token in turn, so one token can fill several.
void NodeBuilder::shift(const Tok& t) {
    if (!t.synthetic) {
        at_line_ = t.line;
        at_column_ = t.column;
        // Keywords before '=' name the option for messages.
        if (t.cls == 0 && !t.upper.empty() && std::isalpha(static_cast<unsigned char>(t.upper[0])) != 0)
            last_option_ = t.upper;
    }
    const bool number = is_number(t);
    // With bounds 1 and 10, a token of 12 gives kOutOfRange with 1 and 10 and drops the pending
    // store so the value is never kept.
    if (range_ && number) {
        range_ = false;
        // A value the repair inserted has no value to check.
        const bool low = !t.synthetic && t.value < range_lo_;
        const bool high = !t.synthetic && range_hi_set_ && t.value > range_hi_;
        if (low || high) {
            if (range_hi_set_) error(msgid::kOutOfRange, {text(last_option_), text(number_text_of(t)), integer(range_lo_), integer(range_hi_)});
            else error(msgid::kBelowMinimum, {text(last_option_), text(number_text_of(t)), integer(range_lo_)});
            store_slot_ = -1;
            return;
        }
    }
    if (suppressed_) {
        // Only the name of a data set (an output to be named, see run).
        if (want_ds_ && (t.cls == kNamex || t.cls == kCompound || t.cls == kQs || t.cls == kVliteral || t.cls == kFmt)) {
            want_ds_ = false;
            ds_quoted_ = t.cls == kQs || t.cls == kVliteral;
            ds_name_ = ds_quoted_ ? t.upper : t.text;
        }
        return;
    }
    if (store_slot_ >= 0) {
        // The shift slot is held to 32 bits only outside the procedure statement's node (the
        // chain's head); 3e9 there gives kOutOfRange.
        if (store_type_ == 1 && number && store_slot_ == grammar::def_slot::kShift && pr_->current != pr_->first &&
            !fits_32_bits(t.value)) {
            error(msgid::kOutOfRange, {text(last_option_), text(number_text_of(t)), integer(kInt32Low), integer(kInt32High)});
            store_slot_ = -1;
        } else if (store_type_ == 1 && number) {
            store_number(store_slot_, t.value);
            if (!t.synthetic && !t.text.empty()) keep_written(store_slot_, t.text);
            store_slot_ = -1;
        } else if (store_type_ == 2 && t.cls == 0 && !t.upper.empty() &&
                   std::isalpha(static_cast<unsigned char>(t.upper[0])) != 0) {
            // The letter option stores 0 as its number and the word's first letter in letter.
            store_number(store_slot_, 0.0);
            if (OptionSlot* p = slot(store_slot_)) p->letter = t.upper[0];
            store_slot_ = -1;
        } else if (store_type_ == 5 && (t.cls == kQs || (store_name_ok_ && t.cls == kNamex))) {
            // A quoted text is taken from t.upper, a name from t.text, as for quoted tokens
            // elsewhere in this file.
            store_text(store_slot_, t.cls == kQs ? t.upper : t.text);
            store_slot_ = -1;
        }
    }
    if (format_slot_ >= 0 && t.cls == kFmt) {
        // NAME[w].[d]: the name, the width before the period, the decimals after it.
        const std::string& f = t.upper;
        const auto dot = f.rfind('.');
        std::size_t w = dot;
        while (w > 0 && std::isdigit(static_cast<unsigned char>(f[w - 1])) != 0) --w;
        const std::string name = f.substr(0, w);
        auto* rec = static_cast<SlotFormat*>(parser_alloc(sizeof(SlotFormat)));
        OptionSlot* p = slot(format_slot_);
        // Width and decimals are 16-bit fields of the format record.
        auto part = [](std::string_view digits, int16_t& out) {
            int64_t v = 0;
            for (char c : digits) {
                v = v * 10 + (c - '0');
                // Stops as soon as the value passes 32767, so long digit runs cannot overflow v.
                if (v > 32767) return false;
            }
            out = static_cast<int16_t>(v);
            return true;
        };
        if (rec != nullptr && p != nullptr) {
            const std::string_view fv(f);
            const bool sized = part(fv.substr(w, dot - w), rec->width) && part(fv.substr(dot + 1), rec->decimals);
            // Without a format_id hook the id is 0; a negative id means the hook did not know the
            // name.
            rec->id = hooks().format_id ? hooks().format_id(name) : 0;
            if (!sized) {
                error(msgid::kFormatInvalid, {text(t.text), text("its width and its decimals can be at most 32767")});
            } else if (rec->id < 0) {
                error(msgid::kFormatUnknown, {text(t.text)});
            } else {
                list_reset(p);
                p->items = rec;
                p->present = 1;
            }
        }
        format_slot_ = -1;
    }
    // The interval name is read into a 56-byte descriptor by the parse_interval hook, which may
    // replace the default reason in why.
    if (interval_slot_ >= 0 && (t.cls == kNamex || t.cls == kFmt || t.cls == kVliteral)) {
        OptionSlot* p = slot(interval_slot_);
        interval_slot_ = -1;
        void* desc = parser_alloc(56);
        std::string why = "interval names cannot be read by this kernel";
        const std::string name = t.cls == kVliteral ? t.upper : t.text;
        // When the slot cannot be found nothing is reported and the descriptor is unused.
        if (p != nullptr && desc == nullptr) {
            out_of_memory("an interval");
        } else if (p != nullptr && hooks().parse_interval && hooks().parse_interval(name, desc, why)) {
            list_reset(p);
            p->pointer = desc;
            p->present = 1;
        } else if (p != nullptr) {
            error(msgid::kIntervalNameInvalid, {text(t.text), text(why)});
        }
    }
    // The name's position is kept for the open_dataset messages, which come at a later action.
    if (want_ds_ && (t.cls == kNamex || t.cls == kCompound || t.cls == kQs || t.cls == kVliteral || t.cls == kFmt)) {
        want_ds_ = false;
        ds_quoted_ = t.cls == kQs || t.cls == kVliteral;
        ds_name_ = ds_quoted_ ? t.upper : t.text;
        ds_line_ = t.line;
        ds_column_ = t.column;
    }
    // Each request takes one name; the grammar arms want_var_ or want_name_ again for the next
    // one.
    if (want_var_ && (t.cls == kNamex || t.cls == kVliteral)) {
        want_var_ = false;
        var_names_.push_back({t.cls == kVliteral ? t.upper : t.text, t.line, t.column});
    }
    if (want_name_ && (t.cls == kNamex || t.cls == kVliteral)) {
        want_name_ = false;
        names_.push_back({t.cls == kVliteral ? t.upper : t.text, t.line, t.column});
    }
    // Each timing state takes one token and returns to None.
    if (timing_ != Timing::None) {
        const Timing k = timing_;
        // An integer beyond 32 bits as start or end is refused, and the end is cleared so the
        // range is not expanded.
        if (number && (k == Timing::Value || k == Timing::End) && t.cls == kInt && !fits_32_bits(t.value)) {
            // An observation number beyond 32 bits would wrap where it is counted.
            timing_ = Timing::None;
            timing_has_end_ = false;
            error(msgid::kTimingValueRefused, {text(t.text), text("an observation number must lie between -2147483648 and 2147483647")});
        } else if (number && k == Timing::Value) {
            timing_ = Timing::None;
            timing_first_ = t;
            OptionSlot* p = slot(pr_->slot);
            if (p != nullptr && !list_add_number(p, t.value))
                out_of_memory("a list");
        } else if (number && k == Timing::End) {
            timing_ = Timing::None;
            timing_end_ = t;
            timing_has_end_ = true;
        } else if (number && k == Timing::Step) {
            timing_ = Timing::None;
            timing_step_ = t.value;
            timing_has_step_ = true;
        } else if (k == Timing::StepInterval && (t.cls == kNamex || t.cls == kVliteral || t.cls == kFmt)) {
            timing_ = Timing::None;
            timing_interval_ = t.cls == kVliteral ? t.upper : t.text;
        }
    }
}

// Only runs once an end was taken; clearing the flag first keeps one end from being expanded
// twice.
void NodeBuilder::expand_timing() {
    if (!timing_has_end_) return;
    timing_has_end_ = false;
    const Tok& v = timing_first_;
    const Tok& e = timing_end_;
    // A number counts as an integer and a time as a datetime, and the second test still requires
    // both ends or neither to be times: 1 TO 5.0 passes, a time to a datetime does not.
    auto family = [](int c) -> int { return c == kNbr ? kInt : c == kTime ? kDatetime : c; };
    const std::string range_from = number_text_of(v), range_to = number_text_of(e);
    auto fail = [&](MsgId message, std::vector<MsgValue> values) { error_at(v.line, v.column, message, std::move(values)); };
    if (family(v.cls) != family(e.cls) || (v.cls == kTime) != (e.cls == kTime)) {
        fail(msgid::kRangeNotExpanded, {text(range_from), text(range_to), text("both ends must be values of one kind")});
        return;
    }
    if (e.value < v.value) {
        fail(msgid::kRangeNotExpanded, {text(range_from), text(range_to), text("the end comes before the start")});
        return;
    }
    const int64_t limit = range_limit();
    // The values a step's memory can hold (each costs kRangeValueBytes while
    // it is stored); a range beyond them is a memory shortage of the step,
    // said before any of it is built.
    // A step is given at most host::kMemsizeMost bytes, whatever MEMSIZE says.
    const int64_t affordable =
        std::max<int64_t>(std::min(session().memory().available(), host::kMemsizeMost) / kRangeValueBytes, 1);
    const auto values_text = [&](int64_t count) {
        return "the " + std::to_string(count) + " values of the range from " + range_from + " to " + range_to;
    };
    const auto short_of_memory = [&](int64_t count) {
        short_of_memory_ = true;
        session().log().issue_values(msgid::kOutOfMemory, {integer(count * kRangeValueBytes)});
        fail(msgid::kParserOutOfMemory, {text(values_text(count))});
    };
    // More values than MEMSIZE holds: one error that says so at the range,
    // and whether a larger MEMSIZE would hold them.
    const auto beyond_memsize = [&](int64_t count) {
        short_of_memory_ = true;
        const std::optional<std::string> memsize = session().options().get(host::kMemsizeOption);
        const int64_t bytes = count * kRangeValueBytes;
        const MsgValue shown = text(host::memsize_text(memsize ? memsize->c_str() : nullptr));
        // Beyond kMemsizeMost no MEMSIZE could hold the range, so that message gives the ceiling
        // instead.
        if (bytes > host::kMemsizeMost)
            fail(msgid::kMemsizeBeyondAnyAt, {shown, text(values_text(count)), integer(bytes), integer(host::kMemsizeMost)});
        else
            fail(msgid::kMemsizeReachedAt, {shown, text(values_text(count)), integer(bytes)});
    };
    std::vector<double> values;
    try {
        if (!timing_interval_.empty()) {
            // The hook is told 'd' for dates, 's' for times and datetimes and 'o' for other
            // values, and is asked for at most the smaller of the two limits.
            const char kind = v.cls == kDate ? 'd' : (v.cls == kDatetime || v.cls == kTime) ? 's' : 'o';
            std::string why = "stepping by intervals is not available in this kernel";
            const int64_t most = std::min(limit, affordable);
            if (!hooks().interval_range || !hooks().interval_range(timing_interval_, kind, v.value, e.value, most, values, why)) {
                fail(msgid::kRangeNotExpanded, {text(range_from), text(range_to), text(why)});
                return;
            }
            // The +1 counts the start value already in the list.
            if (static_cast<int64_t>(values.size()) + 1 > limit) {
                fail(msgid::kRangeTooLong, {text(range_from), text(range_to), integer(limit)});
                return;
            }
            if (static_cast<int64_t>(values.size()) + 1 > affordable) {
                beyond_memsize(static_cast<int64_t>(values.size()) + 1);
                return;
            }
        } else {
            // Without BY a range steps by one unit: 1, one day, one second.
            const double step = timing_has_step_ ? timing_step_ : 1.0;
            if (!(step > 0.0)) {
                fail(msgid::kRangeNotExpanded, {text(range_from), text(range_to), text("the BY step must be greater than 0")});
                return;
            }
            if (v.cls == kInt && e.cls == kInt && step != std::floor(step)) {
                fail(msgid::kRangeNotExpanded, {text(range_from), text(range_to),
                                                 text("a range of observation numbers steps by a whole number")});
                return;
            }
            // 1 TO 10 BY 2: span 4.5, count 4, values 3, 5, 7, 9 after the 1; the 1e-9 lets 0 TO 1
            // BY 0.1 (span just under 10) give its 10 further values.
            const double span = (e.value - v.value) / step;
            // The range gives its first value and floor(span) more.
            if (span + 1e-9 >= static_cast<double>(limit)) {
                fail(msgid::kRangeTooLong, {text(range_from), text(range_to), integer(limit)});
                return;
            }
            const auto count = static_cast<int64_t>(std::floor(span + 1e-9));
            if (count + 1 > affordable) {
                beyond_memsize(count + 1);
                return;
            }
            values.reserve(static_cast<std::size_t>(count));
            for (int64_t k = 1; k <= count; ++k) values.push_back(v.value + static_cast<double>(k) * step);
        }
    } catch (const std::bad_alloc&) {
        // The system had less memory than the step may use.
        const int64_t count = static_cast<int64_t>(values.size()) + 1;
        std::vector<double>().swap(values);
        short_of_memory(count);
        return;
    }
    // The same list slot that took the start value in shift.
    OptionSlot* p = slot(pr_->slot);
    if (p == nullptr) return;
    for (double x : values) {
        if (!list_add_number(p, x)) {
            out_of_memory("a list");
            return;
        }
    }
}

void NodeBuilder::end_name_item(int kind) {
    OptionSlot* p = slot(pr_->slot);
    std::vector<std::string> add;
    // Kind 2 is a name range from the last two names read: X01-X03 keeps the first name's width
    // because d1 starts with '0', giving X01, X02, X03; X1-X10 gives X1 to X10 unpadded.
    if (kind == 2 && names_.size() >= 2) {
        std::string p1, d1, p2, d2;
        const Named& first = names_[names_.size() - 2];
        const std::string& a = first.text;
        const std::string& b = names_.back().text;
        if (!numbered(a, p1, d1) || !numbered(b, p2, d2) || upper_of(p1) != upper_of(p2) ||
            std::stoll(d1) > std::stoll(d2)) {
            error_at(first.line, first.column, msgid::kNameRangeInvalid, {text(a), text(b)});
            names_.clear();
            return;
        }
        const int64_t from = std::stoll(d1), to = std::stoll(d2);
        if (to - from + 1 > range_limit()) {
            error_at(first.line, first.column, msgid::kNameRangeTooLong, {text(a), text(b), integer(range_limit())});
            names_.clear();
            return;
        }
        const std::size_t width = d1.size() > 1 && d1[0] == '0' ? d1.size() : 0;
        for (int64_t k = from; k <= to; ++k) {
            std::string num = std::to_string(k);
            if (num.size() < width) num.insert(0, width - num.size(), '0');
            add.push_back(p1 + num);
        }
    } else if (!names_.empty()) {
        add.push_back(names_.back().text);
    }
    names_.clear();
    if (p == nullptr) return;
    for (const auto& nm : add) {
        // Names over 255 characters are reported by their first 40 and skipped; the rest of the
        // range is still added.
        if (nm.size() > 255) {
            error(msgid::kNameTooLong, {text(nm.substr(0, 40) + "...")});  // at the name read last
            continue;
        }
        if (!name_list_add(p, nm)) {
            out_of_memory("a list");
            return;
        }
    }
}

// Used only for a suppressed statement: an output is when the first parameter is 2 or the fifth is
// 4. The handle is discarded and the name cleared so the same output is not named twice.
void NodeBuilder::name_output(const int16_t* params, int np) {
    DataSetRequest req;
    req.name = ds_name_;
    req.quoted = ds_quoted_;
    for (int i = 0; i < np && i < 7; ++i) req.params[i] = params[i];
    req.output = req.params[0] == 2 || req.params[4] == 4;
    ds_options_.clear();
    if (!req.output || ds_name_.empty() || !hooks().open_dataset) return;
    std::string why;
    hooks().open_dataset(req, why);
    ds_name_.clear();
}

// Only LABEL on an output is accepted; any other data-set option is reported at its own place and
// then nothing is opened.
void NodeBuilder::open_dataset(int s, const int16_t* params, int np) {
    OptionSlot* p = slot(s);
    const std::string option = ds_option_;
    DataSetRequest req;
    req.name = ds_name_;
    req.quoted = ds_quoted_;
    for (int i = 0; i < np && i < 7; ++i) req.params[i] = params[i];
    req.output = req.params[0] == 2 || req.params[4] == 4;
    bool ok = true;
    for (const auto& o : ds_options_) {
        if (o.name == "LABEL" && req.output) {
            req.has_label = true;
            req.label = o.value;
        } else {
            error_at(o.line, o.column, msgid::kDataSetOptionRefused, {text(o.name)});
            ok = false;
        }
    }
    ds_options_.clear();
    if (!ok || p == nullptr || ds_name_.empty()) return;
    std::string why = "data sets cannot be opened by this kernel";
    void* handle = hooks().open_dataset ? hooks().open_dataset(req, why) : nullptr;
    if (handle == nullptr) {
        // Without a reason the data-set layer has reported it already.
        if (why.empty()) error_at(ds_line_, ds_column_, msgid::kDataSetUnusable, {text(ds_name_), text(option)});
        else error_at(ds_line_, ds_column_, msgid::kDataSetNotOpened, {text(ds_name_), text(why)});
        return;
    }
    given_here(s);
    list_reset(p);
    p->pointer = handle;
    p->present = 1;
    // Remembers the name of each opened handle for the messages of resolve_variables.
    ds_names_.emplace_back(handle, ds_name_);
}

// Forms: 1 one name, 2 a numbered range, 3 a--c, 4 a-NUMERIC-c, 5 a-CHARACTER-c, 6 a prefix with a
// colon, 7 all numeric, 8 all character, 9 all variables. Each call consumes the names gathered
// since the last.
void NodeBuilder::resolve_variables(int form) {
    std::vector<Named> named;
    named.swap(var_names_);
    std::vector<std::string> names;
    for (const Named& n : named) names.push_back(n.text);
    // Errors point at the k-th name of the item (the item's keyword when it
    // has no names).
    auto fail = [&](std::size_t k, MsgId message, std::vector<MsgValue> values) {
        if (k < named.size()) error_at(named[k].line, named[k].column, message, std::move(values));
        else error(message, std::move(values));
    };
    OptionSlot* list = slot(pr_->slot);
    OptionSlot* data = proc_node_slot(proc_slot::kData);
    if (list == nullptr || data == nullptr || data->present == 0 || data->pointer == nullptr) return;
    const auto known = list_kind_.find(list);
    const int kind = known != list_kind_.end() ? known->second : 1;
    const bool numeric_only = kind == 1;
    const std::string stmt = kind == 3 ? "BY" : pr_->slot == proc_slot::kId ? "ID" : "VAR";

    // The data set's variables are read once per data handle and statement and kept with an
    // uppercase index for case-insensitive lookup.
    if (data->pointer != vars_handle_ || statement_ != vars_statement_) {
        vars_handle_ = nullptr;
        vars_.clear();
        vars_upper_.clear();
        vars_index_.clear();
        if (!hooks().variables || !hooks().variables(data->pointer, vars_)) {
            fail(0, msgid::kVariableListNotExpanded, {text(names.empty() ? std::string("_ALL_") : names[0]),
                         text("the variables of the input data set cannot be read")});
            return;
        }
        vars_upper_.reserve(vars_.size());
        for (const auto& v : vars_) vars_upper_.push_back(upper_of(v.name));
        // The first of two variables of one name is the one found.
        for (std::size_t i = 0; i < vars_upper_.size(); ++i) vars_index_.emplace(vars_upper_[i], i);
        vars_handle_ = data->pointer;
        vars_statement_ = statement_;
    }
    const std::vector<VariableInfo>& vars = vars_;
    auto find = [&](const std::string& name) -> const VariableInfo* {
        const auto it = vars_index_.find(upper_of(name));
        return it == vars_index_.end() ? nullptr : &vars[it->second];
    };
    std::vector<const VariableInfo*> picked;
    auto missing = [&](std::size_t k, const std::string& name) {
        std::string data_set = "given by DATA=";
        // The name of the last DATA handle that matches; an unnamed one keeps the generic text.
        for (const auto& [h, nm] : ds_names_)
            if (h == data->pointer) data_set = nm;
        fail(k, msgid::kVariableNotInDataSet, {text(name), text(data_set)});
    };
    // The item as written: a1-a5, a--c, a-NUMERIC-c, a-CHARACTER-c.
    const char* joins[] = {"-", "-", "--", "-NUMERIC-", "-CHARACTER-"};
    const std::string item = names.empty()       ? std::string()
                             : names.size() == 1 ? names[0]
                                                 : names[0] + joins[form >= 2 && form <= 5 ? form - 1 : 0] + names[1];
    switch (form) {
        case 1: {
            if (names.empty()) return;
            const VariableInfo* v = find(names[0]);
            if (v == nullptr) return missing(0, names[0]);
            if (numeric_only && v->character) return fail(0, msgid::kCharacterVariable, {text(v->name), text(stmt)});
            picked.push_back(v);
            break;
        }
        case 2: {
            std::string p1, d1, p2, d2;
            if (names.size() < 2 || !numbered(names[0], p1, d1) || !numbered(names[1], p2, d2) ||
                upper_of(p1) != upper_of(p2) || std::stoll(d1) > std::stoll(d2))
                return fail(0, msgid::kVariableListNotExpanded, {text(item), text("a numbered range is written like X1-X5")});
            // Each name is the first prefix with the number unpadded: X1-X3 looks up X1, X2, X3 in
            // any case.
            for (int64_t k = std::stoll(d1); k <= std::stoll(d2); ++k) {
                const std::string nm = p1 + std::to_string(k);
                const VariableInfo* v = find(nm);
                if (v == nullptr) return missing(0, nm);
                if (numeric_only && v->character) return fail(0, msgid::kCharacterVariable, {text(v->name), text(stmt)});
                picked.push_back(v);
            }
            break;
        }
        case 3:
        case 4:
        case 5: {
            if (names.size() < 2) return;
            const VariableInfo* a = find(names[0]);
            const VariableInfo* b = find(names[1]);
            if (a == nullptr) return missing(0, names[0]);
            if (b == nullptr) return missing(1, names[1]);
            // Indexes into vars_, so a--c follows the data set's order of variables, not
            // alphabetical order.
            auto ia = a - vars.data(), ib = b - vars.data();
            if (ia > ib) return fail(0, msgid::kVariableListNotExpanded, {text(item), text("the first variable comes after the second")});
            for (auto i = ia; i <= ib; ++i) {
                const VariableInfo& v = vars[static_cast<std::size_t>(i)];
                if (form == 4 && v.character) continue;
                if (form == 5 && !v.character) continue;
                picked.push_back(&v);
            }
            break;
        }
        case 6: {
            if (names.empty()) return;
            const std::string pre = upper_of(names[0]);
            for (std::size_t i = 0; i < vars.size(); ++i)
                if (vars_upper_[i].rfind(pre, 0) == 0) picked.push_back(&vars[i]);
            if (picked.empty()) return fail(0, msgid::kVariableListNotExpanded, {text(names[0] + ":"), text("no variable begins with " + names[0])});
            break;
        }
        case 7:
            for (const auto& v : vars)
                if (!v.character) picked.push_back(&v);
            break;
        case 8:
            for (const auto& v : vars)
                if (v.character) picked.push_back(&v);
            break;
        case 9:
            for (const auto& v : vars) picked.push_back(&v);
            break;
        default:
            return;
    }
    // Forms 1 and 2 already refused character variables one by one; the other forms drop them
    // here.
    if (numeric_only && form != 1 && form != 2) {
        // Lists of the ID and VAR statements keep the numeric variables.
        std::erase_if(picked, [](const VariableInfo* v) { return v->character; });
        if (picked.empty())
            return fail(0, msgid::kVariableListNotExpanded, {text(item.empty() ? std::string("(list)") : item), text("it names no numeric variable")});
    }
    for (const VariableInfo* v : picked) {
        // Each item is a 4-byte variable number; in a BY list after DESCENDING it is negated, so
        // variable 3 is stored as -3.
        const int32_t i = list_add(list, 4);
        if (i < 0) return out_of_memory("a list");
        static_cast<int32_t*>(list->items)[i] = kind == 3 && by_descending_ ? -v->number : v->number;
    }
    list->present = 1;
}

}  // namespace qor::kernel::parser
