// Fixed-width text helpers.
#include "host/text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernel/session.h"

namespace qor {
namespace {

// Tests the fixed-width text helpers: blank-padded comparisons with and without case folding,
// exact-length case equality, padded copies, copy-out with an optional NUL, decimal formatting,
// searches, trimming, justification and min/max. Padded comparisons return the 1-based position of
// the first differing byte, negative when the left text is smaller, treating the shorter text as
// extended with blanks. The fixture holds a kernel session because case-insensitive comparisons
// are handed to services it provides once NLS comparison is on.
class TextTest : public ::testing::Test {
protected:
    kernel::Session session;
};

// A plain byte-by-byte model of the padded comparison, for cross-checks.
int64_t model_padcmp(const std::string& a, const std::string& b) {
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t x = i < a.size() ? static_cast<uint8_t>(a[i]) : ' ';
        const uint8_t y = i < b.size() ? static_cast<uint8_t>(b[i]) : ' ';
        if (x != y) return x < y ? -static_cast<int64_t>(i + 1) : static_cast<int64_t>(i + 1);
    }
    return 0;
}

int32_t padcase(const std::string& a, const std::string& b) {
    return strpadcasecmp(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()), nullptr);
}

TEST_F(TextTest, PaddedComparisons) {
    struct Case {
        std::string a, b;
        int64_t cmp;       // strpadcmp
        int32_t casecmp;   // strpadcasecmp
    };
    // "abc" against "ABC" shows the split: strpadcmp finds 'a' (0x61) above 'A' (0x41) at position
    // 1 and returns 1, while the folding comparison calls them equal. In the last case byte 3
    // differs (0xA9 above 0x89) in both, since only ASCII letters fold.
    const std::vector<Case> cases = {
        {"ABC", "ABC  ", 0, 0},
        {"ABC", "ABD", -3, -3},
        {"AB", "AB!", -3, -3},          // 0x21 lies above the blank
        {"AB", std::string("AB\t"), 3, 3},  // the tab lies below it
        {"AB!", "AB", 3, 3},
        {std::string("AB\t"), "AB", -3, -3},
        {"abc", "ABC", 1, 0},
        {"", "", 0, 0},
        {"", "   ", 0, 0},
        {"", "A", -1, -1},
        {"0123456789abcdefXYZ", "0123456789abcdefXYW", 19, 19},
        {"0123456789abcdef", "0123456789abcdef        x", -25, -25},
        {"name                            ", "NAME", 1, 0},
        {std::string("A\xC3\xA9"), std::string("A\xC3\x89"), 3, 3},  // UTF-8 bytes never fold
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("a='" + c.a + "' b='" + c.b + "'");
        EXPECT_EQ(strpadcmp(c.a.data(), static_cast<int64_t>(c.a.size()), c.b.data(), static_cast<int64_t>(c.b.size())), c.cmp);
        EXPECT_EQ(padcase(c.a, c.b), c.casecmp);
    }
}

TEST_F(TextTest, PaddedComparisonNullAndNegativeCountAsEmpty) {
    // A null text counts as empty whatever its length, so it equals three blanks, and against "A"
    // its blank padding lies below 'A' at position 1, giving -1.
    EXPECT_EQ(strpadcmp(nullptr, 5, "   ", 3), 0);
    EXPECT_EQ(strpadcmp(nullptr, 0, "A", 1), -1);
    EXPECT_EQ(strpadcasecmp("A", -4, "", 0, nullptr), 0);
}

// The word-at-a-time scans against the byte model, over texts made of
// blanks, letters and bytes on both sides of the blank.
TEST_F(TextTest, PaddedComparisonMatchesByteModel) {
    std::mt19937 rng(7);
    // Blanks are repeated so equal padding is common; tab and '!' lie on either side of the blank,
    // and 0x80 and 0xFF check that bytes compare unsigned.
    const char alphabet[] = {' ', ' ', ' ', 'a', 'A', 'b', '\t', '!', '\x80', '\xFF'};
    for (int round = 0; round < 20000; ++round) {
        std::string a(rng() % 40, ' '), b;
        for (auto& ch : a) ch = alphabet[rng() % sizeof alphabet];
        // b starts as a copy of a, then is cut or padded and given up to two random edits, so most
        // pairs share a long prefix and differ late or only in trailing blanks.
        b = a;
        b.resize(rng() % 40, ' ');
        const int edits = static_cast<int>(rng() % 3);
        for (int e = 0; e < edits && !b.empty(); ++e) b[rng() % b.size()] = alphabet[rng() % sizeof alphabet];
        const int64_t want = model_padcmp(a, b);
        ASSERT_EQ(strpadcmp(a.data(), static_cast<int64_t>(a.size()), b.data(), static_cast<int64_t>(b.size())), want)
            << "a='" << a << "' b='" << b << "'";
        std::string ua = a, ub = b;
        for (auto& ch : ua) if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
        for (auto& ch : ub) if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
        ASSERT_EQ(padcase(a, b), static_cast<int32_t>(model_padcmp(ua, ub))) << "a='" << a << "' b='" << b << "'";
    }
}

