// Golden dumps of the statement nodes both grammars build: every statement,
// the option values the handlers read, and keywords used as names.
#include "tests/kernel/parser_fixture.h"

namespace qor::kernel::test {
namespace {

struct Case {
    const char* name;
    const char* text;
    const char* dump;
};

void run_cases(const grammar::GrammarTables& tables, const Case* cases, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        ParserFixture f(tables);
        EXPECT_EQ(f.parse(c.text), 0) << c.name;
        EXPECT_EQ(f.pr().callback_rc, 0) << c.name;
        EXPECT_EQ(f.dump(), c.dump) << c.name;
        for (const auto& m : f.parser_messages()) ADD_FAILURE() << c.name << ": " << m;
    }
}

const Case kKalmarks[] = {
    {"procedure statement",
     "KALMARKS DATA=work.in SEASONALITY=12 LEAD=3 BACK=2 MAXERROR=0 STARTSUM=4 NOOUTALL SORTNAMES NODEFAULTS "
     "PRINTDETAILS;",
     "KALMARKS f1 f2 f5 f18 | 1=ds(work.in) | 6=12 | 7=3 | 8=4 | 24=2 | 25=0\n"},
    {"print, plot and debug flags", "KALMARKS PRINT=(ALL SUMMARY PERFORMANCE INTERNAL) PLOT=(ALL) DEBUGX;",
     "KALMARKS f10 f14 f17 f19 f20 f21 f29 f30\n"},
    {"debug levels", "KALMARKS DEBUGD PRINT=SUMMARY PLOT=ALL;", "KALMARKS f14 f19 f20 f30\n"},
    {"no DATA= and no default data set leaves slot 1 absent", "KALMARKS;", "KALMARKS\n"},
    {"ID with every option",
     "KALMARKS DATA=a; ID date INTERVAL=MONTH ALIGN=E SETMISSING=MISSING ZEROMISS=LEFT START='01JAN2020'D "
     "END='31DEC2020'D FORMAT=DATE9.;",
     "KALMARKS | 1=ds(a) | 3=[1] | 4=int(MONTH) | 5=E | 10=0 | 18=21915 | 21=22280 | 26=1 | 46=fmt(w9,d0,id4)\n"},
    {"ALIGN=M", "KALMARKS DATA=a; ID date INTERVAL=QTR.2 ALIGN=M;",
     "KALMARKS | 1=ds(a) | 3=[1] | 4=int(QTR.2) | 5=M\n"},
    {"ALIGN=MID", "KALMARKS DATA=a; ID date INTERVAL=MONTH ALIGN=MID;",
     "KALMARKS | 1=ds(a) | 3=[1] | 4=int(MONTH) | 5=M\n"},
    {"SETMISSING=S", "KALMARKS DATA=a; ID date INTERVAL=DAY SETMISS=S;",
     "KALMARKS | 1=ds(a) | 3=[1] | 4=int(DAY) | 10=11\n"},
    {"SETMISSING=0", "KALMARKS DATA=a; ID date INTERVAL=DAY SETMISSING=0;",
     "KALMARKS | 1=ds(a) | 3=[1] | 4=int(DAY) | 15=0\n"},
    {"START= datetime and END= time", "KALMARKS DATA=a; ID date INTERVAL=HOUR8.7 START='01JAN1960:01:00:00'DT END='9:30'T;",
     "KALMARKS | 1=ds(a) | 3=[1] | 4=int(HOUR8.7) | 20=3600 | 22=34200\n"},
    {"VAR forms", "KALMARKS DATA=a; VAR x1-x3 sales; VARIABLES x:;",
     "KALMARKS | 1=ds(a) | 2=[4 5 6]\n"},
    {"VAR positional and typed ranges", "KALMARKS DATA=a; VAR date--x2 _NUMERIC_;",
     "KALMARKS | 1=ds(a) | 2=[1 2 4 5 1 2 4 5 6 7]\n"},
    {"BY with DESCENDING and NOTSORTED", "KALMARKS DATA=a; BY NOTSORTED DESCENDING region name;",
     "KALMARKS | 0=[-3 8] | 1=ds(a)\n"},
    {"keywords as variable names", "KALMARKS DATA=a; ID start INTERVAL=MONTH; VAR start date;",
     "KALMARKS | 1=ds(a) | 2=[7 1] | 3=[7] | 4=int(MONTH)\n"},
    {"EVENTDEF with every event option",
     "KALMARKS; EVENTDEF e1 = '01JAN2020'D / TYPE=(RAMP) VALUE=2.5 TCPARM=0.5 PULSE=WEEK BEFORE=(DURATION=ALL SLOPE=GROWTH) "
     "AFTER=(DURATION=7 SLOPE=DECAY) SHIFT=-1 LABEL='New ''year''' RULE=(MINMAG) PERIOD=YEAR LOCALE=en_US;",
     "KALMARKS\nEVENTDEF f1 f12 f13 f14 | 1={e1} | 2=[21915] | 3=2.5 | 4=0.5 | 5=int(WEEK) | 6=-1 | 7=7 | 8=3 | 9=2 | "
     "10=1 | 11='New 'year'' | 12=int(YEAR) | 13=-1 | 14=5 | 17='en_US' | 20=[2049] | 21=[1]\n"},
    {"timing lists: values, ranges and key names",
     "KALMARKS; EVENTDEF e = (3 '01JAN2020'D TO '03JAN2020'D, 10 TO 16 BY 3 EASTER juneteenth QTR_2 '1JAN2020:0:0'DT);",
     "KALMARKS\nEVENTDEF | 1={e} | 2=[3 21915 21916 21917 10 13 16 1.89346e+09] | 15=[20 19 402] | 16={juneteenth} | "
     "20=[1024 2049 2049 2049 1024 1024 1024 2563] | 21=[1 3 3 1]\n"},
    {"KALMARKDEF with EASTER and a name of the user's",
     "KALMARKS; KALMARKDEF k = EASTER myholiday / RULE=AND PULSE=DAY;",
     "KALMARKS\nKALMARKDEF f14 | 1={k} | 2=[] | 5=int(DAY) | 14=7 | 15=[20 19] | 16={myholiday}\n"},
    {"every key-name family", "KALMARKS; KALMARKDEF k = SEMIYEAR_2 SUNDAY TENDAY_36 DECEMBER SEMIMONTH_1 HOUR_24 SECOND_60 WEEK_53 MINUTE_1 COLUMBUS;",
     "KALMARKS\nKALMARKDEF | 1={k} | 2=[] | 15=[202 701 1036 1212 1501 2424 3660 5353 6001 41]\n"},
    {"JUNETEENTH is an ordinary name", "KALMARKS; EVENTDEF j = JUNETEENTH;",
     "KALMARKS\nEVENTDEF | 1={j} | 2=[] | 15=[19] | 16={JUNETEENTH}\n"},
    {"keywords as definition names", "KALMARKS; EVENTDEF EASTER = EASTER; EVENTDEF 'my start'N = START;",
     "KALMARKS\nEVENTDEF | 1={EASTER} | 2=[] | 15=[20]\nEVENTDEF | 1={my start} | 2=[] | 15=[19] | 16={START}\n"},
    {"keywords as names wherever a name is read",
     "KALMARKS DATA=data; BY DESCENDING start; EVENTDEF to = TO; EVENTDEF by = 1 TO 3 BY 1 by; "
     "EVENTKEY type = TYPE / TYPE=LS; EVENTCOMB label = label type / LABEL='x'; EVENTGROUP rule rule; "
     "EVENTDATA OUT=out IN=in; KALMARKCALENDAR OUT=sum SUMMARY=sum; KALMARKDSOPT LOCALE=only; "
     "EVENTDEF e = 1 / LOCALE=all; EVENTDUMMY OUT=data;",
     "KALMARKS | 0=[-7] | 1=ds(data)\nEVENTDEF | 1={to} | 2=[] | 15=[19] | 16={TO}\n"
     "EVENTDEF | 1={by} | 2=[1 2 3] | 15=[19] | 16={by} | 20=[1024 1024 1024] | 21=[3]\n"
     "EVENTKEY f1 | 1={type} | 2={TYPE} | 8=2\nEVENTCOMB | 1={label} | 2={label type} | 11='x'\n"
     "EVENTGROUP f2 | 1={rule} | 2={rule}\nEVENTDATA f1 f2 | 1=ds(in) | 2=ds(out,out)\n"
     "KALMARKCALENDAR f2 | 2=ds(sum,out) | 3='sum'\nKALMARKDSOPT | 11='only'\n"
     "EVENTDEF | 1={e} | 2=[1] | 17='all' | 20=[1024] | 21=[1]\nEVENTDUMMY f2 | 2=ds(data,out)\n"},
    {"key statements", "KALMARKS; EVENTKEY k1 = (CHRISTMAS) / TYPE=LS; KALMARKKEY k2 easter / RULE=(OR); EVENTKEY k3;",
     "KALMARKS\nEVENTKEY f1 | 1={k1} | 2={CHRISTMAS} | 8=2\nKALMARKKEY f14 | 1={k2} | 2={easter} | 14=8\n"
     "EVENTKEY | 1={k3}\n"},
    {"combination and group statements",
     "KALMARKS; EVENTCOMB c = (a e01-e03) / RULE=MULT LABEL='c' LOCALE='fr'; EVENTGROUP g = (a b) / LOCALE=de; EVENTGROUP h x;",
     "KALMARKS\nEVENTCOMB f14 | 1={c} | 2={a e01 e02 e03} | 11='c' | 14=6 | 17='fr'\nEVENTGROUP f1 | 1={g} | 2={a b} | "
     "17='de'\nEVENTGROUP f2 | 1={h} | 2={x}\n"},
    {"data statements",
     "KALMARKS; EVENTDATA IN=lib.ev OUT=evout(LABEL='Events') CONDENSE; KALMARKDATA OUT=k LIST NODEFAULTS; "
     "EVENTDUMMY IN='in.csv' OUT=d; KALMARKLIST IN=a OUT=b; KALMARKCALENDAR OUT=c SUMMARY=total; KALMARKPERIODS OUT=p;",
     "KALMARKS\nEVENTDATA f1 f2 f3 | 1=ds(lib.ev) | 2=ds(evout,out,label=Events)\nKALMARKDATA f2 f4 f5 | 2=ds(k,out)\n"
     "EVENTDUMMY f1 f2 | 1=ds(in.csv) | 2=ds(d,out)\nKALMARKLIST f1 f2 | 1=ds(a) | 2=ds(b,out)\nKALMARKCALENDAR f2 | "
     "2=ds(c,out) | 3='total'\nKALMARKPERIODS f2 | 2=ds(p,out)\n"},
    {"KALMARKDSOPT", "KALMARKS; KALMARKDSOPT LOCALE=(ONLY) 'de_DE'; KALMARKDSOPT LOCALE=fr;",
     "KALMARKS\nKALMARKDSOPT f1 | 11='de_DE'\nKALMARKDSOPT | 11='fr'\n"},
    {"an option given twice: the last one holds",
     "KALMARKS LEAD=1 LEAD=5 DATA=a DATA=b; ID date INTERVAL=DAY ALIGN=B ALIGN=E; VAR x1; VAR x2;",
     "KALMARKS | 1=ds(b) | 2=[5] | 3=[1] | 4=int(DAY) | 5=E | 7=5\n"},
};

TEST(ParserNodes, KalmarksStatements) { run_cases(grammar::kKalmarksTables, kKalmarks, std::size(kKalmarks)); }

const Case kVeldranix[] = {
    {"procedure statement", "VELDRANIX DATA=a SEASONALITY=7 LEAD=0 BACK=10000 MAXERROR=3 SORTNAMES DEBUG;",
     "VELDRANIX f2 f19 | 1=ds(a) | 6=7 | 7=0 | 24=10000 | 25=3\n"},
    {"event statements",
     "VELDRANIX; EVENTDEF e = 5 TO 7 / TYPE=TC RULE=MINNZ; KALMARKDATA IN=k; EVENTDUMMY OUT=d; EVENTGROUP g = (e);",
     "VELDRANIX\nEVENTDEF f1 f14 | 1={e} | 2=[5 6 7] | 8=5 | 14=4 | 20=[1024 1024 1024] | 21=[3]\nKALMARKDATA f1 | "
     "1=ds(k)\nEVENTDUMMY f2 | 2=ds(d,out)\nEVENTGROUP f1 | 1={g} | 2={e}\n"},
    {"ID, VAR and BY", "VELDRANIX DATA=a; ID date INTERVAL=WEEK ALIGN=BEGINNING; VAR sales; BY region;",
     "VELDRANIX | 0=[3] | 1=ds(a) | 2=[2] | 3=[1] | 4=int(WEEK) | 5=B\n"},
    {"key, combination and data statements",
     "VELDRANIX; EVENTKEY k = EASTER / AFTER=(DURATION=3); EVENTCOMB c = (k e) / RULE=MAX LABEL='both'; "
     "EVENTDATA IN=ev OUT=evout CONDENSE;",
     "VELDRANIX\nEVENTKEY f13 | 1={k} | 2={EASTER} | 7=3\nEVENTCOMB f14 | 1={c} | 2={k e} | 11='both' | 14=2\n"
     "EVENTDATA f1 f2 f3 | 1=ds(ev) | 2=ds(evout,out)\n"},
    {"debug levels and the ID options",
     "VELDRANIX DATA=a DEBUGX; ID date INTERVAL=DAY SETMISS=SKIP ZEROMISS=BOTH START='1:00'T END='01JAN1960:0:0:1'DT "
     "FORMAT=DATE9.; VAR x:;",
     "VELDRANIX f19 f20 f21 | 1=ds(a) | 2=[4 5 6] | 3=[1] | 4=int(DAY) | 10=11 | 19=3600 | 23=1 | 26=3 | "
     "46=fmt(w9,d0,id4)\n"},
    {"KALMARKS keywords are names here", "VELDRANIX; EVENTDEF print = PRINT;",
     "VELDRANIX\nEVENTDEF | 1={print} | 2=[] | 15=[19] | 16={PRINT}\n"},
};

TEST(ParserNodes, VeldranixStatements) { run_cases(grammar::kVeldranixTables, kVeldranix, std::size(kVeldranix)); }

TEST(ParserNodes, DefaultDataSetFillsSlotOneOnlyWithoutDataOption) {
    ParserFixture f;
    FakeDataSet last{"work.last", false, "", {}};
    f.default_ds = &last;
    ASSERT_EQ(f.parse("KALMARKS;"), 0);
    EXPECT_EQ(f.dump(), "KALMARKS | 1=ds(work.last)\n");
    ParserFixture g;
    g.default_ds = &last;
    ASSERT_EQ(g.parse("KALMARKS DATA=mine;"), 0);
    EXPECT_EQ(g.dump(), "KALMARKS | 1=ds(mine)\n");
}

TEST(ParserNodes, TwoDigitYearsFollowTheCutoff) {
    ParserFixture f;
    ASSERT_EQ(f.parse("KALMARKS; EVENTDEF e = '01JAN25'D '01JAN26'D;"), 0);
    // Cutoff 1926: 25 is 2025, 26 is 1926; the subtype tells a two-digit year.
    EXPECT_EQ(f.dump(), "KALMARKS\nEVENTDEF | 1={e} | 2=[23742 -12418] | 20=[2065 2065] | 21=[1 1]\n");
    ParserFixture g;
    g.session().options().set("YEARCUTOFF", "1920");
    ASSERT_EQ(g.parse("KALMARKS; EVENTDEF e = '01JAN25'D;"), 0);
    EXPECT_EQ(g.dump(), "KALMARKS\nEVENTDEF | 1={e} | 2=[-12783] | 20=[2065] | 21=[1]\n");
}

}  // namespace
}  // namespace qor::kernel::test

