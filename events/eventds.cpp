/*
 * Reads the EVENTDS option text from the host kernel and registers the data sets it names as
 * inputs of an event repository. OptionText holds the requested text for one scope and frees it
 * when the scope ends. scan walks the text one blank-separated token at a time, each call starting
 * where the last token ended, and sorts each token into NODEFAULTS, DEFAULTS or a name. open_token
 * splits a name at its first dot, cuts each part to its field with a warning, and asks the kernel
 * to open it. zevt_locale_match separately copies a LOCALE= value and compares it with the
 * repository's locale.
 */
#include "events/eventds.h"

#include <cstring>
#include <string>
#include <string_view>

#include "events/registered.h"
#include "events/services.h"
#include "host/dataset.h"
#include "host/messages.h"
#include "host/text.h"

namespace qor::events {

namespace {

constexpr char kOptionName[] = "EVENTDS";
constexpr int32_t kOptionNameLength = 7;
constexpr int32_t kOptionMax = 256;
constexpr int32_t kLibrefMax = 8;
constexpr int32_t kMemberMax = 32;
constexpr int32_t kLocaleMax = kNameMax;

// The option text, released when it goes out of scope (also when the step
// ends through it).
class OptionText {
public:
    OptionText() { status_ = request(); }
    ~OptionText() { release(); }
    OptionText(const OptionText&) = delete;
    OptionText& operator=(const OptionText&) = delete;

    // The kernel may hand out no text at first: ask once more.
    void request_again() {
        // The earlier text is freed first, because request overwrites text_ and would otherwise
        // lose the pointer.
        release();
        status_ = request();
    }
    int32_t status() const { return status_; }
    const char* text() const { return text_; }
    // A null text reads as length 0, so scan on it finds no token.
    int32_t length() const { return text_ != nullptr ? length_ : 0; }

private:
    int32_t request() {
        return host::host_opt_get_text(kOptionName, kOptionNameLength, 0, 0, kOptionMax, &text_, &length_, 0,
                                       host::context());
    }
    void release() {
        if (text_ != nullptr) host::host_opt_free_text(host::context(), text_);
        text_ = nullptr;
        length_ = 0;
    }

