// End to end: `qor run` of a VELDRANIX step over generated daily series
// (BY id, 10 years each) with the ten federal holidays and Easter by
// EVENTKEY, the month and day-of-week dummies by group name and one
// EVENTDUMMY OUT=, beside the floor: the same output CSV written by a
// plain loop. Counters: rows written, the run's peak memory (MiB).
// QOR_BENCH_SERIES sets the number of series (default 1000). The second
// argument 1 runs the step with too little memory for a group's values, so
// that they go through the scratch files. ReadParseWrite is the
// single-threaded loop that reads the same input, parses every cell and
// writes the same output bytes; QorAgainstLoop runs qor and that loop in
// turn, five rounds each, and gives the medians of the ratios of their
// CPU and wall times (the measure to quote: the machine's speed drifts).
// Definitions runs 100 series of 10 years with 100 or 300 one-day EVENTDEFs
// at a MEMSIZE that holds the matrix or one that does not. Trading runs 60
// series of 25 years of weekdays by WEEKDAY and by a custom interval whose
// table holds the same days; TradingAgainstWeekday runs the two in turn,
// nine rounds, and gives the medians of the ratios custom / WEEKDAY.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr int kYears = 10;
const sys_days kFirst = sys_days{year{2014} / January / 1};
const sys_days kEpoch = sys_days{year{1960} / January / 1};

int series_count() {
    const char* s = std::getenv("QOR_BENCH_SERIES");
    return s != nullptr && std::atoi(s) > 0 ? std::atoi(s) : 1000;
}

// The run's folder (the data, the program and the outputs: hundreds of
// MiB), removed when the benchmark ends.
struct BenchDir {
    fs::path path;
    BenchDir() : path(fs::temp_directory_path() / ("qor-e2e-" + std::to_string(::getpid()))) {
        fs::create_directories(path / "work");
    }
    ~BenchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

fs::path bench_dir() {
    static const BenchDir d;
    return d.path;
}

int days_total() { return static_cast<int>((sys_days{year{2014 + kYears} / January / 1} - kFirst).count()); }

void put_date(std::string& out, sys_days d) {
    const year_month_day ymd{d};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    out += buf;
}

void put_number(std::string& out, double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// The input: id,date,y; and the program.
void prepare(int series) {
    static int prepared = 0;
    if (prepared == series) return;
    std::ofstream csv(bench_dir() / "daily.csv", std::ios::binary);
    std::string line;
    line.reserve(1 << 20);
    line += "id,date,y\n";
    const int n = days_total();
    for (int s = 1; s <= series; ++s) {
        for (int k = 0; k < n; ++k) {
            put_number(line, s);
            line += ',';
            put_date(line, kFirst + days{k});
            line += ',';
            put_number(line, 100 + (s * 7 + k * 13) % 97);
            line += '\n';
        }
        csv << line;
        line.clear();
    }
    for (const bool scratch : {false, true}) {
        std::ofstream prog(bench_dir() / (scratch ? "e2e_scratch.qor" : "e2e.qor"), std::ios::binary);
        if (scratch) prog << "OPTIONS MEMSIZE=64K;\n";
        prog << "LIBNAME b '" << bench_dir().string() << "';\n"
             << "PROC VELDRANIX DATA=b.daily;\n"
                "  BY id;\n  ID date INTERVAL=DAY;\n  VAR y;\n"
                "  EVENTKEY NEWYEAR; EVENTKEY MLK; EVENTKEY USPRESIDENTS; EVENTKEY MEMORIAL;\n"
                "  EVENTKEY USINDEPENDENCE; EVENTKEY LABOR; EVENTKEY COLUMBUS; EVENTKEY VETERANS;\n"
                "  EVENTKEY THANKSGIVING; EVENTKEY CHRISTMAS; EVENTKEY EASTER;\n"
                "  EVENTGROUP months = MONTHS;\n  EVENTGROUP days = DAYS;\n"
                "  EVENTDUMMY OUT=work.dummy;\nRUN;\n";
    }
    prepared = series;
}

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

// Runs `qor run program` once per iteration; counters: its CPU seconds
// (user and system) and peak memory.
void run_qor(benchmark::State& state, const std::string& program, const std::vector<std::string>& extra = {}) {
    const std::string qor = std::string(QOR_BIN_DIR) + "/qor";
    const std::string work = (bench_dir() / "work").string();
    const std::string log = (bench_dir() / "e2e.log").string();
    int64_t peak_kib = 0;
    double cpu = 0;
    for (auto _ : state) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<const char*> argv = {"qor", "run", program.c_str(), "--work", work.c_str(), "--log", log.c_str()};
            for (const std::string& a : extra) argv.push_back(a.c_str());
            argv.push_back(nullptr);
            ::execv(qor.c_str(), const_cast<char* const*>(argv.data()));
            ::_exit(127);
        }
        int status = 0;
        struct rusage usage {};
        ::wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("qor run failed");
        peak_kib = usage.ru_maxrss;
        cpu += seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    }
    state.counters["cpu_s"] = cpu / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["peak_MiB"] = static_cast<double>(peak_kib) / 1024.0;
}

