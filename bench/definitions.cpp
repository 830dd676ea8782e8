// Definitions that scale: `qor run` of VELDRANIX steps with many
// definitions, each at two sizes so that the ratio of their times shows
// whether the cost grows in proportion (4x the definitions: about 4x the
// time when linear, 16x when quadratic).
//   ReadDefinitions/N   EVENTDATA IN= of N one-date definitions
//   StatementDefs/N     N statements `EVENTDEF eI = I;`
//   CombChain/N         a chain of N EVENTCOMB definitions, each naming the
//                       one before, with a dummy output
//   KalmarkChain/N      a KALMARKS step with a chain of N KALMARKDEF
//                       definitions, each keyed to the one before, with a
//                       KALMARKLIST output
//   KalmarkLattice/N    a KALMARKS step with a lattice of N KALMARKDEF
//                       definitions, each keyed to the two before it (the
//                       last reaches the first two by Fibonacci-many paths),
//                       with a KALMARKLIST output: each definition is
//                       collected once, so the time grows with N alone
//   OneDefinitionRows/N one definition given by N date rows of a data set
// Collections read down to the bound of chains, or through cycles, over two
// BY groups of 60 days, with a KALMARKCALENDAR and a KALMARKPERIODS output:
//   KalmarkLatticeClosedByACycle/N  c_i keyed to c_(i+1) and c_(i+2), the
//                       last two (with a date each) to c0, and one more
//                       definition keyed to c0: the component is collected
//                       on every path from where it is entered (Fibonacci-
//                       many), and past 36 definitions the paths are more
//                       than MEMSIZE holds: the step ends (1016) once they
//                       are counted
//   KalmarkDeepChain/N  c_i keyed to c_(i+1), N deep (past the bound of 128)
//   KalmarkChainIntoACycle/N  the same chain ending in a two-definition cycle
//   KalmarkTwoBackChain/N  c_i keyed to c_(i-1) and c_(i-2)
// Drawing many occurrences, over 3,653 days:
//   RampEveryHourOfAMonth   a monthly RAMP repeated by PERIOD=HOUR under
//                       RULE=ADD, 120 timing values (the repetitions of a
//                       day drawn at once, a point's run of one value
//                       combined at once: a few seconds, against about a
//                       minute when each was drawn one by one)
//   ShapesKeyedToALattice/N  RAMP, TC and TR keyed to the top of a lattice of
//                       N KALMARKs each keyed to the two before it (the two
//                       distinct occurrences drawn once and combined point
//                       by point in the order of the F(N) listed: the time
//                       grows with N, not with the paths)
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

std::string iso(sys_days d) {
    const year_month_day ymd{d};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return buf;
}

