// End to end: `qor run` of a VELDRANIX step over generated daily series
// (BY id, 10 years each) with the ten federal holidays and Easter by
// EVENTKEY, the month and day-of-week dummies by group name and one
// EVENTDUMMY OUT=, beside the floor: the same output CSV written by a
// plain loop. Counters: rows written, the run's peak memory (MiB).
// QOR_BENCH_SERIES sets the number of series (default 1000). The second
// argument 1 runs the step with too little memory for a group's values, so
// that they go through the scratch files.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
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

void QorRun(benchmark::State& state) {
    const int series = series_count() * static_cast<int>(state.range(0));
    prepare(series);
    const std::string qor = std::string(QOR_BIN_DIR) + "/qor";
    const std::string program = (bench_dir() / (state.range(1) != 0 ? "e2e_scratch.qor" : "e2e.qor")).string();
    const std::string work = (bench_dir() / "work").string();
    const std::string log = (bench_dir() / "e2e.log").string();
    int64_t peak_kib = 0;
    for (auto _ : state) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(qor.c_str(), "qor", "run", program.c_str(), "--work", work.c_str(), "--log", log.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        struct rusage usage {};
        ::wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("qor run failed");
        peak_kib = usage.ru_maxrss;
    }
    state.counters["series"] = series;
    state.counters["rows"] = static_cast<double>(series) * days_total();
    state.counters["peak_MiB"] = static_cast<double>(peak_kib) / 1024.0;
}
BENCHMARK(QorRun)
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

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
