// Records of the statement parser that the kernel and the modules share:
// the parse results, statement nodes, option slots, name-list blocks and the
// grammar block with its fifteen tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qor {

namespace token {

// Token classes (terminals 1 to 19): the `type` of a ParseToken.
enum Class : int16_t {
    kEndjb = 1,
    kNamex = 2,
    kQs = 3,
    kInt = 4,
    kNbr = 5,
    kCompound = 6,
    kFmt = 7,
    kDate = 8,
    kTime = 9,
    kDatetime = 10,
    kMissing = 11,
    kVliteral = 12,
};

// Subtype of value tokens: date, time and datetime literals carry none
// (however their year was written), so their type words are exactly the
// class times the type-word scale.
enum Subtype : int16_t {
    kSubPlain = 0,
};

}  // namespace token

struct OptionSlot {
    uint8_t present;       // 0: non-zero when the statement gave the option
    uint8_t list_mark[7];  // 1..7: numeric lists carry the bytes 3 and 1 at 0 and 1
    union {
        double number;     // 8: numbers and keyword codes
        char letter;       // 8: first character of a keyword value
        void* pointer;     // 8: IntervalDesc*, data-set handle
        int32_t count;     // 8: texts and lists: length or item count
    };
    void* items;           // 16: text, int32 variable numbers, name blocks, doubles, format record
};
static_assert(sizeof(OptionSlot) == 24);
static_assert(offsetof(OptionSlot, present) == 0);
static_assert(offsetof(OptionSlot, list_mark) == 1);
static_assert(offsetof(OptionSlot, number) == 8);
static_assert(offsetof(OptionSlot, count) == 8);
static_assert(offsetof(OptionSlot, items) == 16);

// Format record of a FORMAT= slot.
struct SlotFormat {
    int16_t width;     // 0
    int16_t decimals;  // 2
    int32_t id;        // 4: format identifier
};
static_assert(offsetof(SlotFormat, width) == 0);
static_assert(offsetof(SlotFormat, decimals) == 2);
static_assert(offsetof(SlotFormat, id) == 4);

struct StatementNode {
    StatementNode* next;   // 0
    char keyword[32];      // 8: upper case, blank-padded
    uint8_t flags[8];      // 40: flag n at byte n / 8, mask 0x80 >> (n % 8)
    uint8_t kernel0[32];
    OptionSlot* slots;     // 80
    uint8_t kernel1[24];
};
static_assert(offsetof(StatementNode, next) == 0);
static_assert(offsetof(StatementNode, keyword) == 8);
static_assert(offsetof(StatementNode, flags) == 40);
static_assert(offsetof(StatementNode, slots) == 80);

// Where a statement begins in its program: the statement's number in its
// step, its line and its column (0 when not known).
struct StatementWhere {
    int32_t statement;
    int32_t line;
    int32_t column;
};

// Where the statement that gave a node's option begins: the kernel keeps
// one place per slot, in an array whose address is the first 8 bytes of
// the node's other private area (none: nothing is known).
inline StatementWhere slot_where(const StatementNode* n, int32_t slot) {
    const StatementWhere* places = nullptr;
    std::memcpy(&places, n->kernel0, sizeof places);
    return places != nullptr && slot >= 0 ? places[slot] : StatementWhere{};
}
inline void set_slot_places(StatementNode* n, StatementWhere* places) { std::memcpy(n->kernel0, &places, sizeof places); }

// A number option as it was written (its slot holds the number read), for
// messages that show what the program says: the kernel keeps one text per
// slot, in an array whose address is the second 8 bytes of the node's other
// private area (none, or a null text: not known).
inline const char* slot_written(const StatementNode* n, int32_t slot) {
    const char* const* texts = nullptr;
    std::memcpy(&texts, n->kernel0 + sizeof(void*), sizeof texts);
    return texts != nullptr && slot >= 0 ? texts[slot] : nullptr;
}
inline void set_slot_written(StatementNode* n, const char** texts) { std::memcpy(n->kernel0 + sizeof(void*), &texts, sizeof texts); }

inline bool node_flag(const StatementNode* n, int bit) {
    return (n->flags[bit / 8] & (0x80 >> (bit % 8))) != 0;
}
inline void set_node_flag(StatementNode* n, int bit) { n->flags[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8)); }

// One block of a name list: strings are a length byte and the characters.
struct NameBlock {
    uint8_t kernel0[8];
    NameBlock* next;      // 8
    uint8_t kernel1[4];
    int32_t last_index;   // 20: 0-based index of its last string over the chain
    uint8_t strings[1];   // 24
};
static_assert(offsetof(NameBlock, next) == 8);
static_assert(offsetof(NameBlock, last_index) == 20);
static_assert(offsetof(NameBlock, strings) == 24);

// The k-th string (0-based over the chain) of a name list: 0, or 1 when k
// is negative or past the last string. The text points into the block.
int32_t strlistget(const NameBlock* first, int32_t k, const char** text, int32_t* length);

using ParseCallback = int32_t (*)(void* ignored, void* token, void* action);

