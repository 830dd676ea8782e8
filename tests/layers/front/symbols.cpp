namespace fixture {
inline int shared_width() { return 8; }
int (*front_width)() = &shared_width;
int front_run_limit() { return 3; }
}  // namespace fixture
