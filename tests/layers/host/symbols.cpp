// Declared by hand: the kernel's function, which the host layer may not use.
// Written by hand: a weak copy of the front end's function, which the linker
// would take in place of the real one.
namespace fixture {
int kernel_sessions();
int host_ticks() { return 1; }
int host_sessions() { return kernel_sessions(); }
[[gnu::weak]] int front_budget() { return 4; }
}  // namespace fixture
