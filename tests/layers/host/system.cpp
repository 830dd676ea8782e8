// An include only the Windows build reads, under a conditional written with
// a comment after the # and a branch that stops the compiler elsewhere.
# /* the Windows build */ ifdef _WIN32
#include <windows.h>
#include "front/options.h"
#elif !defined(__unix__)
#error "a system this code does not know"
#else
#include <unistd.h>
#endif