TEST_F(TextTest, CaseEquality) {
    EXPECT_EQ(strcaseeq("abc", 3, "ABC  ", 5), 0);  // lengths differ
    EXPECT_EQ(padcase("abc", "ABC  "), 0);           // although the padded comparison calls them equal
    EXPECT_EQ(strcaseeq("abc", 3, "ABC", 3), 1);
    EXPECT_EQ(strcaseeq("abc", 3, "ABD", 3), 0);
    EXPECT_EQ(strcaseeq("", 0, "", 0), 1);
    EXPECT_EQ(strcaseeq(nullptr, 0, nullptr, 0), 1);
}

// With the encoding descriptor on, the comparisons go to the kernel and its
// results come back unchanged.
TEST_F(TextTest, EncodingDescriptorHandsComparisonsToTheKernel) {
    static int compare_calls, equal_calls;
    static void* seen_reference;
    compare_calls = equal_calls = 0;
    // The stub returns -77 and records the reference it gets, so the test can see that the
    // kernel's result comes back unchanged and the caller's pointer reaches it.
    session.provide<svc::host_nls_compare_ci>(+[](const char*, int32_t, const char*, int32_t, void* ref) -> int32_t {
        ++compare_calls;
        seen_reference = ref;
        return -77;
    });
    session.provide<svc::host_nls_equal_ci>(+[](const char*, int32_t, const char*, int32_t) -> int32_t {
        ++equal_calls;
        return 5;
    });
    // From here both case comparisons go to the stubs; turning it off again must restore local
    // folding with no further service call.
    session.set_nls_compare(true);
    int marker = 0;
    EXPECT_EQ(strpadcasecmp("a", 1, "a", 1, &marker), -77);
    EXPECT_EQ(seen_reference, &marker);
    EXPECT_EQ(strcaseeq("a", 1, "b", 1), 5);
    EXPECT_EQ(strcaseeq("a", 1, "bb", 2), 0);  // the length test comes first
    EXPECT_EQ(compare_calls, 1);
    EXPECT_EQ(equal_calls, 1);
    session.set_nls_compare(false);
    EXPECT_EQ(strpadcasecmp("a", 1, "A", 1, nullptr), 0);
    EXPECT_EQ(compare_calls, 1);
}

TEST_F(TextTest, PadCopy) {
    struct Case {
        std::string source;
        int32_t width;
        std::string field;
    };
    const std::vector<Case> cases = {
        {"", 6, "      "},
        {"ABCDEFGHIJKL", 8, "ABCDEFGH"},
        {"AB", 5, "AB   "},
        {"AB", 0, ""},
    };
    for (const auto& c : cases) {
        // One extra '#' past the width catches any write beyond the field; a longer source is cut
        // to the width and a shorter one filled with blanks.
        std::string field(static_cast<std::size_t>(c.width) + 1, '#');
        strpadcpy(c.source.data(), static_cast<int32_t>(c.source.size()), field.data(), c.width);
        EXPECT_EQ(field, c.field + "#") << c.source;
    }
}

TEST_F(TextTest, PadCopyOverlappingMovesLikeMemmove) {
    char buf[] = "ABCDEFGH";
    // The destination starts two bytes after the source; a forward byte copy would repeat "AB"
    // over and over, so "ABABCDEF" shows the move behaves like memmove.
    strpadcpy(buf, 6, buf + 2, 6);
    EXPECT_STREQ(buf, "ABABCDEF");
    char buf2[] = "ABCDEFGH";
    strpadcpy(buf2 + 2, 6, buf2, 8);
    EXPECT_STREQ(buf2, "CDEFGH  ");
}

TEST_F(TextTest, CopyOut) {
    const std::string src20 = "ABCDEFGHIJKLMNOPQRST";
    struct Case {
        const char* source;
        int32_t length;
        int32_t size;
        int32_t result;
        std::string written;  // bytes 0..|size| (or the NUL)
    };
    // A negative size asks for a NUL-terminated copy into |size| bytes, so at most |size| - 1
    // characters fit (20 into -9 gives 8 and a NUL); a positive size fills exactly size bytes with
    // blank padding and no NUL. The result counts characters copied, not padding, and a null
    // source copies none.
    const std::vector<Case> cases = {
        {src20.data(), 20, -9, 8, std::string("ABCDEFGH") + '\0'},
        {src20.data(), 20, 9, 9, "ABCDEFGHI"},
        {src20.data(), 3, 6, 3, "ABC   "},
        {src20.data(), 3, -9, 3, std::string("ABC") + '\0'},
        {nullptr, 5, 4, 0, "    "},
        {nullptr, 5, -4, 0, std::string(1, '\0')},
        {src20.data(), 0, -1, 0, std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        std::string dst(24, '#');
        EXPECT_EQ(strcpyout(c.source, c.length, dst.data(), c.size), c.result) << c.size;
        EXPECT_EQ(dst.substr(0, c.written.size()), c.written) << c.size;
        EXPECT_EQ(dst[c.written.size()], '#') << "wrote past the end, size " << c.size;
    }
}

TEST_F(TextTest, IntegerToDecimal) {
    struct Case {
        int32_t value;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0, "0"}, {7, "7"}, {-7, "-7"}, {1234567890, "1234567890"},
        {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"},
    };
    for (const auto& c : cases) {
        char buf[16];
        std::memset(buf, '#', sizeof buf);
        // The INT32_MIN case covers the one value whose negation does not fit in int32_t.
        const int32_t n = itodec(c.value, buf);
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), c.text);
        EXPECT_EQ(buf[n], '#');  // no terminator
    }
}