void QorRun(benchmark::State& state) {
    const int series = series_count() * static_cast<int>(state.range(0));
    prepare(series);
    run_qor(state, (bench_dir() / (state.range(1) != 0 ? "e2e_scratch.qor" : "e2e.qor")).string());
    state.counters["series"] = series;
    state.counters["rows"] = static_cast<double>(series) * days_total();
}
BENCHMARK(QorRun)
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// 100 series of 10 years and `definitions` one-day EVENTDEFs (a day each,
// spread over the years), as a program of its own; the input is that of
// prepare(100).
std::string definitions_program(int definitions) {
    const fs::path path = bench_dir() / ("defs" + std::to_string(definitions) + ".qor");
    std::ofstream prog(path, std::ios::binary);
    prog << "LIBNAME b '" << bench_dir().string() << "';\n"
         << "PROC VELDRANIX DATA=b.daily;\n  BY id;\n  ID date INTERVAL=DAY;\n  VAR y;\n";
    for (int k = 0; k < definitions; ++k) {
        const year_month_day ymd{kFirst + days{(k * 12) % days_total()}};
        static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                              "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
        char date[16];
        std::snprintf(date, sizeof date, "%02u%s%04d", static_cast<unsigned>(ymd.day()),
                      kMonths[static_cast<unsigned>(ymd.month()) - 1], static_cast<int>(ymd.year()));
        prog << "  EVENTDEF e" << k << " = '" << date << "'D;\n";
    }
    prog << "  EVENTDUMMY OUT=work.defs;\nRUN;\n";
    return path.string();
}

// Arguments: the number of definitions, and MEMSIZE in MiB (0: the default).
void Definitions(benchmark::State& state) {
    prepare(100);
    const int definitions = static_cast<int>(state.range(0));
    std::vector<std::string> extra;
    if (state.range(1) > 0) extra = {"--set", "MEMSIZE=" + std::to_string(state.range(1)) + "M"};
    run_qor(state, definitions_program(definitions), extra);
    state.counters["definitions"] = definitions;
    state.counters["cells"] = static_cast<double>(definitions) * 100 * days_total();
}
BENCHMARK(Definitions)
    ->Args({100, 0})
    ->Args({300, 0})
    ->Args({300, 16})
    ->Args({300, 64})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// 60 series of the 6,523 weekdays from 3 January 2000 (391,380 rows), and
// the same days as the period table of a custom interval TRADING.
constexpr int kTradingSeries = 60;
constexpr int kTradingDays = 6523;

void prepare_trading() {
    static bool prepared = false;
    if (prepared) return;
    std::vector<sys_days> days_list;
    // One weekday more in the table than in the data: the last row of a
    // table without END opens a period that holds no data.
    for (sys_days d = sys_days{year{2000} / January / 3}; static_cast<int>(days_list.size()) <= kTradingDays; d += days{1}) {
        const unsigned wd = weekday{d}.c_encoding();
        if (wd != 0 && wd != 6) days_list.push_back(d);
    }
    {
        std::ofstream table(bench_dir() / "trading.csv", std::ios::binary);
        std::string text = "BEGIN\n";
        for (const sys_days d : days_list) {
            put_date(text, d);
            text += '\n';
        }
        table << text;
    }
    days_list.pop_back();
    std::ofstream csv(bench_dir() / "weekdays.csv", std::ios::binary);
    std::string line = "id,date,y\n";
    for (int s = 1; s <= kTradingSeries; ++s) {
        for (int k = 0; k < kTradingDays; ++k) {
            put_number(line, s);
            line += ',';
            put_date(line, days_list[static_cast<std::size_t>(k)]);
            line += ',';
            put_number(line, 100 + (s * 7 + k * 13) % 97);
            line += '\n';
        }
        csv << line;
        line.clear();
    }
    for (const char* interval : {"WEEKDAY", "TRADING"}) {
        std::ofstream prog(bench_dir() / (std::string("trading_") + interval + ".qor"), std::ios::binary);
        prog << "OPTIONS INTERVALDS=(TRADING=b.trading);\n"
             << "LIBNAME b '" << bench_dir().string() << "';\n"
             << "PROC VELDRANIX DATA=b.weekdays;\n  BY id;\n  ID date INTERVAL=" << interval
             << ";\n  VAR y;\n  EVENTKEY CHRISTMAS;\n  EVENTDUMMY OUT=work.trading_" << interval << ";\nRUN;\n";
    }
    prepared = true;
}

