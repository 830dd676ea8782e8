// The texts of set 883, generated from the vocabulary's rows and sorted by
// number here, once, rather than in every unit that includes the tables.
#include "host/vocabulary.h"

namespace qor::vocab {

namespace {

// Copies the NUL-terminated text and, when n > 0, appends '_' and the decimal digits of n. The
// digits are gathered lowest first and then written back in reverse, so ("QTR", 3) gives "QTR_3"
// with length 5.
constexpr Text make_text(int32_t number, const char* a, int32_t n = 0) {
    Text t{};
    t.number = number;
    int32_t i = 0;
    for (; a[i] != '\0'; ++i) t.text[i] = a[i];
    if (n > 0) {
        t.text[i++] = '_';
        char digits[12]{};
        int32_t k = 0;
        for (int32_t v = n; v > 0; v /= 10) digits[k++] = static_cast<char>('0' + v % 10);
        while (k > 0) t.text[i++] = digits[--k];
    }
    t.text[i] = '\0';
    t.length = static_cast<int16_t>(i);
    return t;
}

// Fills each holiday's name and label, then each dummy row's base name followed by its count
// dummies. That takes exactly text_count() slots, after which the array is sorted by number.
constexpr std::array<Text, detail::text_count()> generate() {
    std::array<Text, detail::text_count()> out{};
    std::size_t k = 0;
    for (int32_t i = 0; i < kHolidayCount; ++i) {
        out[k++] = make_text(kFirstHolidayCode + i, kHolidays[i].name);
        out[k++] = make_text(kHolidayLabelOffset + kFirstHolidayCode + i, kHolidays[i].label);
    }
    for (const DummyRow& r : kDummyRows) {
        out[k++] = make_text(r.base, r.stem);
        for (int32_t n = 1; n <= r.count; ++n)
            out[k++] = r.words != 0 ? make_text(r.base + n, kWordLists[r.words - 1][n - 1]) : make_text(r.base + n, r.stem, n);
    }
    // Insertion sort by number: a few hundred entries, once, at compile time.
    for (std::size_t i = 1; i < out.size(); ++i)
        for (std::size_t j = i; j > 0 && out[j - 1].number > out[j].number; --j) {
            const Text t = out[j];
            out[j] = out[j - 1];
            out[j - 1] = t;
        }
    return out;
}

// Evaluated at compile time, so the uniqueness check below can inspect the sorted result.
constexpr auto kGenerated = generate();

constexpr bool numbers_unique() {
    for (std::size_t i = 1; i < kGenerated.size(); ++i)
        if (kGenerated[i - 1].number == kGenerated[i].number) return false;
    return true;
}
// find's binary search needs strictly ascending numbers; with a duplicate, only the first copy
// could be found.
static_assert(numbers_unique(), "two vocabulary texts share a message number");

}  // namespace

constinit const std::array<Text, detail::text_count()> kTexts = kGenerated;

// Lower-bound search: lo ends at the first entry whose number is at least the one asked for. The
// result is null when that entry is past the end or differs, so find(401) returns "QTR_1".
const Text* find(int32_t number) {
    std::size_t lo = 0, hi = kTexts.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (kTexts[mid].number < number) lo = mid + 1;
        else hi = mid;
    }
    return lo < kTexts.size() && kTexts[lo].number == number ? &kTexts[lo] : nullptr;
}

}  // namespace qor::vocab