struct BenchDir {
    fs::path path;
    BenchDir() : path(fs::temp_directory_path() / ("qor-defs-" + std::to_string(::getpid()))) {
        fs::create_directories(path / "work");
        // A short monthly series to run the steps over.
        std::ofstream csv(path / "monthly.csv", std::ios::binary);
        csv << "month,y\n";
        for (int k = 0; k < 24; ++k) {
            char line[32];
            std::snprintf(line, sizeof line, "%04d-%02d-01,%d\n", 2020 + k / 12, k % 12 + 1, 100 + k);
            csv << line;
        }
        // Two stores of 60 days, and ten years of days.
        std::ofstream stores(path / "stores.csv", std::ios::binary);
        stores << "store,day,y\n";
        for (int store = 1; store <= 2; ++store)
            for (int k = 0; k < 60; ++k)
                stores << store << ',' << iso(sys_days{year{1960} / January / 4} + days{k}) << ',' << k << '\n';
        std::ofstream daily(path / "daily.csv", std::ios::binary);
        daily << "d,y\n";
        for (int k = 0; k < 3653; ++k) daily << iso(sys_days{year{2010} / January / 1} + days{k}) << ',' << k << '\n';
    }
    ~BenchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

fs::path dir() {
    static const BenchDir d;
    return d.path;
}

std::string head() { return "LIBNAME b '" + dir().string() + "';\nPROC VELDRANIX DATA=b.monthly;\n  ID month INTERVAL=MONTH;\n"; }

// Runs one program; false when qor fails (or, with `refused`, unless it
// ends with return code 1016).
bool run(const std::string& program_text, const std::string& name, bool refused = false) {
    const fs::path program = dir() / (name + ".qor");
    std::ofstream(program, std::ios::binary) << program_text;
    const std::string qor = std::string(QOR_BIN_DIR) + "/qor";
    const std::string work = (dir() / "work").string();
    const std::string log = (dir() / (name + ".log")).string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(qor.c_str(), "qor", "run", program.c_str(), "--work", work.c_str(), "--log", log.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!refused) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return WIFEXITED(status) && WEXITSTATUS(status) != 0 && text.find("ended with return code 1016") != std::string::npos;
}

void timed(benchmark::State& state, const std::string& program, const std::string& name, bool refused = false) {
    for (auto _ : state)
        if (!run(program, name, refused)) state.SkipWithError(refused ? "qor run did not end with 1016" : "qor run failed");
    state.counters["definitions"] = static_cast<double>(state.range(0));
}

void ReadDefinitions(benchmark::State& state) {
    const int64_t n = state.range(0);
    const std::string name = "defs" + std::to_string(n);
    {
        std::ofstream csv(dir() / (name + ".csv"), std::ios::binary);
        csv << "_NAME_,_STARTDATE_\n";
        const sys_days first = sys_days{year{2020} / January / 1};
        for (int64_t i = 0; i < n; ++i) csv << 'e' << i << ',' << iso(first + days{i % 730}) << '\n';
    }
    timed(state, head() + "  EVENTDATA IN=b." + name + ";\nRUN;\n", "read" + std::to_string(n));
}
BENCHMARK(ReadDefinitions)->Arg(12500)->Arg(50000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void StatementDefs(benchmark::State& state) {
    const int64_t n = state.range(0);
    std::string program = head();
    for (int64_t i = 1; i <= n; ++i) program += "  EVENTDEF e" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    program += "RUN;\n";
    timed(state, program, "stmts" + std::to_string(n));
}
BENCHMARK(StatementDefs)->Arg(12500)->Arg(50000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void CombChain(benchmark::State& state) {
    const int64_t n = state.range(0);
    std::string program = head() + "  EVENTDEF c0 = '01MAR2020'D;\n";
    for (int64_t i = 1; i <= n; ++i)
        program += "  EVENTCOMB c" + std::to_string(i) + " = c" + std::to_string(i - 1) + ";\n";
    program += "  EVENTDUMMY OUT=work.chain;\nRUN;\n";
    timed(state, program, "chain" + std::to_string(n));
}
BENCHMARK(CombChain)->Arg(2500)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void KalmarkChain(benchmark::State& state) {
    const int64_t n = state.range(0);
    std::string program = "LIBNAME b '" + dir().string() + "';\nPROC KALMARKS DATA=b.monthly;\n  ID month INTERVAL=MONTH;\n" +
                          "  KALMARKDEF k0 = '01MAR2020'D;\n";
    for (int64_t i = 1; i <= n; ++i)
        program += "  KALMARKDEF k" + std::to_string(i) + " = k" + std::to_string(i - 1) + ";\n";
    program += "  KALMARKLIST OUT=work.marks;\nRUN;\n";
    timed(state, program, "kchain" + std::to_string(n));
}
BENCHMARK(KalmarkChain)->Arg(5000)->Arg(20000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void KalmarkLattice(benchmark::State& state) {
    const int64_t n = state.range(0);
    std::string program = "LIBNAME b '" + dir().string() + "';\nPROC KALMARKS DATA=b.monthly;\n  ID month INTERVAL=MONTH;\n" +
                          "  KALMARKDEF k0 = '01MAR2020'D;\n  KALMARKDEF k1 = '01JUN2021'D;\n";
    for (int64_t i = 2; i < n; ++i)
        program += "  KALMARKDEF k" + std::to_string(i) + " = k" + std::to_string(i - 1) + " k" + std::to_string(i - 2) + ";\n";
    program += "  KALMARKLIST OUT=work.marks;\nRUN;\n";
    timed(state, program, "klattice" + std::to_string(n));
}
BENCHMARK(KalmarkLattice)->Arg(30)->Arg(40)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A KALMARKS step over two BY groups with both indicator outputs.
std::string stores_step(const std::string& definitions) {
    return "LIBNAME b '" + dir().string() + "';\nPROC KALMARKS DATA=b.stores;\n  ID day INTERVAL=DAY;\n  BY store;\n" +
           definitions + "  KALMARKCALENDAR OUT=work.cal;\n  KALMARKPERIODS OUT=work.per;\nRUN;\n";
}

std::string kalmark(const std::string& name, const std::string& value) {
    return "  KALMARKDEF " + name + " = " + value + ";\n";
}

std::string c(int64_t i) {
    std::string name(1, 'c');
    name += std::to_string(i);
    return name;
}

void KalmarkLatticeClosedByACycle(benchmark::State& state) {
    const int64_t n = state.range(0);
    std::string defs;
    for (int64_t i = 0; i + 2 < n; ++i) defs += kalmark(c(i), c(i + 1) + " " + c(i + 2));
    defs += kalmark(c(n - 2), "'05JAN1960'D c0") + kalmark(c(n - 1), "'07JAN1960'D c0") + kalmark("top", "c0");
    timed(state, stores_step(defs), "kcycle" + std::to_string(n), n > 36);
}
BENCHMARK(KalmarkLatticeClosedByACycle)->Arg(20)->Arg(26)->Arg(40)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void KalmarkDeepChain(benchmark::State& state) {
    const int64_t n = state.range(0);
    std::string defs;
    for (int64_t i = 0; i + 1 < n; ++i) defs += kalmark(c(i), c(i + 1));
    defs += kalmark(c(n - 1), "'05JAN1960'D");
    timed(state, stores_step(defs), "kdeep" + std::to_string(n));
}
BENCHMARK(KalmarkDeepChain)->Arg(20000)->Arg(40000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void KalmarkChainIntoACycle(benchmark::State& state) {
    const int64_t n = state.range(0);
    std::string defs;
    for (int64_t i = 0; i + 1 < n; ++i) defs += kalmark(c(i), c(i + 1));
    defs += kalmark(c(n - 1), "'05JAN1960'D ring") + kalmark("ring", "'07JAN1960'D " + c(n - 1));
    timed(state, stores_step(defs), "kring" + std::to_string(n));
}
BENCHMARK(KalmarkChainIntoACycle)->Arg(20000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void KalmarkTwoBackChain(benchmark::State& state) {
    const int64_t n = state.range(0);
    std::string defs = kalmark(c(0), "'05JAN1960'D") + kalmark(c(1), "'07JAN1960'D");
    for (int64_t i = 2; i < n; ++i) defs += kalmark(c(i), c(i - 1) + " " + c(i - 2));
    timed(state, stores_step(defs), "ktwoback" + std::to_string(n));
}
BENCHMARK(KalmarkTwoBackChain)->Arg(1000)->Arg(4000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void RampEveryHourOfAMonth(benchmark::State& state) {
    const std::string program = "LIBNAME b '" + dir().string() +
                                "';\nPROC VELDRANIX DATA=b.daily;\n  ID d INTERVAL=DAY;\n  VAR y;\n"
                                "  EVENTDEF e = '01JAN2010'D TO '01DEC2019'D BY MONTH / TYPE=RAMP PULSE=MONTH "
                                "PERIOD=HOUR RULE=ADD;\n  EVENTDUMMY OUT=work.dum;\nRUN;\n";
    timed(state, program, "ramphour");
}
BENCHMARK(RampEveryHourOfAMonth)->Arg(120)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void ShapesKeyedToALattice(benchmark::State& state) {
    const int64_t n = state.range(0);
    std::string program = "LIBNAME b '" + dir().string() + "';\nPROC KALMARKS DATA=b.daily;\n  ID d INTERVAL=DAY;\n" +
                          kalmark(c(0), "'01MAR2012'D") + kalmark(c(1), "'01JUN2015'D");
    for (int64_t i = 2; i < n; ++i) program += kalmark(c(i), c(i - 1) + " " + c(i - 2));
    program += "  KALMARKDATA OUT=work.lattice;\nRUN;\nPROC VELDRANIX DATA=b.daily;\n  ID d INTERVAL=DAY;\n  VAR y;\n"
               "  KALMARKDATA IN=work.lattice;\n";
    for (const char* shape : {"RAMP", "TC", "TR"})
        program += "  EVENTDEF " + std::string(shape) + " = " + c(n - 1) + " / TYPE=" + shape + ";\n";
    program += "  EVENTDUMMY OUT=work.dum;\nRUN;\n";
    timed(state, program, "kshapes" + std::to_string(n));
}
BENCHMARK(ShapesKeyedToALattice)->Arg(20)->Arg(25)->Arg(40)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void OneDefinitionRows(benchmark::State& state) {
    const int64_t n = state.range(0);
    const std::string name = "rows" + std::to_string(n);
    {
        std::ofstream csv(dir() / (name + ".csv"), std::ios::binary);
        csv << "_NAME_,_STARTDATE_\n";
        const sys_days first = sys_days{year{1800} / January / 1};
        for (int64_t i = 0; i < n; ++i) csv << "e," << iso(first + days{i}) << '\n';
    }
    timed(state, head() + "  EVENTDATA IN=b." + name + ";\nRUN;\n", "one" + std::to_string(n));
}
BENCHMARK(OneDefinitionRows)->Arg(100000)->Arg(400000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
