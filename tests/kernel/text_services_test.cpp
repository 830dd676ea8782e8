// The kernel's text services: the encoding descriptor switch, the kernel's
// own upper-casing and comparisons against the modules' table path, and the
// small conversions of tables 0, 1 and 21.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "host/calls.h"
#include "host/text.h"
#include "kernel/session.h"

namespace qor::kernel {
namespace {

// Each test builds its own Session, with the log stream turned off.
class TextServices : public ::testing::Test {
protected:
    TextServices() { s.log().set_stream(nullptr); }
    Session s;
};

// The descriptor exists only while NLSCOMPARE is yes; setting it to no removes it, and
// encoding_active follows its presence.
TEST_F(TextServices, DescriptorIsAbsentUntilSwitchedOn) {
    ASSERT_NE(s.host()->encoding, nullptr);
    EXPECT_EQ(s.host()->encoding->descriptor, nullptr);
    EXPECT_FALSE(host::encoding_active());
    ASSERT_EQ(s.options().set("NLSCOMPARE", "yes"), "");
    ASSERT_NE(s.host()->encoding->descriptor, nullptr);
    EXPECT_NE(s.host()->encoding->descriptor->active, 0);
    EXPECT_TRUE(host::encoding_active());
    ASSERT_EQ(s.options().set("NLSCOMPARE", "no"), "");
    EXPECT_EQ(s.host()->encoding->descriptor, nullptr);
    EXPECT_FALSE(host::encoding_active());
}

// With the descriptor on, the modules' comparisons and upper-casing go to the
// kernel's services (4,65), (4,66) and (0,331); their results must be the
// ones the table path gives.
TEST_F(TextServices, KernelPathsGiveTheTableResults) {
    // A fixed seed makes the 20000 rounds the same on every run, so a failing pair can be
    // reproduced. Blank is listed twice, so 2 of the 14 symbols drawn are blanks.
    std::mt19937 rng(11);
    const char alphabet[] = {' ', ' ', 'a', 'A', 'z', 'Z', '\t', '!', '\xE9', '\xC9', '\xF7', '\xD7', '\xFF', '_'};
    for (int round = 0; round < 20000; ++round) {
        std::string a(rng() % 20, ' '), b;
        for (auto& ch : a) ch = alphabet[rng() % sizeof alphabet];
        // b starts as a copy of a, is cut or padded with blanks to a length below 20 and gets up
        // to two random characters. Many pairs therefore differ only in trailing blanks, case or
        // one character.
        b = a;
        b.resize(rng() % 20, ' ');
        for (int e = static_cast<int>(rng() % 3); e > 0 && !b.empty(); --e) b[rng() % b.size()] = alphabet[rng() % sizeof alphabet];
        const auto la = static_cast<int32_t>(a.size()), lb = static_cast<int32_t>(b.size());

        // With NLS comparison off the calls take the table path, and their results become the
        // reference for the kernel path.
        s.set_nls_compare(false);
        const int32_t cmp_table = strpadcasecmp(a.data(), la, b.data(), lb, nullptr);
        const int32_t eq_table = strcaseeq(a.data(), la, b.data(), lb);
        std::string up_table = a;
        host::upcase(up_table.data(), la);

        // Switched on, the same calls go to the kernel services, which must return the same
        // comparison value, the same equality and the same upper-cased bytes.
        s.set_nls_compare(true);
        ASSERT_EQ(strpadcasecmp(a.data(), la, b.data(), lb, nullptr), cmp_table) << "'" << a << "' '" << b << "'";
        ASSERT_EQ(strcaseeq(a.data(), la, b.data(), lb), eq_table) << "'" << a << "' '" << b << "'";
        std::string up_kernel = a;
        host::upcase(up_kernel.data(), la);
        ASSERT_EQ(up_kernel, up_table);
    }
    // Length 0 is accepted by every path.
    EXPECT_EQ(host::host_nls_compare_ci("", 0, "", 0, nullptr), 0);
    EXPECT_EQ(host::host_nls_equal_ci("", 0, "", 0), 1);
    // With length 0, upcase must write no byte, so the buffer keeps its x.
    char none[1] = {'x'};
    host::host_nls_upcase(none, 0);
    EXPECT_EQ(none[0], 'x');
}

TEST_F(TextServices, TextToNumber) {
    // The smallest value is written -2147483647 - 1 because 2147483648 alone does not fit in
    // int32_t.
    struct Case {
        const char* text;
        int32_t status;  // 0 reads
        int32_t value;
    } cases[] = {
        {"3", 0, 3},
        {"  -12 ", 0, -12},
        {"+7", 0, 7},
        {"007", 0, 7},
        {"2147483647", 0, 2147483647},
        {"-2147483648", 0, -2147483647 - 1},
        {"2147483648", 1, 0},
        {"99999999999999999999", 1, 0},
        {"", 1, 0},
        {"  ", 1, 0},
        {"-", 1, 0},
        {"1a", 1, 0},
        {"1 2", 1, 0},
        {"1.5", 1, 0},
    };
    for (const auto& c : cases) {
        int32_t value = 0, second = -1;
        const auto n = static_cast<int32_t>(std::char_traits<char>::length(c.text));
        const int32_t status = host::host_text_to_number(c.text, n, 0, &second, &value);
        // Only zero against nonzero status is compared, and the value only when it reads. Blanks
        // around a signed number, leading zeros and the full int32 range read; overflow, empty or
        // blank text, a lone sign, inner blanks, letters and a decimal point are refused.
        EXPECT_EQ(status != 0, c.status != 0) << "'" << c.text << "'";
        if (status == 0) {
            EXPECT_EQ(value, c.value) << "'" << c.text << "'";
        }
    }
    // Only the given length is read (OBS_3 followed by more text).
    int32_t value = 0;
    EXPECT_EQ(host::host_text_to_number("3,4", 1, 0, nullptr, &value), 0);
    EXPECT_EQ(value, 3);
}

TEST_F(TextServices, CompareConvertAndLocale) {
    EXPECT_EQ(host::host_mem_compare("abc", "abc", 3), 0);
    EXPECT_NE(host::host_mem_compare("abc", "abC", 3), 0);  // case counts
    // Length 0 compares nothing and gives equality even for different texts.
    EXPECT_EQ(host::host_mem_compare("abc", "xyz", 0), 0);

    char field[32];
    // Filling with # makes any byte the call did not write visible.
    std::memset(field, '#', sizeof field);
    int32_t size = 32;
    // size is the field's room on entry and the count written on return: 32 of room and 8 bytes of
    // text give 8.
    EXPECT_EQ(host::host_text_to_session("WEEKDATX", 8, field, &size), 0);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(std::string(field, 8), "WEEKDATX");
    size = 4;  // never beyond the field
    EXPECT_EQ(host::host_text_to_session("WEEKDATX", 8, field, &size), 0);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(field[4], 'D');  // from the first call, untouched

    HostLocale locale;
    // The default locale is en, it follows the LOCALE option, and a null locale pointer gives a
    // negative status.
    ASSERT_EQ(host::host_locale_current(nullptr, &locale), 0);
    EXPECT_EQ(std::string(locale.name, static_cast<std::size_t>(locale.length)), "en");
    ASSERT_EQ(s.options().set("LOCALE", "fr_CA"), "");
    ASSERT_EQ(host::host_locale_current(nullptr, &locale), 0);
    EXPECT_EQ(std::string(locale.name, static_cast<std::size_t>(locale.length)), "fr_CA");
    EXPECT_LT(host::host_locale_current(nullptr, nullptr), 0);
}

TEST_F(TextServices, TwoLevelNames) {
    // Blanks around the name are trimmed, a one-level name gives an empty libref and an underscore
    // may start a part. A leading digit, a hyphen, a blank after the dot, an empty part or a third
    // level is refused.
    struct Case {
        const char* text;
        int32_t status;  // 0 parses
        const char* libref;
        const char* member;
    } cases[] = {
        {"lib.Sales", 0, "lib", "Sales"},
        {"  WORK.x_1  ", 0, "WORK", "x_1"},
        {"sales", 0, "", "sales"},
        {"_a._b", 0, "_a", "_b"},
        {"toolonglib.m", 0, "toolonglib", "m"},  // the caller checks the libref's length
        {"l.", 1, "", ""},
        {".m", 1, "", ""},
        {"a.b.c", 1, "", ""},
        {"1lib.m", 1, "", ""},
        {"lib.m-x", 1, "", ""},
        {"lib. m", 1, "", ""},
        {"   ", 1, "", ""},
        {"", 1, "", ""},
    };
    for (const auto& c : cases) {
        HostNamePart first, second;
        std::memset(&first, '#', sizeof first);
        std::memset(&second, '#', sizeof second);
        int32_t word = -1;
        const auto n = static_cast<int32_t>(std::char_traits<char>::length(c.text));
        const int32_t status = host::host_name_parse(4, c.text, n, &word, 2, &first, &second);
        EXPECT_EQ(status != 0, c.status != 0) << "'" << c.text << "'";
        if (status != 0) continue;
        EXPECT_EQ(std::string(first.text, static_cast<std::size_t>(first.length)), c.libref) << c.text;
        EXPECT_EQ(std::string(second.text, static_cast<std::size_t>(second.length)), c.member) << c.text;
    }
    HostNamePart first, second;
    const std::string member(33, 'm');
    // A member of 33 characters is refused and 32 is accepted with its full length; word may be
    // null here.
    EXPECT_NE(host::host_name_parse(4, member.data(), 33, nullptr, 2, &first, &second), 0);
    EXPECT_EQ(host::host_name_parse(4, member.data(), 32, nullptr, 2, &first, &second), 0);
    EXPECT_EQ(second.length, 32);
}

}  // namespace
}  // namespace qor::kernel

namespace qor::kernel {
namespace {

// Data files are UTF-8: upper-casing a name or keyword changes its ASCII
// letters and leaves every byte of a multi-byte character as it was.
TEST(TextEncoding, UpperCasingKeepsUtf8Characters) {
    // Both upcase calls change only ASCII letters: every byte of the multi-byte characters stays
    // as it was.
    Session s;
    s.log().set_stream(nullptr);
    std::string t = "caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5 xmas";
    host::host_nls_upcase(t.data(), static_cast<int64_t>(t.size()));
    EXPECT_EQ(t, "CAF\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5 XMAS");
    std::string u = "\xC3\xA9t\xC3\xA9";
    host::upcase(u.data(), static_cast<int64_t>(u.size()));
    EXPECT_EQ(u, "\xC3\xA9T\xC3\xA9");
}

}  // namespace
}  // namespace qor::kernel
