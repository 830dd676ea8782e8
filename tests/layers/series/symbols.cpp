// The front end's function declared by hand (a fault); an inline function
// that the front end builds too (allowed: this layer has its own).
namespace fixture {
int interval_span(const char* text);
int front_run_limit();
inline int shared_width() { return 8; }
int (*series_width)() = &shared_width;
int series_mark() { return 5; }
int series_pick() { return interval_span("x") + front_run_limit(); }
}  // namespace fixture
