// Interval formats: the default display format of an interval, and the
// catalog of format names by category.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "host/services.h"
#include "interval/custom.h"
#include "interval/detail.h"
#include "interval/interval.h"

namespace qor {

namespace {

// Category of each catalog row. zintfmtcat_state and zintfmtcat_kind give a distinct result only
// for kNum, kDate, kTime and kDatetime; kCurr, kChar, kBinary, kSmf and kStat all map to 0 there.
enum Category : uint8_t { kNum, kDate, kTime, kDatetime, kCurr, kChar, kBinary, kSmf, kStat };

// One catalog row. The name views a string literal, so every row stays valid for the whole
// program, and rows compare by std::string_view ordering, which is plain byte order.
struct CatalogName {
    std::string_view name;
    Category category;
};

// Every format and informat name the kernel offers, sorted by byte value.
constexpr CatalogName kCatalog[] = {
    {"$", kChar}, {"$ANYDTIF", kDate}, {"$ASCII", kBinary}, {"$BASE64X", kBinary}, {"$BIDI", kChar},
    {"$BINARY", kBinary}, {"$BYVAL", kBinary}, {"$CB", kBinary}, {"$CHAR", kChar}, {"$CHARZB", kBinary},
    {"$CPTDW", kChar}, {"$CPTWD", kChar}, {"$CSTR", kBinary}, {"$EBCDIC", kBinary}, {"$F", kChar},
    {"$HEX", kBinary}, {"$KANA", kChar}, {"$KANJI", kChar}, {"$KANJIM", kChar}, {"$KANJIX", kChar},
    {"$KTRUNC", kChar}, {"$LOGVS", kChar}, {"$LOGVSR", kChar}, {"$MSGCASE", kChar}, {"$N8601B", kDate},
    {"$N8601BA", kDate}, {"$N8601E", kDate}, {"$N8601EA", kDate}, {"$N8601EH", kDate}, {"$N8601EX", kDate},
    {"$N8601H", kDate}, {"$N8601X", kDate}, {"$OCTAL", kBinary}, {"$PHEX", kBinary}, {"$QORNAME", kChar},
    {"$QUOTE", kChar}, {"$REVERJ", kChar}, {"$REVERS", kChar}, {"$ROMAJI", kChar}, {"$UCS2B", kChar},
    {"$UCS2BE", kChar}, {"$UCS2L", kChar}, {"$UCS2LE", kChar}, {"$UCS2X", kChar}, {"$UCS2XE", kChar},
    {"$UCS4B", kChar}, {"$UCS4BE", kChar}, {"$UCS4L", kChar}, {"$UCS4LE", kChar}, {"$UCS4X", kChar},
    {"$UCS4XE", kChar}, {"$UESC", kChar}, {"$UESCE", kChar}, {"$UNCR", kChar}, {"$UNCRE", kChar},
    {"$UPAREN", kChar}, {"$UPARENE", kChar}, {"$UPARENP", kChar}, {"$UPCASE", kChar}, {"$UTF8X", kChar},
    {"$UTF8XE", kChar}, {"$VARYING", kChar}, {"$VSLOG", kChar}, {"$VSLOGR", kChar}, {"$XMLFXCD", kChar},
    {"$XMLFXHC", kChar}, {"$XMLFXHX", kChar}, {"AFRDFDD", kDate}, {"AFRDFDE", kDate}, {"AFRDFDN", kDate},
    {"AFRDFDT", kDatetime}, {"AFRDFDWN", kDate}, {"AFRDFMN", kDate}, {"AFRDFMY", kDate}, {"AFRDFWDX", kDate},
    {"AFRDFWKX", kDate}, {"ANYDTDTE", kDate}, {"ANYDTDTM", kDatetime}, {"ANYDTTME", kTime}, {"B8601CI", kDate},
    {"B8601DA", kDate}, {"B8601DJ", kDate}, {"B8601DN", kDatetime}, {"B8601DT", kDatetime}, {"B8601DX", kDatetime},
    {"B8601DZ", kDatetime}, {"B8601LX", kTime}, {"B8601LZ", kTime}, {"B8601TM", kTime}, {"B8601TX", kTime},
    {"B8601TZ", kTime}, {"BEST", kNum}, {"BESTD", kNum}, {"BESTDOTX", kNum}, {"BESTX", kNum}, {"BINARY", kNum},
    {"BITS", kBinary}, {"BZ", kBinary}, {"CATDFDD", kDate}, {"CATDFDE", kDate}, {"CATDFDN", kDate},
    {"CATDFDT", kDatetime}, {"CATDFDWN", kDate}, {"CATDFMN", kDate}, {"CATDFMY", kDate}, {"CATDFWDX", kDate},
    {"CATDFWKX", kDate}, {"CB", kBinary}, {"COMMA", kNum}, {"COMMAX", kNum}, {"CRODFDD", kDate}, {"CRODFDE", kDate},
    {"CRODFDN", kDate}, {"CRODFDT", kDatetime}, {"CRODFDWN", kDate}, {"CRODFMN", kDate}, {"CRODFMY", kDate},
    {"CRODFWDX", kDate}, {"CRODFWKX", kDate}, {"CSYDFDD", kDate}, {"CSYDFDE", kDate}, {"CSYDFDN", kDate},
    {"CSYDFDT", kDatetime}, {"CSYDFDWN", kDate}, {"CSYDFMN", kDate}, {"CSYDFMY", kDate}, {"CSYDFWDX", kDate},
    {"CSYDFWKX", kDate}, {"D", kNum}, {"DANDFDD", kDate}, {"DANDFDE", kDate}, {"DANDFDN", kDate},
    {"DANDFDT", kDatetime}, {"DANDFDWN", kDate}, {"DANDFMN", kDate}, {"DANDFMY", kDate}, {"DANDFWDX", kDate},
    {"DANDFWKX", kDate}, {"DATE", kDate}, {"DATEAMPM", kDatetime}, {"DATETIME", kDatetime}, {"DAY", kDate},
    {"DDMMYY", kDate}, {"DDMMYYB", kDate}, {"DDMMYYC", kDate}, {"DDMMYYD", kDate}, {"DDMMYYN", kDate},
    {"DDMMYYP", kDate}, {"DDMMYYS", kDate}, {"DESDFDD", kDate}, {"DESDFDE", kDate}, {"DESDFDN", kDate},
    {"DESDFDT", kDatetime}, {"DESDFDWN", kDate}, {"DESDFMN", kDate}, {"DESDFMY", kDate}, {"DESDFWDX", kDate},
    {"DESDFWKX", kDate}, {"DEUDFDD", kDate}, {"DEUDFDE", kDate}, {"DEUDFDN", kDate}, {"DEUDFDT", kDatetime},
    {"DEUDFDWN", kDate}, {"DEUDFMN", kDate}, {"DEUDFMY", kDate}, {"DEUDFWDX", kDate}, {"DEUDFWKX", kDate},
    {"DOLLAR", kCurr}, {"DOLLARX", kCurr}, {"DOWNAME", kDate}, {"DTDATE", kDatetime}, {"DTMONYY", kDatetime},
    {"DTWKDATX", kDatetime}, {"DTYEAR", kDatetime}, {"DTYYQC", kDatetime}, {"E", kNum}, {"E8601DA", kDate},
    {"E8601DN", kDatetime}, {"E8601DT", kDatetime}, {"E8601DX", kDatetime}, {"E8601DZ", kDatetime},
    {"E8601LX", kTime}, {"E8601LZ", kTime}, {"E8601TM", kTime}, {"E8601TX", kTime}, {"E8601TZ", kTime},
    {"ENGDFDD", kDate}, {"ENGDFDE", kDate}, {"ENGDFDN", kDate}, {"ENGDFDT", kDatetime}, {"ENGDFDWN", kDate},
    {"ENGDFMN", kDate}, {"ENGDFMY", kDate}, {"ENGDFWDX", kDate}, {"ENGDFWKX", kDate}, {"ESPDFDD", kDate},
    {"ESPDFDE", kDate}, {"ESPDFDN", kDate}, {"ESPDFDT", kDatetime}, {"ESPDFDWN", kDate}, {"ESPDFMN", kDate},
    {"ESPDFMY", kDate}, {"ESPDFWDX", kDate}, {"ESPDFWKX", kDate}, {"EURDFDD", kDate}, {"EURDFDE", kDate},
    {"EURDFDN", kDate}, {"EURDFDT", kDatetime}, {"EURDFDWN", kDate}, {"EURDFMN", kDate}, {"EURDFMY", kDate},
    {"EURDFWDX", kDate}, {"EURDFWKX", kDate}, {"EURFRATS", kCurr}, {"EURFRBEF", kCurr}, {"EURFRCHF", kCurr},
    {"EURFRCZK", kCurr}, {"EURFRDEM", kCurr}, {"EURFRDKK", kCurr}, {"EURFRESP", kCurr}, {"EURFRFIM", kCurr},
    {"EURFRFRF", kCurr}, {"EURFRGBP", kCurr}, {"EURFRGRD", kCurr}, {"EURFRHUF", kCurr}, {"EURFRIEP", kCurr},
    {"EURFRITL", kCurr}, {"EURFRLUF", kCurr}, {"EURFRNLG", kCurr}, {"EURFRNOK", kCurr}, {"EURFRPLZ", kCurr},
    {"EURFRPTE", kCurr}, {"EURFRROL", kCurr}, {"EURFRRUR", kCurr}, {"EURFRSEK", kCurr}, {"EURFRSIT", kCurr},
    {"EURFRTRL", kCurr}, {"EURFRYUD", kCurr}, {"EURO", kCurr}, {"EUROX", kCurr}, {"EURTOATS", kCurr},
    {"EURTOBEF", kCurr}, {"EURTOCHF", kCurr}, {"EURTOCZK", kCurr}, {"EURTODEM", kCurr}, {"EURTODKK", kCurr},
    {"EURTOESP", kCurr}, {"EURTOFIM", kCurr}, {"EURTOFRF", kCurr}, {"EURTOGBP", kCurr}, {"EURTOGRD", kCurr},
    {"EURTOHUF", kCurr}, {"EURTOIEP", kCurr}, {"EURTOITL", kCurr}, {"EURTOLUF", kCurr}, {"EURTONLG", kCurr},
    {"EURTONOK", kCurr}, {"EURTOPLZ", kCurr}, {"EURTOPTE", kCurr}, {"EURTOROL", kCurr}, {"EURTORUR", kCurr},
    {"EURTOSEK", kCurr}, {"EURTOSIT", kCurr}, {"EURTOTRL", kCurr}, {"EURTOYUD", kCurr}, {"F", kNum},
    {"FINDFDD", kDate}, {"FINDFDE", kDate}, {"FINDFDN", kDate}, {"FINDFDT", kDatetime}, {"FINDFDWN", kDate},
    {"FINDFMN", kDate}, {"FINDFMY", kDate}, {"FINDFWDX", kDate}, {"FINDFWKX", kDate}, {"FLOAT", kBinary},
    {"FRACT", kNum}, {"FRADFDD", kDate}, {"FRADFDE", kDate}, {"FRADFDN", kDate}, {"FRADFDT", kDatetime},
    {"FRADFDWN", kDate}, {"FRADFMN", kDate}, {"FRADFMY", kDate}, {"FRADFWDX", kDate}, {"FRADFWKX", kDate},
    {"FRSDFDD", kDate}, {"FRSDFDE", kDate}, {"FRSDFDN", kDate}, {"FRSDFDT", kDatetime}, {"FRSDFDWN", kDate},
    {"FRSDFMN", kDate}, {"FRSDFMY", kDate}, {"FRSDFWDX", kDate}, {"FRSDFWKX", kDate}, {"HDATE", kDate},
    {"HEBDATE", kDate}, {"HEX", kNum}, {"HHMM", kTime}, {"HHMMSS", kTime}, {"HOUR", kTime}, {"HUNDFDD", kDate},
    {"HUNDFDE", kDate}, {"HUNDFDN", kDate}, {"HUNDFDT", kDatetime}, {"HUNDFDWN", kDate}, {"HUNDFMN", kDate},
    {"HUNDFMY", kDate}, {"HUNDFWDX", kDate}, {"HUNDFWKX", kDate}, {"IB", kBinary}, {"IBR", kBinary},
    {"IEEE", kBinary}, {"IEEER", kBinary}, {"IS8601DA", kDate}, {"IS8601DN", kDatetime}, {"IS8601DT", kDatetime},
    {"IS8601DZ", kDatetime}, {"IS8601LZ", kTime}, {"IS8601TM", kTime}, {"IS8601TZ", kTime}, {"ITADFDD", kDate},
    {"ITADFDE", kDate}, {"ITADFDN", kDate}, {"ITADFDT", kDatetime}, {"ITADFDWN", kDate}, {"ITADFMN", kDate},
    {"ITADFMY", kDate}, {"ITADFWDX", kDate}, {"ITADFWKX", kDate}, {"JDATEMD", kDate}, {"JDATEMDW", kDate},
    {"JDATEMNW", kDate}, {"JDATEMON", kDate}, {"JDATEQRW", kDate}, {"JDATEQTR", kDate}, {"JDATESEM", kDate},
    {"JDATESMW", kDate}, {"JDATEWK", kDate}, {"JDATEYDW", kDate}, {"JDATEYM", kDate}, {"JDATEYMD", kDate},
    {"JDATEYMW", kDate}, {"JDATEYT", kDatetime}, {"JDATEYTW", kDatetime}, {"JNENGO", kDate}, {"JNENGOT", kDatetime},
    {"JNENGOTW", kDatetime}, {"JNENGOW", kDate}, {"JTIMEH", kTime}, {"JTIMEHM", kTime}, {"JTIMEHMS", kTime},
    {"JTIMEHW", kTime}, {"JTIMEMW", kTime}, {"JTIMESW", kTime}, {"JULDATE", kDate}, {"JULDAY", kDate},
    {"JULIAN", kDate}, {"LOGMATUR", kStat}, {"LOGPROB", kStat}, {"MACDFDD", kDate}, {"MACDFDE", kDate},
    {"MACDFDN", kDate}, {"MACDFDT", kDatetime}, {"MACDFDWN", kDate}, {"MACDFMN", kDate}, {"MACDFMY", kDate},
    {"MACDFWDX", kDate}, {"MACDFWKX", kDate}, {"MATURITY", kStat}, {"MDYAMPM", kDatetime}, {"MINGUO", kDate},
    {"MMDDYY", kDate}, {"MMDDYYB", kDate}, {"MMDDYYC", kDate}, {"MMDDYYD", kDate}, {"MMDDYYN", kDate},
    {"MMDDYYP", kDate}, {"MMDDYYS", kDate}, {"MMSS", kTime}, {"MMYY", kDate}, {"MMYYC", kDate}, {"MMYYD", kDate},
    {"MMYYN", kDate}, {"MMYYP", kDate}, {"MMYYS", kDate}, {"MONNAME", kDate}, {"MONTH", kDate}, {"MONYY", kDate},
    {"MRB", kBinary}, {"MSEC", kSmf}, {"ND8601DA", kDate}, {"ND8601DN", kDatetime}, {"ND8601DT", kDatetime},
    {"ND8601DZ", kDatetime}, {"ND8601TM", kTime}, {"ND8601TZ", kTime}, {"NEGPAREN", kNum}, {"NENGO", kDate},
    {"NLBEST", kNum}, {"NLD", kNum}, {"NLDATE", kDate}, {"NLDATEL", kDate}, {"NLDATEM", kDate}, {"NLDATEMD", kDate},
    {"NLDATEMDL", kDate}, {"NLDATEMDM", kDate}, {"NLDATEMDS", kDate}, {"NLDATEMN", kDate}, {"NLDATES", kDate},
    {"NLDATEW", kDate}, {"NLDATEWN", kDate}, {"NLDATEYM", kDate}, {"NLDATEYML", kDate}, {"NLDATEYMM", kDate},
    {"NLDATEYMS", kDate}, {"NLDATEYQ", kDate}, {"NLDATEYQL", kDate}, {"NLDATEYQM", kDate}, {"NLDATEYQS", kDate},
    {"NLDATEYR", kDate}, {"NLDATEYW", kDate}, {"NLDATM", kDatetime}, {"NLDATMAP", kDatetime},
    {"NLDATMDT", kDatetime}, {"NLDATML", kDatetime}, {"NLDATMM", kDatetime}, {"NLDATMMD", kDatetime},
    {"NLDATMMDL", kDatetime}, {"NLDATMMDM", kDatetime}, {"NLDATMMDS", kDatetime}, {"NLDATMMN", kDatetime},
    {"NLDATMS", kDatetime}, {"NLDATMTM", kDatetime}, {"NLDATMTZ", kDatetime}, {"NLDATMW", kDatetime},
    {"NLDATMWN", kDatetime}, {"NLDATMWZ", kDatetime}, {"NLDATMYM", kDatetime}, {"NLDATMYML", kDatetime},
    {"NLDATMYMM", kDatetime}, {"NLDATMYMS", kDatetime}, {"NLDATMYQ", kDatetime}, {"NLDATMYQL", kDatetime},
    {"NLDATMYQM", kDatetime}, {"NLDATMYQS", kDatetime}, {"NLDATMYR", kDatetime}, {"NLDATMYW", kDatetime},
    {"NLDATMZ", kDatetime}, {"NLDDFDD", kDate}, {"NLDDFDE", kDate}, {"NLDDFDN", kDate}, {"NLDDFDT", kDatetime},
    {"NLDDFDWN", kDate}, {"NLDDFMN", kDate}, {"NLDDFMY", kDate}, {"NLDDFWDX", kDate}, {"NLDDFWKX", kDate},
    {"NLMNIAED", kCurr}, {"NLMNIAUD", kCurr}, {"NLMNIBGN", kCurr}, {"NLMNIBRL", kCurr}, {"NLMNICAD", kCurr},
    {"NLMNICHF", kCurr}, {"NLMNICNY", kCurr}, {"NLMNICZK", kCurr}, {"NLMNIDKK", kCurr}, {"NLMNIEEK", kCurr},
    {"NLMNIEGP", kCurr}, {"NLMNIEUR", kCurr}, {"NLMNIGBP", kCurr}, {"NLMNIHKD", kCurr}, {"NLMNIHRK", kCurr},
    {"NLMNIHUF", kCurr}, {"NLMNIIDR", kCurr}, {"NLMNIILS", kCurr}, {"NLMNIINR", kCurr}, {"NLMNIJPY", kCurr},
    {"NLMNIKRW", kCurr}, {"NLMNILTL", kCurr}, {"NLMNILVL", kCurr}, {"NLMNIMOP", kCurr}, {"NLMNIMXN", kCurr},
    {"NLMNIMYR", kCurr}, {"NLMNINOK", kCurr}, {"NLMNINZD", kCurr}, {"NLMNIPLN", kCurr}, {"NLMNIROL", kCurr},
    {"NLMNIRUB", kCurr}, {"NLMNIRUR", kCurr}, {"NLMNISEK", kCurr}, {"NLMNISGD", kCurr}, {"NLMNISKK", kCurr},
    {"NLMNITHB", kCurr}, {"NLMNITRY", kCurr}, {"NLMNITWD", kCurr}, {"NLMNIUSD", kCurr}, {"NLMNIZAR", kCurr},
    {"NLMNLAED", kCurr}, {"NLMNLAUD", kCurr}, {"NLMNLBGN", kCurr}, {"NLMNLBRL", kCurr}, {"NLMNLCAD", kCurr},
    {"NLMNLCHF", kCurr}, {"NLMNLCNY", kCurr}, {"NLMNLCZK", kCurr}, {"NLMNLDKK", kCurr}, {"NLMNLEEK", kCurr},
    {"NLMNLEGP", kCurr}, {"NLMNLEUR", kCurr}, {"NLMNLGBP", kCurr}, {"NLMNLHKD", kCurr}, {"NLMNLHRK", kCurr},
    {"NLMNLHUF", kCurr}, {"NLMNLIDR", kCurr}, {"NLMNLILS", kCurr}, {"NLMNLINR", kCurr}, {"NLMNLJPY", kCurr},
    {"NLMNLKRW", kCurr}, {"NLMNLLTL", kCurr}, {"NLMNLLVL", kCurr}, {"NLMNLMOP", kCurr}, {"NLMNLMXN", kCurr},
    {"NLMNLMYR", kCurr}, {"NLMNLNOK", kCurr}, {"NLMNLNZD", kCurr}, {"NLMNLPLN", kCurr}, {"NLMNLROL", kCurr},
    {"NLMNLRUB", kCurr}, {"NLMNLRUR", kCurr}, {"NLMNLSEK", kCurr}, {"NLMNLSGD", kCurr}, {"NLMNLSKK", kCurr},
    {"NLMNLTHB", kCurr}, {"NLMNLTRY", kCurr}, {"NLMNLTWD", kCurr}, {"NLMNLUSD", kCurr}, {"NLMNLZAR", kCurr},
    {"NLMNY", kCurr}, {"NLMNYI", kCurr}, {"NLNUM", kNum}, {"NLNUMI", kNum}, {"NLPCT", kNum}, {"NLPCTI", kNum},
    {"NLPCTN", kNum}, {"NLPCTP", kNum}, {"NLPVALUE", kNum}, {"NLSTRMON", kNum}, {"NLSTRQTR", kNum},
    {"NLSTRWK", kNum}, {"NLTIMAP", kTime}, {"NLTIME", kTime}, {"NORDFDD", kDate}, {"NORDFDE", kDate},
    {"NORDFDN", kDate}, {"NORDFDT", kDatetime}, {"NORDFDWN", kDate}, {"NORDFMN", kDate}, {"NORDFMY", kDate},
    {"NORDFWDX", kDate}, {"NORDFWKX", kDate}, {"NUMX", kNum}, {"OCTAL", kNum}, {"ODDSR", kNum}, {"PCPIB", kBinary},
    {"PD", kBinary}, {"PDJULG", kBinary}, {"PDJULI", kBinary}, {"PDTIME", kSmf}, {"PERCENT", kNum},
    {"PERCENTN", kNum}, {"PIB", kBinary}, {"PIBR", kBinary}, {"PK", kBinary}, {"POLDFDD", kDate},
    {"POLDFDE", kDate}, {"POLDFDN", kDate}, {"POLDFDT", kDatetime}, {"POLDFDWN", kDate}, {"POLDFMN", kDate},
    {"POLDFMY", kDate}, {"POLDFWDX", kDate}, {"POLDFWKX", kDate}, {"PTGDFDD", kDate}, {"PTGDFDE", kDate},
    {"PTGDFDN", kDate}, {"PTGDFDT", kDatetime}, {"PTGDFDWN", kDate}, {"PTGDFMN", kDate}, {"PTGDFMY", kDate},
    {"PTGDFWDX", kDate}, {"PTGDFWKX", kDate}, {"PUNCH", kBinary}, {"PVALUE", kNum}, {"QTR", kDate}, {"QTRR", kDate},
    {"RB", kBinary}, {"RMFDUR", kSmf}, {"RMFSTAMP", kSmf}, {"ROMAN", kNum}, {"ROW", kBinary}, {"RSTDOCNY", kNum},
    {"RSTDOCYY", kNum}, {"RSTDODB", kDate}, {"RSTDODN", kCurr}, {"RSTDODS", kDate}, {"RSTDOMN", kDate},
    {"RSTDOMY", kDate}, {"RSTDONYN", kNum}, {"RSTDOPH", kNum}, {"RSTDOPNY", kNum}, {"RSTDOPYN", kNum},
    {"RSTDOPYY", kNum}, {"RSTDOZP", kNum}, {"RUSDFDD", kDate}, {"RUSDFDE", kDate}, {"RUSDFDN", kDate},
    {"RUSDFDT", kDatetime}, {"RUSDFDWN", kDate}, {"RUSDFMN", kDate}, {"RUSDFMY", kDate}, {"RUSDFWDX", kDate},
    {"RUSDFWKX", kDate}, {"S370FF", kBinary}, {"S370FHEX", kBinary}, {"S370FIB", kBinary}, {"S370FIBU", kBinary},
    {"S370FPD", kBinary}, {"S370FPDU", kBinary}, {"S370FPIB", kBinary}, {"S370FRB", kBinary}, {"S370FZD", kBinary},
    {"S370FZDB", kBinary}, {"S370FZDL", kBinary}, {"S370FZDS", kBinary}, {"S370FZDT", kBinary},
    {"S370FZDU", kBinary}, {"SHRSTAMP", kSmf}, {"SIZEK", kNum}, {"SIZEKB", kNum}, {"SIZEKMG", kNum},
    {"SLODFDD", kDate}, {"SLODFDE", kDate}, {"SLODFDN", kDate}, {"SLODFDT", kDatetime}, {"SLODFDWN", kDate},
    {"SLODFMN", kDate}, {"SLODFMY", kDate}, {"SLODFWDX", kDate}, {"SLODFWKX", kDate}, {"SMFSTAMP", kSmf},
    {"SSN", kNum}, {"STIMER", kTime}, {"SVEDFDD", kDate}, {"SVEDFDE", kDate}, {"SVEDFDN", kDate},
    {"SVEDFDT", kDatetime}, {"SVEDFDWN", kDate}, {"SVEDFMN", kDate}, {"SVEDFMY", kDate}, {"SVEDFWDX", kDate},
    {"SVEDFWKX", kDate}, {"TIME", kTime}, {"TIMEAMPM", kTime}, {"TOD", kTime}, {"TODSTAMP", kSmf},
    {"TRAILSGN", kNum}, {"TU", kSmf}, {"TWMDY", kDatetime}, {"UNXEPOCH", kDatetime}, {"VAXRB", kBinary},
    {"VMSZN", kBinary}, {"WEEKDATE", kDate}, {"WEEKDATX", kDate}, {"WEEKDAY", kDate}, {"WEEKU", kDate},
    {"WEEKV", kDate}, {"WEEKW", kDate}, {"WORDDATE", kDate}, {"WORDDATX", kDate}, {"WORDF", kNum}, {"WORDS", kNum},
    {"XYYMMDD", kDate}, {"YEAR", kDate}, {"YEN", kCurr}, {"YMDDTTM", kDatetime}, {"YYMM", kDate}, {"YYMMC", kDate},
    {"YYMMD", kDate}, {"YYMMDD", kDate}, {"YYMMDDB", kDate}, {"YYMMDDC", kDate}, {"YYMMDDD", kDate},
    {"YYMMDDN", kDate}, {"YYMMDDP", kDate}, {"YYMMDDS", kDate}, {"YYMMN", kDate}, {"YYMMP", kDate},
    {"YYMMS", kDate}, {"YYMON", kDate}, {"YYQ", kDate}, {"YYQC", kDate}, {"YYQD", kDate}, {"YYQN", kDate},
    {"YYQP", kDate}, {"YYQR", kDate}, {"YYQRC", kDate}, {"YYQRD", kDate}, {"YYQRN", kDate}, {"YYQRP", kDate},
    {"YYQRS", kDate}, {"YYQS", kDate}, {"YYQZ", kDate}, {"YYWEEKU", kDate}, {"YYWEEKV", kDate}, {"YYWEEKW", kDate},
    {"Z", kNum}, {"ZD", kBinary}, {"ZDB", kBinary}, {"ZDV", kBinary},
};
// The count comes from the array itself, so adding or removing a row changes it without further
// edits here.
constexpr std::size_t kCatalogSize = sizeof kCatalog / sizeof kCatalog[0];
// Pins the row count: a row added or dropped by accident fails the build, and a deliberate change
// must also update this number.
static_assert(kCatalogSize == 720);

// Compile-time check that the names are strictly ascending in byte order. find_format's binary
// search depends on this. For example, '$' (0x24) sorts before every letter, so all "$" names come
// first, and a prefix sorts before its extensions, so "D" precedes "DANDFDD".
constexpr bool sorted_catalog() {
    for (std::size_t i = 1; i < kCatalogSize; ++i) {
        // The test uses !(a < b) rather than a > b, so two equal neighbours fail too; this keeps
        // names unique and makes an exact hit unambiguous.
        if (!(kCatalog[i - 1].name < kCatalog[i].name)) return false;
    }
    return true;
}
// Runs the check during compilation, so an out-of-order or duplicate row stops the build instead
// of making lookups miss silently.
static_assert(sorted_catalog());

// The catalog entry of a name (exact bytes, trailing blanks not significant),
// or null.
const CatalogName* find_format(const char* name, int32_t length) {
    // A null pointer or a length of zero or less finds nothing. Trailing blanks are then trimmed,
    // so "DATE   " with length 7 becomes "DATE" with length 4. Matching is case-sensitive, and
    // every row is upper case.
    if (name == nullptr || length <= 0) return nullptr;
    while (length > 0 && name[length - 1] == ' ') --length;
    // The key views the caller's bytes without copying them, so it is only used inside this call.
    // A name made only of blanks trims to length 0 and finds no row.
    const std::string_view key(name, static_cast<std::size_t>(length));
    const CatalogName* end = kCatalog + kCatalogSize;
    // The comparator takes a row and the key, which lets lower_bound search rows by a bare
    // string_view. The result is the first row whose name is not less than the key.
    const CatalogName* it =
        std::lower_bound(kCatalog, end, key, [](const CatalogName& row, std::string_view k) { return row.name < k; });
    // lower_bound only yields an insertion point, so equality decides whether there is a hit. For
    // example, "DATEX" lands on "DAY" because 'T' < 'Y' at index 2, and since "DAY" != "DATEX" the
    // result is null.
    return it != end && it->name == key ? it : nullptr;
}

// A default display format: the name views a literal, and the two widths are handed back unchanged
// to zintfmt's callers.
struct DefaultFormat {
    std::string_view name;
    int16_t width;
    int16_t short_width;
};

// Copies the name bytes with no terminating NUL and no padding. The longest name here is 8 bytes
// ("DATETIME", "WEEKDATX", "DTWKDATX"). Each output pointer is optional; a null one is skipped and
// the others are still filled.
void put(const DefaultFormat& f, char* name, int16_t* length, int16_t* width, int16_t* short_width) {
    if (name != nullptr) std::memcpy(name, f.name.data(), f.name.size());
    // The cast cannot overflow, because every name passed in is a short literal.
    if (length != nullptr) *length = static_cast<int16_t>(f.name.size());
    if (width != nullptr) *width = f.width;
    if (short_width != nullptr) *short_width = f.short_width;
}

// Chooses the format by kind. State 'd' selects the date-named format, and any other state selects
// the datetime form, which usually has a "DT" prefix; the time-of-day kinds always get DATETIME.
DefaultFormat standard_format(const IntervalDesc& d) {
    // zintfmt has already returned for OBS and NONE, so in practice any state reaching here other
    // than 'd' takes the datetime branch.
    const bool date = d.state == kStateDays;
    // shift is 0-based, so any nonzero shift counts as shifted.
    const bool shifted = d.shift > 0;
    switch (d.kind) {
        case kIntSecond: return {"DATETIME", 16, 16};
        // MINUTE gets width 13 unshifted and 16 when shifted, the same as SECOND.
        case kIntMinute: return shifted ? DefaultFormat{"DATETIME", 16, 16} : DefaultFormat{"DATETIME", 13, 13};
        // HOUR follows the same pattern one step down: width 10 unshifted, 13 when shifted.
        case kIntHour: return shifted ? DefaultFormat{"DATETIME", 13, 13} : DefaultFormat{"DATETIME", 10, 10};
        // DAY, WEEKDAY, TENDAY and SEMIMONTH share the day-level format, width 9 with short width
        // 7, or DTDATE for a datetime state.
        case kIntDay: case kIntWeekday: case kIntTenday: case kIntSemimonth:
            return {date ? "DATE" : "DTDATE", 9, 7};
        // WEEK uses the week-date format, width 17 with short width 15.
        case kIntWeek: return {date ? "WEEKDATX" : "DTWKDATX", 17, 15};
        // MONTH and SEMIYEAR use month-year, width 7 with short width 5, whether or not they are
        // shifted.
        case kIntMonth: case kIntSemiyear: return {date ? "MONYY" : "DTMONYY", 7, 5};
        case kIntQtr:
            // An unshifted QTR shows year and quarter, width 6 with short width 4; a shifted QTR
            // falls back to the month-year format that MONTH uses.
            return shifted ? DefaultFormat{date ? "MONYY" : "DTMONYY", 7, 5} : DefaultFormat{date ? "YYQC" : "DTYYQC", 6, 4};
        case kIntYear:
            // Likewise, YEAR shows the year alone (width 4, short width 2) unless it is shifted,
            // in which case it uses month-year (7, 5).
            return shifted ? DefaultFormat{date ? "MONYY" : "DTMONYY", 7, 5} : DefaultFormat{date ? "YEAR" : "DTYEAR", 4, 2};
        case kIntWeekV:
        case kIntR445Mon: case kIntR454Mon: case kIntR544Mon:
        case kIntR445Qtr: case kIntR454Qtr: case kIntR544Qtr:
        case kIntR445Yr: case kIntR454Yr: case kIntR544Yr:
        case kIntYearV:
            // ISO-week kinds and every retail (R445/R454/R544) month, quarter and year kind share
            // one week-based format, width 9 with short width 7.
            return {date ? "WEEKV" : "DTWEEKV", 9, 7};
        // Kinds not listed above get DATE (9, 7) for day values and DATETIME (16, 16) otherwise.
        default: return date ? DefaultFormat{"DATE", 9, 7} : DefaultFormat{"DATETIME", 16, 16};
    }
}

// A custom interval takes the format of its data set, or that of its name
// without a trailing multiplier and shift.
void custom_format(const IntervalDesc& d, char* name, int16_t* length, int16_t* width, int16_t* short_width) {
    // zintcus_fmt takes an IntervalSpec, so the descriptor is wrapped in a value-initialised spec.
    // That zeroes custom, so the release below runs only when the lookup actually set a table.
    IntervalSpec spec{};
    spec.desc = d;
    // An rc of 0 ends the work below. Any other rc starts the retry with a shortened name.
    int32_t rc = zintcus_fmt(&spec, name, length, width, short_width);
    // The table is released after each lookup. Resetting it to null matters because spec is reused
    // at 249: without the reset, a table from this call could be released twice.
    if (spec.custom != nullptr) {
        zintcus_release(spec.custom);
        spec.custom = nullptr;
    }
    // The work stops on success, or when there is no name to shorten. Either way the outputs keep
    // whatever zintcus_fmt wrote.
    if (rc == 0 || d.name_length <= 0) return;
    // Caps the scan at 21 characters, because name is char[22] with a NUL terminator, so no index
    // runs past the array.
    int32_t keep = d.name_length > 21 ? 21 : d.name_length;
    // Strips trailing dots and characters that the host class table marks kClassDigit. For
    // example, "MYCAL2.3" with length 8 drops '3', '.' and '2', leaving "MYCAL" with keep 5. The
    // uint8_t cast keeps bytes above 127 from indexing with a negative value.
    while (keep > 0 && (d.name[keep - 1] == '.' ||
                        (host::g_host->char_class[static_cast<uint8_t>(d.name[keep - 1])] & kClassDigit) != 0)) {
        --keep;
    }
    // keep == 0 means the name was only digits and dots, so nothing is left to look up. keep ==
    // name_length means nothing was stripped, so a retry would repeat the lookup that just failed.
    if (keep == 0 || keep == d.name_length) return;
    // Only the length is cut; the name bytes stay, so the retried name is the first keep bytes of
    // the original.
    spec.desc.name_length = static_cast<int16_t>(keep);
    // The second result is not checked: the outputs are whatever this call leaves in them.
    zintcus_fmt(&spec, name, length, width, short_width);
    // No reset is needed after this release, because spec goes out of scope right after.
    if (spec.custom != nullptr) zintcus_release(spec.custom);
}

}  // namespace

// The tests run in a fixed order. A null descriptor gives "D" (9, 7). An OBS or NONE state gives
// "F" (6, 4) before the kind is looked at, so even a custom kind in that state gets "F". Kind NONE
// gives "D", CUSTOM goes to custom_format, and every other kind goes to standard_format.
void zintfmt(const IntervalDesc* d, char* name, int16_t* length, int16_t* width, int16_t* short_width) {
    if (d == nullptr) return put({"D", 9, 7}, name, length, width, short_width);
    if (d->state == kStateObs || d->state == kStateNone) return put({"F", 6, 4}, name, length, width, short_width);
    if (d->kind == kIntNone) return put({"D", 9, 7}, name, length, width, short_width);
    if (d->kind == kIntCustom) return custom_format(*d, name, length, width, short_width);
    put(standard_format(*d), name, length, width, short_width);
}

// Returns the IntervalState letter as an int: 'o' for kNum, 'd' for kDate, and 's' for both kTime
// and kDatetime. A name not in the catalog and a catalog name of another category both give 0, so
// the two cases cannot be told apart here.
int32_t zintfmtcat_state(const char* name, int32_t length) {
    const CatalogName* row = find_format(name, length);
    if (row == nullptr) return 0;
    switch (row->category) {
        case kNum: return kStateObs;
        case kDate: return kStateDays;
        case kTime: case kDatetime: return kStateSeconds;
        default: return 0;
    }
}

// Unlike zintfmtcat_state, this returns -1 for a name not in the catalog, so an unknown name is
// distinct from a known format of another category, which gives 0. For example, "DATETIME   " with
// length 11 trims to "DATETIME" and gives 10.
int32_t zintfmtcat_kind(const char* name, int32_t length) {
    const CatalogName* row = find_format(name, length);
    if (row == nullptr) return -1;
    switch (row->category) {
        case kNum: return 4;
        case kDate: return 8;
        case kTime: return 9;
        case kDatetime: return 10;
        default: return 0;
    }
}

}  // namespace qor