    char* text_ = nullptr;
    int32_t length_ = 0;
    int32_t status_ = 0;
};

// The token at or after start: kTokenNone when none is left.
int32_t scan(const char* text, int32_t length, int32_t start, int32_t* token_start, int32_t* token_end) {
    // Index 0 is the opening delimiter, so the scan never starts before 1. For "(A B)" of length
    // 5, last is 4: start 1 gives [1,2), start 2 gives [3,4), and start 4 gives kTokenNone.
    int32_t i = imax(start, 1);
    const int32_t last = length - 1;  // a delimiter, never part of a token
    while (i < last && text[i] == ' ') ++i;
    if (i >= last) return kTokenNone;
    int32_t j = i;
    while (j < last && text[j] != ' ') ++j;
    *token_start = i;
    *token_end = j;
    const int32_t n = j - i;
    // The token's own length n bounds the comparison, so MYLIB.NODEFAULTSX still counts as a name.
    if (strcaseeq(text + i, n, "NODEFAULTS", 10) != 0) return kTokenNoDefaults;
    if (strcaseeq(text + i, n, "DEFAULTS", 8) != 0) return kTokenDefaults;
    return kTokenName;
}

bool holds_nodefaults(const char* text, int32_t length) {
    int32_t start = 1, b = 0, e = 0;
    // Each pass restarts at the end of the previous token. The loop returns at the first
    // NODEFAULTS and ignores any later DEFAULTS.
    for (int32_t kind; (kind = scan(text, length, start, &b, &e)) != kTokenNone; start = e)
        if (kind == kTokenNoDefaults) return true;
    return false;
}

// A name part longer than its field is cut, with a warning naming the part.
int32_t fit(std::string_view what, std::string_view value, int32_t width) {
    const auto n = static_cast<int32_t>(value.size());
    // For a 40-character member with a width of 32, a warning shows the full value and the cut
    // one, and 32 is returned.
    if (n <= width) return n;
    host::msg_ctx<msgid::kOptionValueCut>(host::context(), Text{what.data(), static_cast<int64_t>(what.size())},
                                          Text{value.data(), n}, Text{value.data(), width});
    return width;
}

// Opens LIBREF.MEMBER (or MEMBER) for input; null when it cannot be
// opened, with the kernel's reason in `reason` (the kernel logs nothing).
void* open_token(std::string_view token, std::string& reason) {
    // Only the first dot splits the name, so "A.B.C" gives libref "A" and member "B.C". A name
    // with no dot gets an empty libref, which is padded to blanks.
    const std::size_t dot = token.find('.');
    const std::string_view libref = dot == std::string_view::npos ? std::string_view{} : token.substr(0, dot);
    const std::string_view member = dot == std::string_view::npos ? token : token.substr(dot + 1);
    HostDsOpenBlock block;
    // The block is zeroed so that every field not set below is zero.
    std::memset(&block, 0, sizeof block);
    strpadcpy(libref.data(), fit("EVENTDS library", libref, kLibrefMax), block.libref, kLibrefMax);
    const int32_t member_length = fit("EVENTDS data set", member, kMemberMax);
    strpadcpy(member.data(), member_length, block.member, kMemberMax);
    // The length excludes trailing blanks of the padded member copy.
    block.member_length = static_cast<int16_t>(strtrimlen(block.member, static_cast<uint64_t>(member_length)));
    block.mode = kDsOpenInput;
    block.minus_one = -1;
    block.one = 1;
    block.quiet = 1;
    void* handle = nullptr;
    const int32_t status = host::host_ds_open(&handle, &block);
    if (status == 0) return handle;
    // The reason is read up to its first NUL or the end of the buffer, whichever comes first.
    reason.assign(block.reason, strnlen(block.reason, sizeof block.reason));
    return nullptr;
}

}  // namespace

EventRepository* zevt_eventds_add(EventRepository* repository, MemPool* pool, int32_t* status) {
    if (status != nullptr) *status = 0;
    // With no repository, a new linked one is made and its pool replaces the one passed in.
    if (repository == nullptr) {
        repository = zevt_repo_new_linked(pool);
        pool = repository->pool;
    } else {
        zevt_pool_get(&pool, repository);
    }
    OptionText option;
    if (status != nullptr) *status = option.status();
    if (option.status() < 0) return repository;
    // A successful request can still return no text, so the option is asked for once more. The
    // second status replaces the first.
    if (option.length() == 0) {
        option.request_again();
        if (status != nullptr) *status = option.status();
        if (option.status() < 0) return repository;
    }
    const char* text = option.text();
    const int32_t length = option.length();
    int32_t start = 1, b = 0, e = 0;
    for (int32_t kind; (kind = scan(text, length, start, &b, &e)) != kTokenNone; start = e) {
        // DEFAULTS and NODEFAULTS tokens are skipped here; only names are opened.
        if (kind != kTokenName) continue;
        const std::string_view token(text + b, static_cast<std::size_t>(e - b));
        std::string reason;
        void* handle = open_token(token, reason);
        if (handle == nullptr) {
            host::msg_ctx<msgid::kEventdsNotOpened>(host::context(), Text{token.data(), e - b},
                                                    Text{reason.data(), static_cast<int64_t>(reason.size())});
            // A name that fails to open is reported with the kernel's reason, and the remaining
            // names are still tried.
            continue;
        }
        zevt_input_add2(repository, handle, kListInput, pool);
    }
    return repository;
}

int32_t zevt_eventds_nodefaults(const char* text, int32_t length) {
    // With a text given, a length of zero or less gives 0 without any scan.
    if (text != nullptr) return length > 0 && holds_nodefaults(text, length) ? 1 : 0;
    OptionText option;
    if (option.status() < 0) return -1;
    return holds_nodefaults(option.text(), option.length()) ? 1 : 0;
}

int32_t zevt_eventds_token(const char* text, int32_t length, int32_t start, int32_t* token_start,
                           int32_t* token_end) {
    int32_t b = 0, e = 0;
    int32_t kind = kTokenNone;
    if (text != nullptr) {
        kind = scan(text, length, start, &b, &e);
    } else {
        OptionText option;
        if (option.status() < 0) return kTokenNoOption;
        kind = scan(option.text(), option.length(), start, &b, &e);
    }
    // The output positions are written only when a token was found; otherwise they keep their
    // earlier values.
    if (kind != kTokenNone) {
        if (token_start != nullptr) *token_start = b;
        if (token_end != nullptr) *token_end = e;
    }
    return kind;
}

int32_t zevt_locale_match(const OptionSlot* slot, EventLocale* locale, const EventRepository* repository) {
    if (slot == nullptr || slot->present == 0) return kLocaleAbsent;
    EventLocale own{};
    // When no locale is passed in, a local copy is used so the comparison still works.
    EventLocale* out = locale != nullptr ? locale : &own;
    const auto* value = static_cast<const char*>(slot->items);
    // A negative count, or a null value, counts as length 0.
    int32_t n = value != nullptr ? imax(0, slot->count) : 0;
    strpadcpy(value, imin(n, kLocaleMax), out->text, kLocaleMax);
    // Only kLocaleMax characters were copied above, so n is cut to match the stored text.
    if (n > kLocaleMax) {
        host::msg_ctx<msgid::kOptionValueCut>(host::context(), Text{"locale", 6}, Text{value, n},
                                              Text{value, kLocaleMax});
        n = kLocaleMax;
    }
    out->length = static_cast<int16_t>(n);
    if (n == 1 && out->text[0] == '.') return kLocaleDot;
    // A repository that has no locale matches any value.
    if (repository == nullptr || repository->dsopt_locale_given == 0 || repository->dsopt_locale_length <= 0)
        return kLocaleSame;
    const int32_t rn = repository->dsopt_locale_length;
    if (rn == 1 && repository->dsopt_locale[0] == '.') return kLocaleSame;
    // The locale matches only when both the length and the bytes are equal, so letter case counts.
    if (rn == n && std::memcmp(repository->dsopt_locale, out->text, static_cast<std::size_t>(n)) == 0)
        return kLocaleSame;
    return kLocaleOther;
}

}  // namespace qor::events
