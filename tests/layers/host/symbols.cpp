// Declared by hand: the kernel's function, which the host layer may not use.
namespace fixture {
int kernel_sessions();
int host_ticks() { return 1; }
int host_sessions() { return kernel_sessions(); }
}  // namespace fixture
