#include <cstring>
// The host below, and the C library, which no layer defines: both allowed.
namespace fixture {
int host_ticks();
int interval_span(const char* text) { return host_ticks() + static_cast<int>(std::strlen(text)); }
}  // namespace fixture
