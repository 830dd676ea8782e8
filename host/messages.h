// Catalog messages and log lines, called with checked value types.
//
// Varargs carry no types, so every value a module passes is converted here
// to exactly what the kernel's formatter reads:
//   integers            -> int64_t                      (signature 'i')
//   doubles             -> double                       ('f')
//   Text{p, n}          -> int64_t length, const char*  ('s')
//   Field8{p}           -> const char* (8 characters)   ('8')
//   CName{p}            -> const char* (NUL-terminated, at most 32 read) ('z')
//   Formatted{id, v}    -> int64_t format id, double    ('F')
// and the list of value kinds is checked at compile time against the
// catalog entry's signature (the directives of its text, host/messages.def).
#pragma once

#include <cstdint>
#include <type_traits>

#include "host/catalog.h"
#include "host/services.h"

namespace qor {

struct Text {
    const char* p;
    int64_t n;
};
struct Field8 {
    const char* p;
};
struct CName {
    const char* p;
};
struct Formatted {
    int64_t format_id;
    double value;
};

namespace msgdetail {

template <typename T>
constexpr char kind_of() {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, Text>) return 's';
    else if constexpr (std::is_same_v<U, Field8>) return '8';
    else if constexpr (std::is_same_v<U, CName>) return 'z';
    else if constexpr (std::is_same_v<U, Formatted>) return 'F';
    else if constexpr (std::is_floating_point_v<U>) return 'f';
    else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>) return 'i';
    else static_assert(sizeof(U) == 0, "unsupported message value type");
}

template <typename... A>
struct Sig {
    static constexpr char value[sizeof...(A) + 1] = {kind_of<A>()..., '\0'};
};

constexpr bool same(const char* a, const char* b) {
    while (*a && *a == *b) { ++a; ++b; }
    return *a == *b;
}

template <typename V>
constexpr auto widen_one(V v) {
    using U = std::remove_cvref_t<V>;
    if constexpr (std::is_floating_point_v<U>) return static_cast<double>(v);
    else if constexpr (std::is_enum_v<U>) return static_cast<int64_t>(v);
    else return static_cast<int64_t>(v);
}

// Flatten the values into a tuple-like argument pack by recursion.
template <typename F>
inline auto call_flat(F&& f) { return f(); }

template <typename F, typename V, typename... Rest>
inline auto call_flat(F&& f, V v, Rest... rest) {
    using U = std::remove_cvref_t<V>;
    if constexpr (std::is_same_v<U, Text>) {
        return call_flat([&](auto... tail) { return f(v.n, v.p, tail...); }, rest...);
    } else if constexpr (std::is_same_v<U, Field8>) {
        return call_flat([&](auto... tail) { return f(v.p, tail...); }, rest...);
    } else if constexpr (std::is_same_v<U, CName>) {
        return call_flat([&](auto... tail) { return f(v.p, tail...); }, rest...);
    } else if constexpr (std::is_same_v<U, Formatted>) {
        return call_flat([&](auto... tail) { return f(v.format_id, v.value, tail...); }, rest...);
    } else {
        auto w = widen_one(v);
        return call_flat([&](auto... tail) { return f(w, tail...); }, rest...);
    }
}

template <int Set, int Number, typename... A>
constexpr void check() {
    static_assert(catalog::find(Set, Number) >= 0, "message not in the catalog");
    static_assert(same(catalog::signature(Set, Number).data, Sig<A...>::value),
                  "message values do not match the catalog entry's signature");
}

}  // namespace msgdetail