struct ParseResults {
    StatementNode* first;        // 0
    uint8_t kernel0[8];
    StatementNode* current;      // 16: node being built
    int16_t callback_rc;         // 24: 0 or a step return code
    uint8_t kernel1[54];
    int16_t slot;                // 80: option slot being filled
    uint8_t kernel2[62];
    ParseCallback callback;      // 144
    uint8_t kernel3[88];
    int64_t value_b;             // 240
    int64_t value_a;             // 248
    uint8_t info[8];             // 256
    int64_t value_c;             // 264
    OptionSlot* type_list;       // 272
    OptionSlot* group_list;      // 280
    uint8_t kernel4[24];
    uint8_t trace_syn;           // 312
    uint8_t trace_sem;           // 313
    uint8_t kernel5[86];
};
static_assert(sizeof(ParseResults) == 400);
static_assert(offsetof(ParseResults, first) == 0);
static_assert(offsetof(ParseResults, current) == 16);
static_assert(offsetof(ParseResults, callback_rc) == 24);
static_assert(offsetof(ParseResults, slot) == 80);
static_assert(offsetof(ParseResults, callback) == 144);
static_assert(offsetof(ParseResults, value_b) == 240);
static_assert(offsetof(ParseResults, value_a) == 248);
static_assert(offsetof(ParseResults, info) == 256);
static_assert(offsetof(ParseResults, value_c) == 264);
static_assert(offsetof(ParseResults, type_list) == 272);
static_assert(offsetof(ParseResults, group_list) == 280);
static_assert(offsetof(ParseResults, trace_syn) == 312);
static_assert(offsetof(ParseResults, trace_sem) == 313);

// Token record and action record the parser hands the custom-action callback.
struct ParseToken {
    uint8_t kernel0[16];
    int16_t type;      // 16: token class
    int16_t subtype;   // 18
    uint8_t kernel1[44];
};
static_assert(offsetof(ParseToken, type) == 16);
static_assert(offsetof(ParseToken, subtype) == 18);

struct ParseAction {
    int16_t code;      // 0
    int16_t kernel0;
    int16_t args[8];   // 4: sub-action, then slot numbers
};
static_assert(offsetof(ParseAction, code) == 0);
static_assert(offsetof(ParseAction, args) == 4);

// The fifteen tables of a grammar block, in their order in it; the
// generator writes them and the kernel's parser reads them.
enum class GrammarTable : int32_t {
    kRuleSymbols = 0,     // per rule: its length, then its symbols right to left
    kRuleStart,           // per rule: where it starts in kRuleSymbols
    kRuleLhs,             // per rule: its left-hand side; -1 ends the list
    kPredictRows,         // rows of (terminal, rule) pairs, each after its count
    kPredictRowOf,        // per nonterminal: where its row starts in kPredictRows
    kActionCode,          // per action: its code; -1 ends the list
    kActionArgsStart,     // per action: where its arguments start, or -1
    kActionArgs,          // argument lists, each after its count
    kTerminalNames,       // bytes: terminal names, each after its length
    kTerminalNameStart,   // per terminal: where its name starts in kTerminalNames
    kTerminalNumbers,     // per terminal: its number
    kDeletionCost,        // bytes, per terminal: the cost of deleting it
    kInsertionCost,       // bytes, per symbol: the cost of inserting it
    kCheapestStart,       // per nonterminal: where its cheapest string starts
    kCheapest,            // cheapest terminal strings, each after its length
};
inline constexpr int32_t kGrammarTableCount = 15;

// Its index in GrammarBlock::tables.
constexpr int32_t table_index(GrammarTable t) { return static_cast<int32_t>(t); }

// The tables of bytes; the others are of 16-bit words.
constexpr bool is_byte_table(GrammarTable t) {
    return t == GrammarTable::kTerminalNames || t == GrammarTable::kDeletionCost ||
           t == GrammarTable::kInsertionCost;
}

struct GrammarBlock {
    int16_t format;              // 0: 1
    int16_t first_nonterminal;   // 2
    int16_t terminals;           // 4: end marker included
    int16_t action_words;        // 6
    const void* tables[kGrammarTableCount];  // 8: tables 1 to 15 (GrammarTable)
    int16_t impossible_cost;     // 128: 127
    int16_t repair_constant;     // 130: 63
    int16_t insertion_words;     // 132
    uint8_t pad0[2];
    void* routine_a;             // 136: handle of parser routine (40,121)
    void* routine_b;             // 144: handle of parser routine (40,236)
    uint8_t pad1[40];
    int16_t token_classes;       // 192: 19
    uint8_t pad2[54];
    void* parser_object;         // 248
    uint8_t pad3[72];
};
static_assert(sizeof(GrammarBlock) == 328);
static_assert(offsetof(GrammarBlock, format) == 0);
static_assert(offsetof(GrammarBlock, first_nonterminal) == 2);
static_assert(offsetof(GrammarBlock, terminals) == 4);
static_assert(offsetof(GrammarBlock, action_words) == 6);
static_assert(offsetof(GrammarBlock, tables) == 8);
static_assert(offsetof(GrammarBlock, impossible_cost) == 128);
static_assert(offsetof(GrammarBlock, repair_constant) == 130);
static_assert(offsetof(GrammarBlock, insertion_words) == 132);
static_assert(offsetof(GrammarBlock, routine_a) == 136);
static_assert(offsetof(GrammarBlock, routine_b) == 144);
static_assert(offsetof(GrammarBlock, token_classes) == 192);
static_assert(offsetof(GrammarBlock, parser_object) == 248);

}  // namespace qor
