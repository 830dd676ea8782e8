// The kernel sits on host and interval only: series and front are out of
// reach.
namespace fixture {
int host_ticks();
int series_pick();
int shared_width();
int kernel_sessions() { return 1; }
int kernel_pick() { return host_ticks() + series_pick() + shared_width(); }
}  // namespace fixture
