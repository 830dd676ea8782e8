// The names of a writer's temporary files (see temp_names.h).
#include "kernel/dataset/temp_names.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "kernel/dataset/state.h"
#include "kernel/platform.h"

namespace qor::kernel::dataset::temp_names {

namespace {

// Each name part is found by this mark; the text between the leading dot and the mark must be the
// data set's name, and its first four characters (".csv") end the CSV name that parse returns.
constexpr std::string_view kMark = ".csv.tmp.";
// Each random byte gives two digits, so make draws half this many bytes.
constexpr std::size_t kTokenDigits = 16;
// Runs longer than this are refused even though the value itself saturates rather than overflows.
constexpr std::size_t kMaxNumberDigits = 19;
// Tries at a new name when the one made is taken.
constexpr int kCreateTries = 8;

bool name_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }
bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Takes a run of 1 to 19 digits off the front of `s`, its value saturated.
bool take_number(std::string_view& s, int64_t& value) {
    std::size_t n = 0;
    value = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
        const int64_t digit = s[n] - '0';
        // Saturates instead of overflowing: when value*10 + digit would pass INT64_MAX, the value
        // stays at INT64_MAX.
        value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
        ++n;
    }
    // An empty run or one over 19 digits fails with `s` left as it was.
    if (n == 0 || n > kMaxNumberDigits) return false;
    s.remove_prefix(n);
    return true;
}

// 64 bits where the system has no random bytes to give: a mix of the time,
// the process and a counter, which still differs between the draws of one
// process.
uint64_t fallback_word() {
    static std::atomic<uint64_t> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    // The process id goes into the high half and the counter changes on each call, so two draws
    // within one clock tick still differ.
    uint64_t z = static_cast<uint64_t>(now) ^ (static_cast<uint64_t>(platform::process_id()) << 32) ^ ++counter;
    // splitmix64's finaliser.
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

}  // namespace

std::string random_hex(std::size_t bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::vector<unsigned char> drawn(bytes);
    // Without system random bytes, the buffer is filled a word at a time, and the last word is cut
    // short: for 10 bytes, 8 are copied and then 2.
    if (!platform::random_bytes(drawn.data(), drawn.size()))
        for (std::size_t i = 0; i < bytes; i += sizeof(uint64_t)) {
            const uint64_t w = fallback_word();
            std::memcpy(drawn.data() + i, &w, std::min(sizeof w, bytes - i));
        }
    std::string hex;
    for (const unsigned char b : drawn) {
        // High nibble first, so 8 bytes give the 16 digits of a token.
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
    }
    return hex;
}

std::string make(std::string_view csv) {
    // Builds ".NAME.csv.tmp.PID-TOKEN" from `csv` = "NAME.csv".
    std::string name(1, '.');
    name.append(csv);
    name.append(".tmp.");
    name.append(std::to_string(platform::process_id()));
    name.push_back('-');
    name.append(random_hex(kTokenDigits / 2));
    return name;
}

bool parse(std::string_view name, Parsed& p) {
    // `rest` must equal one ending exactly; the fourth is kSidecar followed by kBackup.
    static constexpr std::string_view kEndings[] = {"", kSidecar, kBackup, ".schema.old", kJournal};
    p = Parsed{};
    if (name.size() < 2 || name[0] != '.') return false;
    const auto at = name.find(kMark);
    // Needing at >= 2 leaves at least one name character between the dot and the mark.
    if (at == std::string_view::npos || at < 2) return false;
    for (std::size_t i = 1; i < at; ++i)
        if (!name_char(name[i])) return false;
    std::string_view rest = name.substr(at + kMark.size());
    if (!take_number(rest, p.pid) || rest.empty()) return false;
    // A '-' marks today's form with its 16 lowercase hex digits; otherwise only the older ".N"
    // counter form is accepted.
    if (rest[0] == '-') {
        rest.remove_prefix(1);
        if (rest.size() < kTokenDigits) return false;
        for (std::size_t i = 0; i < kTokenDigits; ++i)
            if (!hex_digit(rest[i])) return false;
        rest.remove_prefix(kTokenDigits);
        p.held = true;
    } else {
        int64_t counter = 0;
        if (rest[0] != '.') return false;
        rest.remove_prefix(1);
        if (!take_number(rest, counter)) return false;
    }
    for (std::string_view e : kEndings) {
        if (rest != e) continue;
        // For ".A.csv.tmp.12-<token>.schema" the mark starts at 2, so csv is "A.csv" and temp is
        // the name without ".schema".
        p.csv = std::string(name.substr(1, at + 4 - 1));
        p.temp = std::string(name.substr(0, name.size() - e.size()));
        p.ending = std::string(e);
        return true;
    }
    return false;
}

bool is_temp_of(std::string_view temp, std::string_view csv) {
    Parsed p;
    // Only the temporary CSV itself matches, never its sidecar, backups or journal.
    return parse(temp, p) && p.ending.empty() && p.csv == csv;
}

std::FILE* create_held(const std::string& csv_path, std::string& path, int64_t& hold, std::string* taken) {
    const std::filesystem::path target = platform::path_of(csv_path);
    const std::filesystem::path dir = target.parent_path();
    const std::string csv = platform::utf8_of(target.filename());
    path.clear();
    hold = -1;
    // A shared lock taken before the name exists and released only once it is held, so a clean-up
    // never sees the file unheld.
    const int64_t lock = lock_library(platform::utf8_of(dir.empty() ? std::filesystem::path(".") : dir), false);
    if (lock < 0) return nullptr;
    std::FILE* f = nullptr;
    std::string made;
    for (int attempt = 0; attempt < kCreateTries && f == nullptr; ++attempt) {
        made = platform::utf8_of(dir / platform::path_of(make(csv)));
        f = platform::create_exclusive(made);
        // Only a taken name (EEXIST) earns another try; any other failure stops at once.
        if (f == nullptr && errno != EEXIST) break;
    }
    if (f != nullptr) {
        hold = platform::hold_made_file(f, made);
        if (hold < 0) {
            const int e = errno;
            // Removed only where the file at its name is still the one made.
            platform::FileIdentity named;
            // The file is removed only if the name still points at the file made, and errno keeps
            // the hold's failure.
            const bool own = platform::file_identity(made, named) && named == platform::descriptor_version(platform::file_descriptor(f)).id;
            std::fclose(f);
            f = nullptr;
            if (own) platform::remove_file(made);
            errno = e;
        }
    }
    // Saved around the unlock so that the caller sees the cause of the failure.
    const int e = errno;
    platform::unlock_library(lock);
    errno = e;
    if (f != nullptr) path = made;
    else if (e == EEXIST && taken != nullptr) *taken = made + " cannot be made: its name is taken by " + platform::what_is_at(made);
    return f;
}

}  // namespace qor::kernel::dataset::temp_names
