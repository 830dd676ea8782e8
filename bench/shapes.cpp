// Each event shape over a daily axis of 100,000 points with ALL windows
// (both counts 0: every occurrence reaches every point), for 1 to 64
// occurrences. The time per point and occurrence stays flat: drawing is
// linear in points times occurrences.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/support.h"
#include "eval/shape_dispatch.h"
#include "events/store.h"
#include "host/missing.h"
#include "interval/axis.h"
#include "interval/interval.h"

namespace {

// Points on the daily axis, and the length of the series drawn into.
constexpr int64_t kPoints = 100000;

struct DailyAxis {
    std::vector<double> values = std::vector<double>(kPoints);
    qor::SeriesAxis axis{};
    DailyAxis() {
        axis.interval.desc = qor::bench::interval("DAY");
        qor::zintnxa_axis(&axis.interval.desc, 0, 0, kPoints, "B", nullptr, values.data());
        axis.first_value = values[0];
        axis.values = values.data();
        axis.points = kPoints;
        axis.id_format = 99;
    }
};

// Indexed by shape − 1, so shape arguments 1 to 10 map to POINT through LOG.
const char* const kNames[] = {"POINT", "LS", "RAMP", "TR", "TC", "LINEAR", "QUAD", "CUBIC", "INVERSE", "LOG"};

void Shape(benchmark::State& state) {
    // Static, so the axis is built once and shared by every run.
    static DailyAxis daily;
    const auto shape = static_cast<int32_t>(state.range(0));
    const int64_t occurrences = state.range(1);
    auto def = std::make_unique<qor::events::EventDef>();
    def->eff.shape = static_cast<uint32_t>(shape);
    def->eff.value = 1.5;
    def->eff.before = 0;  // ALL
    def->eff.after = 0;   // ALL
    def->eff.tcparm = 0.999;
    def->eff.rule = qor::events::kRuleAdd;
    def->eff.before_slope = qor::events::kSlopeGrowth;
    def->eff.after_slope = qor::events::kSlopeDecay;
    std::vector<double> series(kPoints);
    for (auto _ : state) {
        // The series is reset to missing before each pass, so every pass draws onto the same
        // starting state.
        std::fill(series.begin(), series.end(), qor::missing_value());
        for (int64_t j = 0; j < occurrences; ++j) {
            // Places each occurrence at the middle of one of occurrences equal slices. With one
            // occurrence it falls at day 50,000; with 16, the first falls at day 100,000 / 32 =
            // 3125.
            const double date = static_cast<double>((2 * j + 1) * kPoints / (2 * occurrences));
            qor::eval::zevt_draw_shape(shape, date, qor::events::kTimingDate, def.get(), nullptr, daily.axis,
                                       series.data());
        }
        benchmark::DoNotOptimize(series.data());
    }
    state.SetLabel(kNames[shape - 1]);
    // Items are points × occurrences, so time per item shows the cost per point per occurrence.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPoints * occurrences);
}
BENCHMARK(Shape)->ArgsProduct({{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 16, 64}})->Unit(benchmark::kMillisecond);

}  // namespace
