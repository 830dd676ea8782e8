#include <cstring>
// The host below, and the C library, which no layer defines: both allowed.
// An inline copy of a function that series defines outright: a fault.
namespace fixture {
int host_ticks();
int interval_span(const char* text) { return host_ticks() + static_cast<int>(std::strlen(text)); }
inline int series_mark() { return 5; }
int (*interval_mark)() = &series_mark;
}  // namespace fixture
