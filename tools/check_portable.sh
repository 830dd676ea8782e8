#!/usr/bin/env bash
# Fails when a source would build or behave differently on one system
# without going through the kernel's platform seam (kernel/platform.h).
# Usage: check_portable.sh SOURCE_DIR
#
# - No preprocessor conditionals (#if, #ifdef, #ifndef, #elif) anywhere:
#   what differs by system is chosen by the build (kernel/CMakeLists.txt).
#   The layering check's fixture tree (tests/layers/, never built but for
#   its symbols.cpp files) holds some on purpose: includes only one build
#   reads.
# - No target_clones attribute: Windows has no run-time choice of a
#   function's build; QOR_PROCESSOR_VARIANTS (CMakeLists.txt) gives it where
#   the system has one.
# - No `long` or `unsigned long` (32 bits on Windows, 64 on Linux): use the
#   fixed-width types (`long long` and `long double` are the same on both).
# - System headers (POSIX, Windows) and the C library's calls that take a
#   file name or read the environment only in the platform implementations
#   and the module entry point; the tests and benchmarks run on Linux only.
set -u
root=${1:-.}
cd "$root" || exit 2
{ git ls-files -z '*.cpp' '*.h' '*.hpp' '*.inc' 2>/dev/null ||
  find . -name '*.cpp' -print0 -o -name '*.h' -print0; } |
  xargs -0 awk '
    function say(what) { printf "%s:%d: %s\n", FILENAME, FNR, what; bad = 1 }
    FNR == 1 {
      exempt = FILENAME ~ /^(\.\/)?(kernel\/platform_[a-z]+\.cpp|modules\/dll_entry\.cpp|tests\/|bench\/)/
      fixture = FILENAME ~ /^(\.\/)?tests\/layers\//
    }
    {
      # Comments and string literals removed, so their words do not count.
      code = $0
      gsub(/"([^"\\]|\\.)*"/, "", code)
      sub(/\/\/.*$/, "", code)
      if (!fixture && code ~ /^[ \t]*#[ \t]*(if|ifdef|ifndef|elif)([^a-z_]|$)/)
        say("a preprocessor conditional; put what differs by system behind kernel/platform.h")
      if (code ~ /target_clones/)
        say("target_clones; write QOR_PROCESSOR_VARIANTS before the function")
      plain = code
      gsub(/long[ \t]+(long|double)/, "", plain)
      if (plain ~ /(^|[^A-Za-z0-9_])long([^A-Za-z0-9_]|$)/)
        say("long is 32 bits on Windows; use a fixed-width type")
      if (!exempt && code ~ /^[ \t]*#[ \t]*include[ \t]*<(sys\/|(unistd|fcntl|dlfcn|windows|io|direct|process|shellapi|locale|pthread|dirent)\.h>)/)
        say("a system header; use kernel/platform.h")
      if (!exempt && code ~ /(^|[^A-Za-z0-9_])(fopen|freopen|rename|mkstemp|getenv|dlopen)[ \t]*\(/)
        say("a file, module or environment call; use kernel/platform.h (names in UTF-8 on every system)")
    }
    END { exit bad }'
