// An inline copy of series' function: allowed, the front end may use series.
namespace fixture {
inline int shared_width() { return 8; }
int (*front_width)() = &shared_width;
int front_run_limit() { return 3; }
int front_budget() { return 4; }
inline int series_mark() { return 5; }
int (*front_mark)() = &series_mark;
}  // namespace fixture