namespace host {

// host_msg_issue (39,70)
template <int Set, int Number, typename... A>
inline void msg(A... a) {
    msgdetail::check<Set, Number, A...>();
    auto fn = entry<svc::host_msg_issue>();
    msgdetail::call_flat([&](auto... w) { fn(Set, Number, w...); }, a...);
}

// host_msg_issue_ctx (39,125)
template <int Set, int Number, typename... A>
inline void msg_ctx(void* ctx, A... a) {
    msgdetail::check<Set, Number, A...>();
    auto fn = entry<svc::host_msg_issue_ctx>();
    msgdetail::call_flat([&](auto... w) { fn(ctx, Set, Number, w...); }, a...);
}

// The same message number issued under one of two sets chosen at run time
// (a procedure's own set); both entries must have the same signature.
template <int SetA, int SetB, int Number, typename... A>
inline void msg_ctx_either(bool first, void* ctx, A... a) {
    msgdetail::check<SetA, Number, A...>();
    msgdetail::check<SetB, Number, A...>();
    auto fn = entry<svc::host_msg_issue_ctx>();
    const int32_t set = first ? SetA : SetB;
    msgdetail::call_flat([&](auto... w) { fn(ctx, set, Number, w...); }, a...);
}
template <int SetA, int SetB, int Number, typename... A>
inline void msg_either(bool first, A... a) {
    msgdetail::check<SetA, Number, A...>();
    msgdetail::check<SetB, Number, A...>();
    auto fn = entry<svc::host_msg_issue>();
    const int32_t set = first ? SetA : SetB;
    msgdetail::call_flat([&](auto... w) { fn(set, Number, w...); }, a...);
}

// host_msg_format (39,74): formats the text into buffer (no terminator).
template <int Set, int Number, typename... A>
inline int32_t msg_format(char* buffer, int32_t size, A... a) {
    msgdetail::check<Set, Number, A...>();
    auto fn = entry<svc::host_msg_format>();
    return msgdetail::call_flat([&](auto... w) { return fn(buffer, size, Set, Number, w...); }, a...);
}

// host_msg_format_ctx
template <int Set, int Number, typename... A>
inline int32_t msg_format_ctx(void* ctx, char* buffer, int32_t size, A... a) {
    msgdetail::check<Set, Number, A...>();
    auto fn = entry<svc::host_msg_format_ctx>();
    return msgdetail::call_flat([&](auto... w) { return fn(ctx, buffer, size, Set, Number, w...); },
                                a...);
}

// The same calls with the entry by name: host::msg<msgid::kNoInputDataSet>().
template <MsgId Id, typename... A>
inline void msg(A... a) {
    msg<Id.set, Id.number>(a...);
}
template <MsgId Id, typename... A>
inline void msg_ctx(void* ctx, A... a) {
    msg_ctx<Id.set, Id.number>(ctx, a...);
}
// A procedure's own entry (first) or the shared one; same number, same
// values.
template <MsgId IdA, MsgId IdB, typename... A>
inline void msg_either(bool first, A... a) {
    static_assert(IdA.number == IdB.number, "the two entries must have the same number");
    msg_either<IdA.set, IdB.set, IdA.number>(first, a...);
}
template <MsgId IdA, MsgId IdB, typename... A>
inline void msg_ctx_either(bool first, void* ctx, A... a) {
    static_assert(IdA.number == IdB.number, "the two entries must have the same number");
    msg_ctx_either<IdA.set, IdB.set, IdA.number>(first, ctx, a...);
}
template <MsgId Id, typename... A>
inline int32_t msg_format(char* buffer, int32_t size, A... a) {
    return msg_format<Id.set, Id.number>(buffer, size, a...);
}
template <MsgId Id, typename... A>
inline int32_t msg_format_ctx(void* ctx, char* buffer, int32_t size, A... a) {
    return msg_format_ctx<Id.set, Id.number>(ctx, buffer, size, a...);
}

// ---------------------------------------------------------------------------
// The kernel's printf dialect (host_internal_error, host_log_printf,
// host_snprintf): %d and %i take an int, %ld a 64-bit integer, %f a double,
// %s a NUL-terminated text, %*s a counted text (int length, address), %n a
// new line and %% a percent sign. The format is checked against the values
// at compile time.
template <typename... A>
struct LogFormat {
    const char* text;

    template <std::size_t N>
    consteval LogFormat(const char (&s)[N]) : text(s) {
        constexpr char kinds[] = {lkind<A>()..., '\0'};
        const char* k = kinds;
        for (std::size_t i = 0; i + 1 < N; ++i) {
            if (s[i] != '%') continue;
            ++i;
            if (s[i] == '%' || s[i] == 'n') continue;
            char want;
            if (s[i] == 'd' || s[i] == 'i') want = 'i';
            else if (s[i] == 'l' && (s[i + 1] == 'd' || s[i + 1] == 'i')) { want = 'l'; ++i; }
            else if (s[i] == 'f') want = 'f';
            else if (s[i] == 's') want = 'z';
            else if (s[i] == '*' && s[i + 1] == 's') { want = 's'; ++i; }
            else throw "unknown directive in log format";
            if (*k != want) throw "log format directive does not match its value";
            ++k;
        }
        if (*k != '\0') throw "more values than log format directives";
    }

    template <typename T>
    static consteval char lkind() {
        using U = std::remove_cvref_t<T>;
        if constexpr (std::is_same_v<U, Text>) return 's';
        else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) return 'z';
        else if constexpr (std::is_floating_point_v<U>) return 'f';
        else if constexpr (std::is_same_v<U, int64_t> || std::is_same_v<U, long long>) return 'l';
        else if constexpr (std::is_integral_v<U>) return 'i';
        else return '?';
    }
};

namespace logdetail {
template <typename V>
inline auto pass(V v) {
    using U = std::remove_cvref_t<V>;
    if constexpr (std::is_floating_point_v<U>) return static_cast<double>(v);
    else if constexpr (std::is_same_v<U, int64_t> || std::is_same_v<U, long long>) return static_cast<int64_t>(v);
    else if constexpr (std::is_integral_v<U>) return static_cast<int>(v);
    else return v;
}
template <typename F>
inline auto flat(F&& f) { return f(); }
template <typename F, typename V, typename... Rest>
inline auto flat(F&& f, V v, Rest... rest) {
    if constexpr (std::is_same_v<std::remove_cvref_t<V>, Text>) {
        return flat([&](auto... t) { return f(static_cast<int>(v.n), v.p, t...); }, rest...);
    } else {
        auto w = pass(v);
        return flat([&](auto... t) { return f(w, t...); }, rest...);
    }
}
}  // namespace logdetail

// host_internal_error (206,6)
template <typename... A>
inline void internal_error(LogFormat<std::type_identity_t<A>...> f, A... a) {
    auto fn = entry<svc::host_internal_error>();
    logdetail::flat([&](auto... w) { fn(f.text, w...); }, a...);
}

// host_log_printf
template <typename... A>
inline void log_printf(LogFormat<std::type_identity_t<A>...> f, A... a) {
    auto fn = entry<svc::host_log_printf>();
    logdetail::flat([&](auto... w) { fn(f.text, w...); }, a...);
}

// host_snprintf (39,79)
template <typename... A>
inline int32_t snprintf(char* buffer, int32_t size, LogFormat<std::type_identity_t<A>...> f, A... a) {
    auto fn = entry<svc::host_snprintf>();
    return logdetail::flat([&](auto... w) { return fn(buffer, size, f.text, w...); }, a...);
}

}  // namespace host
}  // namespace qor