namespace qor::kernel::test {
namespace {

// Every keyword value of the options that take one, with the code or letter
// the handlers read.
TEST(ParserNodes, EverySynonymGivesItsValue) {
    struct Case {
        const char* stmt;   // with % for the word
        const char* words;  // blank-separated
        int slot;
        const char* want;   // one value per word: a letter, or a number
    } cases[] = {
        {"ID date INTERVAL=DAY ALIGN=%", "BEGINNING BEGIN BEG B MIDDLE MID M ENDING END E", proc_slot::kAlign, "BBBBMMMEEE"},
        {"ID date INTERVAL=DAY ZEROMISS=%", "NONE LEFT RIGHT BOTH", proc_slot::kZeroMiss, "0 1 2 3"},
        {"ID date INTERVAL=DAY SETMISSING=%", "MISSING SKIP S", proc_slot::kSetMissing, "0 11 11"},
        {"EVENTDEF e = 1 / TYPE=%", "POINT LS RAMP TR TEMPRAMP TC LIN LINEAR QUAD CUBIC INV INVERSE LOG LOGARITHMIC",
         def_slot::kType,         "1 2 3 4 4 5 6 6 7 8 9 9 10 10"},
        {"EVENTDEF e = 1 / RULE=%", "ADD MAX MIN MINNZ MINMAG MULT", def_slot::kRule, "1 2 3 4 5 6"},
        {"EVENTCOMB c = a / RULE=%", "ADD MAX MIN MINNZ MINMAG MULT", def_slot::kRule, "1 2 3 4 5 6"},
        {"KALMARKDEF k = EASTER / RULE=%", "AND OR", def_slot::kRule, "7 8"},
        {"KALMARKKEY k / RULE=%", "AND OR", def_slot::kRule, "7 8"},
        {"EVENTDEF e = 1 / BEFORE=(SLOPE=%)", "DECAY GROWTH", def_slot::kBeforeSlope, "1 2"},
        {"EVENTDEF e = 1 / AFTER=(SLOPE=%)", "DECAY GROWTH", def_slot::kAfterSlope, "1 2"},
        {"EVENTKEY e / AFTER=(DURATION=%)", "ALL 0 32767", def_slot::kAfterDuration, "-1 0 32767"},
    };
    for (const auto& c : cases) {
        std::istringstream words(c.words), want(c.want);
        std::string w;
        std::size_t i = 0;
        while (words >> w) {
            ParserFixture f;
            std::string stmt = c.stmt;
            stmt.replace(stmt.find('%'), 1, w);
            ASSERT_EQ(f.parse("KALMARKS DATA=a; " + stmt + ";"), 0) << stmt;
            const StatementNode* n = f.pr().first;
            if (std::string(c.stmt).rfind("ID ", 0) != 0) n = n->next;
            const OptionSlot& s = n->slots[c.slot];
            EXPECT_NE(s.present, 0) << stmt;
            if (c.slot == proc_slot::kAlign && std::string(c.stmt).rfind("ID ", 0) == 0) {
                EXPECT_EQ(s.letter, c.want[i++]) << stmt;
            } else {
                double v = 0;
                want >> v;
                EXPECT_EQ(s.number, v) << stmt;
            }
        }
    }
}

// Every key name of a timing list gives its code, in text order.
TEST(ParserNodes, EveryKeyNameGivesItsCode) {
    std::string text;
    std::vector<double> want;
    const char* holidays[] = {"EASTER", "THANKSGIVING", "BOXING", "CANADA", "CHRISTMAS", "FATHERS", "HALLOWEEN",
                              "USINDEPENDENCE", "LABOR", "MEMORIAL", "MOTHERS", "NEWYEAR", "THANKSGIVINGCANADA",
                              "VALENTINES", "VICTORIA", "CANADAOBSERVED", "MLK", "USPRESIDENTS", "VETERANS",
                              "VETERANSUSG", "VETERANSUSPS", "COLUMBUS"};
    for (int i = 0; i < 22; ++i) {
        text += std::string(" ") + holidays[i];
        want.push_back(20 + i);
    }
    const char* days[] = {"SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY"};
    for (int i = 0; i < 7; ++i) {
        text += std::string(" ") + days[i];
        want.push_back(701 + i);
    }
    const char* months[] = {"JANUARY", "FEBRUARY", "MARCH", "APRIL", "MAY", "JUNE", "JULY", "AUGUST",
                            "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
    for (int i = 0; i < 12; ++i) {
        text += std::string(" ") + months[i];
        want.push_back(1201 + i);
    }
    const struct {
        const char* prefix;
        int last, base;
    } families[] = {{"SEMIYEAR_", 2, 200}, {"QTR_", 4, 400},     {"TENDAY_", 36, 1000}, {"SEMIMONTH_", 24, 1500},
                    {"HOUR_", 24, 2400},   {"SECOND_", 60, 3600}, {"WEEK_", 53, 5300},   {"MINUTE_", 60, 6000}};
    for (const auto& fam : families) {
        for (int k = 1; k <= fam.last; ++k) {
            text += " " + std::string(fam.prefix) + std::to_string(k);
            want.push_back(fam.base + k);
        }
    }
    // Names just past a family are the user's own (code 19).
    text += " QTR_5 week_54 hour_0";
    want.insert(want.end(), {19, 19, 19});
    for (const auto* g : {&grammar::kKalmarksTables, &grammar::kVeldranixTables}) {
        ParserFixture f(*g);
        const std::string proc = g == &grammar::kKalmarksTables ? "KALMARKS" : "VELDRANIX";
        ASSERT_EQ(f.parse(proc + "; EVENTDEF e =" + text + ";"), 0);
        const OptionSlot& codes = f.pr().first->next->slots[def_slot::kKeys];
        ASSERT_EQ(codes.count, static_cast<int32_t>(want.size())) << proc;
        const auto* got = static_cast<const double*>(codes.items);
        EXPECT_EQ(std::vector<double>(got, got + codes.count), want) << proc;
        EXPECT_NE(f.dump().find("16={QTR_5 week_54 hour_0}"), std::string::npos) << f.dump();
    }
}

}  // namespace
}  // namespace qor::kernel::test