TEST_F(TextTest, SearchingAndMeasuring) {
    EXPECT_EQ(memidx("abcabc", 6, 'c'), 2);
    EXPECT_EQ(memidx("abc", 3, 'z'), -1);
    EXPECT_EQ(memidx("abc", 0, 'a'), -1);
    EXPECT_EQ(memidx(nullptr, 5, 'a'), -1);
    EXPECT_EQ(memidx("a\xE9", 2, 0x1E9), 1);  // only the low 8 bits count

    struct Find {
        const char* buffer;
        int32_t buffer_length;
        const char* text;
        int32_t text_length;
        int32_t want;
    };
    // With a text length of -1, "SYN" is still found at 6, so the length is taken from the
    // NUL-terminated text; an empty or null text is found at 0, and one longer than the buffer
    // gives -1.
    const std::vector<Find> finds = {
        {"", 0, "", 0, 0},
        {nullptr, 0, "x", 0, 0},
        {"", 0, "a", 1, -1},
        {"DEBUG=SYN", 9, "SYN", -1, 6},
        {"abab", 4, "ab", 2, 0},
        {"xxab", 4, "ab", 2, 2},
        {"ab", 2, "abc", 3, -1},
        {"abc", 3, nullptr, -1, 0},
        {"abc", 3, "", -1, 0},
        {"abc", 3, "C", 1, -1},  // no case folding
    };
    for (const auto& f : finds)
        EXPECT_EQ(strfind(f.buffer, f.buffer_length, f.text, f.text_length), f.want)
            << (f.text != nullptr ? f.text : "(null)");

    EXPECT_EQ(memall(' ', "", 0), 1);
    EXPECT_EQ(memall(' ', "          x", 10), 1);
    EXPECT_EQ(memall(' ', "          x", 11), 0);
    EXPECT_EQ(memall(0xFF, "\xFF\xFF", 2), 1);
    EXPECT_EQ(memall(-1, "\xFF\xFF", 2), 0);  // values outside 0..255 never match
    EXPECT_EQ(memall(0x120, "  ", 2), 0);

    EXPECT_EQ(strtrimlen(nullptr, 5), 0u);
    EXPECT_EQ(strtrimlen("abc", 0), 0u);
    EXPECT_EQ(strtrimlen("                   ", 19), 0u);
    EXPECT_EQ(strtrimlen("ab                  ", 20), 2u);
    EXPECT_EQ(strtrimlen("ab\t ", 4), 3u);  // only blanks are trailing
    EXPECT_EQ(strtrimlen("a b c", 5), 5u);
}

TEST_F(TextTest, Justify) {
    struct Case {
        std::string field;
        char letter;
        std::string after;
        int32_t length, offset;
    };
    const std::vector<Case> cases = {
        {"  ab  ", 'C', "  ab  ", 2, 2},
        {"ab     ", 'c', "  ab   ", 2, 2},  // odd spare blank on the right
        {"   ab", 'l', "ab   ", 2, 0},
        {"ab   ", 'R', "   ab", 2, 3},
        {" a b ", 'L', "a b  ", 3, 0},
        {"  ab ", 'x', "  ab ", 2, 2},      // only measures
        {"     ", 'L', "     ", 0, 0},
        {"", 'L', "", 0, 0},
        {"abcdef", 'R', "abcdef", 6, 0},
    };
    for (const auto& c : cases) {
        std::string f = c.field;
        int32_t len = -1, off = -1;
        // C, L and R in either case centre, left- or right-justify; length is the text without
        // surrounding blanks and offset where it begins after the move. Centring 2 letters in 7
        // leaves 5 spare blanks, 2 on the left and the odd one on the right.
        strjustify(f.data(), static_cast<int32_t>(f.size()), c.letter, &len, &off);
        EXPECT_EQ(f, c.after) << "'" << c.field << "' " << c.letter;
        EXPECT_EQ(len, c.length) << "'" << c.field << "' " << c.letter;
        EXPECT_EQ(off, c.offset) << "'" << c.field << "' " << c.letter;
    }
    std::string f = "   name   ";
    EXPECT_EQ(strjustlen(f.data(), static_cast<int32_t>(f.size()), 'l'), 4);
    EXPECT_EQ(f, "name      ");
    strjustify(f.data(), static_cast<int32_t>(f.size()), 'R', nullptr, nullptr);
    EXPECT_EQ(f, "      name");
}

TEST_F(TextTest, RunningMaximum) {
    int32_t rc = 0;
    for (int32_t code : {4, 1016, 108, 0, 4}) rc = imax(rc, code);
    EXPECT_EQ(rc, 1016);
    EXPECT_EQ(imin(-3, 2), -3);
}

}  // namespace
}  // namespace qor