// Argument 0: WEEKDAY; 1: the custom interval.
void Trading(benchmark::State& state) {
    prepare_trading();
    const std::string interval = state.range(0) != 0 ? "TRADING" : "WEEKDAY";
    run_qor(state, (bench_dir() / ("trading_" + interval + ".qor")).string());
    state.counters["rows"] = static_cast<double>(kTradingSeries) * kTradingDays;
}
BENCHMARK(Trading)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Easter Sunday of a Gregorian year (the anonymous Gregorian algorithm).
sys_days easter(int y) {
    const int a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4, f = (b + 8) / 25, g = (b - f + 1) / 3;
    const int h = (19 * a + b - d - g + 15) % 30, i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    const int month = (h + l - 7 * m + 114) / 31, day = (h + l - 7 * m + 114) % 31 + 1;
    return sys_days{year{y} / month / day};
}

// The eleven holidays of the program, in its column order, for one year.
std::vector<sys_days> holidays_of(int y) {
    const year yy{y};
    return {sys_days{yy / January / 1},
            sys_days{yy / January / Monday[3]},
            sys_days{yy / February / Monday[3]},
            sys_days{yy / May / Monday[last]},
            sys_days{yy / July / 4},
            sys_days{yy / September / Monday[1]},
            sys_days{yy / October / Monday[2]},
            sys_days{yy / November / 11},
            sys_days{yy / November / Thursday[4]},
            sys_days{yy / December / 25},
            easter(y)};
}

// The read-parse-write loop: one thread reads the input in blocks, parses
// every cell (the id and y as numbers, the date to a day) and writes the
// same output rows qor writes, in blocks, to `output`. The bar qor is
// measured against. Returns the rows written, or -1 when a file cannot be
// opened.
int64_t read_parse_write(const fs::path& output) {
    const std::string header =
        "id,date,y,NEWYEAR,MLK,USPRESIDENTS,MEMORIAL,USINDEPENDENCE,LABOR,COLUMBUS,VETERANS,THANKSGIVING,"
        "CHRISTMAS,EASTER,JANUARY,FEBRUARY,MARCH,APRIL,MAY,JUNE,JULY,AUGUST,SEPTEMBER,OCTOBER,NOVEMBER,DECEMBER,"
        "SUNDAY,MONDAY,TUESDAY,WEDNESDAY,THURSDAY,FRIDAY,SATURDAY\n";
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::FILE* in = std::fopen((bench_dir() / "daily.csv").string().c_str(), "rb");
    std::FILE* out = std::fopen(output.string().c_str(), "wb");
    if (in == nullptr || out == nullptr) {
        if (in != nullptr) std::fclose(in);
        if (out != nullptr) std::fclose(out);
        return -1;
    }
    std::string buffer(kBlock, '\0');
    std::string line;
    line.reserve(kBlock + 4096);
    line += header;
    int holidays_year = 0;
    std::vector<sys_days> holidays;
    std::size_t kept = 0;  // bytes of an unfinished line at the buffer's start
    bool first_line = true;
    int64_t rows = 0;
    for (;;) {
        const std::size_t got = std::fread(buffer.data() + kept, 1, kBlock - kept, in);
        const std::size_t size = kept + got;
        if (size == 0) break;
        const char* p = buffer.data();
        const char* end = p + size;
        for (;;) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (nl == nullptr) break;
            if (first_line) {
                first_line = false;
                p = nl + 1;
                continue;
            }
            double id = 0, y = 0;
            const char* c = std::from_chars(p, nl, id).ptr + 1;
            int yy = 0;
            unsigned mm = 0, dd = 0;
            c = std::from_chars(c, nl, yy).ptr + 1;
            c = std::from_chars(c, nl, mm).ptr + 1;
            c = std::from_chars(c, nl, dd).ptr + 1;
            std::from_chars(c, nl, y);
            const sys_days day{year{yy} / static_cast<int>(mm) / static_cast<int>(dd)};
            if (yy != holidays_year) {
                holidays = holidays_of(yy);
                holidays_year = yy;
            }
            put_number(line, id);
            line += ',';
            put_date(line, day);
            line += ',';
            put_number(line, y);
            for (const sys_days h : holidays) line += h == day ? ",1" : ",0";
            for (unsigned m = 1; m <= 12; ++m) line += m == mm ? ",1" : ",0";
            const unsigned wd = weekday{day}.c_encoding();
            for (unsigned d = 0; d < 7; ++d) line += d == wd ? ",1" : ",0";
            line += '\n';
            ++rows;
            if (line.size() >= kBlock) {
                std::fwrite(line.data(), 1, line.size(), out);
                line.clear();
            }
            p = nl + 1;
        }
        kept = static_cast<std::size_t>(end - p);
        std::memmove(buffer.data(), p, kept);
        if (got == 0) break;
    }
    std::fwrite(line.data(), 1, line.size(), out);
    std::fclose(out);
    std::fclose(in);
    return rows;
}

