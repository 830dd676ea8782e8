// The EVENTDS option and statement locales.
//
// EVENTDS names data sets of KALMARK definitions that every step knows: a
// list of blank-separated names between delimiters (the kernel hands the
// value out in parentheses), possibly with the words NODEFAULTS or
// DEFAULTS among them. Words are whole tokens compared without regard to
// case, so MYLIB.NODEFAULTSX is a data set name. Every other token is
// LIBREF.MEMBER, or MEMBER alone (a blank libref); the libref is cut to 8
// characters, the member to 32.
//
// A LOCALE= value of a KALMARK statement is compared with the locale the
// KALMARKDSOPT statement set for the repository.
#pragma once

#include <cstdint>

#include "events/store.h"
#include "host/host.h"
#include "host/parse.h"

namespace qor::events {

// Token classes of zevt_eventds_token.
inline constexpr int32_t kTokenName = 0;
inline constexpr int32_t kTokenNoDefaults = 1;
inline constexpr int32_t kTokenDefaults = 2;
inline constexpr int32_t kTokenNone = -1;
inline constexpr int32_t kTokenNoOption = -2;

// Registers every data set EVENTDS names as an input data set of the
// repository, in order; a repository is made with zevt_repo_new_linked when
// none is given (its current pool is used). A name that cannot be opened is
// skipped with a warning naming it. *status (when given) receives the
// option request's result (negative when the option cannot be read). Ends
// the step with host::kRcShortage when memory runs out.
EventRepository* zevt_eventds_add(EventRepository* repository, MemPool* pool, int32_t* status);

// 1 when the option holds the word NODEFAULTS, 0 when it does not or is
// empty, -1 when it cannot be read. With a text (and its length) that text
// is examined instead of the option.
int32_t zevt_eventds_nodefaults(const char* text = nullptr, int32_t length = 0);

// Classifies the token at or after `start` of an option text (the first
// and last characters are delimiters, never part of a token): kTokenName,
// kTokenNoDefaults, kTokenDefaults, or kTokenNone when no token is left;
// the token is [*token_start, *token_end). Without a text the option is
// read (kTokenNoOption when it cannot be).
int32_t zevt_eventds_token(const char* text, int32_t length, int32_t start, int32_t* token_start,
                           int32_t* token_end);

// A locale: a length and a blank-padded text.
struct EventLocale {
    int16_t length;
    char text[kNameMax];
};

// Results of zevt_locale_match.
inline constexpr int32_t kLocaleAbsent = 0;
inline constexpr int32_t kLocaleDot = 1;
inline constexpr int32_t kLocaleOther = 2;
inline constexpr int32_t kLocaleSame = 3;

// Reads a LOCALE= slot (text) into *locale (a value over 32 characters is
// cut, with a warning) and compares it with the repository's KALMARKDSOPT
// locale: kLocaleAbsent, kLocaleDot for '.', kLocaleSame when the
// repository has no locale, has '.', or has the same one, else
// kLocaleOther.
int32_t zevt_locale_match(const OptionSlot* slot, EventLocale* locale, const EventRepository* repository);

}  // namespace qor::events