void ReadParseWrite(benchmark::State& state) {
    const int series = series_count() * static_cast<int>(state.range(0));
    prepare(series);
    int64_t rows = 0;
    double cpu_start = 0;
    {
        struct rusage u {};
        ::getrusage(RUSAGE_SELF, &u);
        cpu_start = seconds_of(u.ru_utime) + seconds_of(u.ru_stime);
    }
    for (auto _ : state) {
        rows = read_parse_write(bench_dir() / "work" / "loop.csv");
        if (rows < 0) {
            state.SkipWithError("cannot open the files");
            break;
        }
    }
    struct rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    state.counters["cpu_s"] = (seconds_of(u.ru_utime) + seconds_of(u.ru_stime) - cpu_start) /
                              static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["series"] = series;
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(ReadParseWrite)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One whole process's wall and CPU seconds (user and system).
struct ProcessTime {
    double wall = 0, cpu = 0;
};

// Waits for the child pid; false when it failed.
bool reap(pid_t pid, steady_clock::time_point started, ProcessTime& t) {
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    t.wall = duration<double>(steady_clock::now() - started).count();
    t.cpu = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One `qor run program` in a process of its own, timed; false when it failed.
bool time_qor(const std::string& program, ProcessTime& t) {
    const std::string qor = std::string(QOR_BIN_DIR) + "/qor";
    const std::string work = (bench_dir() / "work").string();
    const std::string log = (bench_dir() / "e2e.log").string();
    const auto started = steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const char* argv[] = {"qor", "run", program.c_str(), "--work", work.c_str(), "--log", log.c_str(), nullptr};
        ::execv(qor.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    return reap(pid, started, t);
}

// Two commands timed side by side, round by round: each one's times, and
// the ratios first / second of each round.
struct Paired {
    std::vector<double> first_cpu, first_wall, second_cpu, second_wall, cpu_ratio, wall_ratio;
    void add(const ProcessTime& first, const ProcessTime& second) {
        first_cpu.push_back(first.cpu);
        first_wall.push_back(first.wall);
        second_cpu.push_back(second.cpu);
        second_wall.push_back(second.wall);
        cpu_ratio.push_back(first.cpu / second.cpu);
        wall_ratio.push_back(first.wall / second.wall);
    }
    // Counters: each one's median seconds, and the median ratios.
    void report(benchmark::State& state, const std::string& first, const std::string& second) const {
        state.counters[first + "_cpu_s"] = median(first_cpu);
        state.counters[first + "_wall_s"] = median(first_wall);
        state.counters[second + "_cpu_s"] = median(second_cpu);
        state.counters[second + "_wall_s"] = median(second_wall);
        state.counters["cpu_ratio"] = median(cpu_ratio);
        state.counters["wall_ratio"] = median(wall_ratio);
    }
};

// `rounds` rounds of one run of `first` and one of `second` (each returns
// null, or what failed), the disk synced before each run so that it starts
// with nothing of the other's left to write (a commit's sync would write
// that too); `add` takes each round's two times. False, the benchmark
// skipped with the failure, when a run fails.
template <class First, class Second, class Add>
bool alternate(benchmark::State& state, int rounds, First first, Second second, Add add) {
    for (int r = 0; r < rounds; ++r) {
        ProcessTime a, b;
        ::sync();
        if (const char* failed = first(a)) {
            state.SkipWithError(failed);
            return false;
        }
        ::sync();
        if (const char* failed = second(b)) {
            state.SkipWithError(failed);
            return false;
        }
        add(a, b);
    }
    return true;
}

// qor and the read-parse-write loop side by side: `rounds` rounds of one
// run each, interleaved (the loop in a process of its own too), so that a
// change in the machine's speed hits both; the disk is synced before each. Counters: each one's median
// seconds, and the medians of the round-by-round ratios qor / loop of CPU
// and wall time.
void QorAgainstLoop(benchmark::State& state) {
    const int series = series_count() * static_cast<int>(state.range(0));
    const int rounds = static_cast<int>(state.range(1));
    prepare(series);
    const std::string program = (bench_dir() / "e2e.qor").string();
    Paired times;
    const auto qor_run = [&](ProcessTime& t) { return time_qor(program, t) ? nullptr : "qor run failed"; };
    const auto loop_run = [&](ProcessTime& t) {
        const auto started = steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(read_parse_write(bench_dir() / "work" / "loop.csv") < 0 ? 1 : 0);
        return reap(pid, started, t) ? nullptr : "the loop failed";
    };
    for (auto _ : state)
        if (!alternate(state, rounds, qor_run, loop_run, [&](const ProcessTime& q, const ProcessTime& l) { times.add(q, l); }))
            return;
    state.counters["series"] = series;
    times.report(state, "qor", "loop");
}
BENCHMARK(QorAgainstLoop)->Args({1, 5})->Args({4, 5})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The trading-day table against WEEKDAY side by side: `rounds` rounds of
// one run of each, interleaved, the disk synced before each. Counters: each
// one's median seconds, and the medians of the round-by-round ratios
// custom / WEEKDAY of CPU and wall time.
void TradingAgainstWeekday(benchmark::State& state) {
    prepare_trading();
    const int rounds = static_cast<int>(state.range(0));
    const std::string weekday = (bench_dir() / "trading_WEEKDAY.qor").string();
    const std::string custom = (bench_dir() / "trading_TRADING.qor").string();
    Paired times;
    const auto weekday_run = [&](ProcessTime& t) { return time_qor(weekday, t) ? nullptr : "the WEEKDAY run failed"; };
    const auto custom_run = [&](ProcessTime& t) { return time_qor(custom, t) ? nullptr : "the custom run failed"; };
    for (auto _ : state)
        if (!alternate(state, rounds, weekday_run, custom_run, [&](const ProcessTime& w, const ProcessTime& c) { times.add(c, w); }))
            return;
    state.counters["rows"] = static_cast<double>(kTradingSeries) * kTradingDays;
    times.report(state, "custom", "weekday");
}
BENCHMARK(TradingAgainstWeekday)->Arg(9)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The floor: the same rows and columns from a plain loop.
void PlainLoop(benchmark::State& state) {
    const int series = series_count() * static_cast<int>(state.range(0));
    const int n = days_total();
    for (auto _ : state) {
        std::FILE* out = std::fopen((bench_dir() / "work" / "floor.csv").string().c_str(), "wb");
        std::string line;
        line.reserve(1 << 20);
        line += "id,date,y,NEWYEAR,MLK,USPRESIDENTS,MEMORIAL,USINDEPENDENCE,LABOR,COLUMBUS,VETERANS,THANKSGIVING,"
                "CHRISTMAS,EASTER";
        for (int m = 1; m <= 12; ++m) line += ",M" + std::to_string(m);
        for (int d = 1; d <= 7; ++d) line += ",D" + std::to_string(d);
        line += '\n';
        for (int s = 1; s <= series; ++s) {
            for (int k = 0; k < n; ++k) {
                const sys_days day = kFirst + days{k};
                const year_month_day ymd{day};
                const unsigned wd = weekday{day}.c_encoding();
                put_number(line, s);
                line += ',';
                put_date(line, day);
                line += ',';
                put_number(line, 100 + (s * 7 + k * 13) % 97);
                // Holidays: fixed dates only, for the cost of the columns.
                const unsigned mo = static_cast<unsigned>(ymd.month()), dd = static_cast<unsigned>(ymd.day());
                const bool fixed[11] = {mo == 1 && dd == 1, false, false, false, mo == 7 && dd == 4, false, false,
                                        mo == 11 && dd == 11, false, mo == 12 && dd == 25, false};
                for (bool f : fixed) line += f ? ",1" : ",0";
                for (unsigned m = 1; m <= 12; ++m) line += m == mo ? ",1" : ",0";
                for (unsigned d = 0; d < 7; ++d) line += d == wd ? ",1" : ",0";
                line += '\n';
            }
            std::fwrite(line.data(), 1, line.size(), out);
            line.clear();
        }
        std::fclose(out);
        benchmark::DoNotOptimize(line.data());
        (void)(kEpoch);
    }
    state.counters["rows"] = static_cast<double>(series) * n;
}
BENCHMARK(PlainLoop)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
