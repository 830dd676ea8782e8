#!/usr/bin/env bash
# Fails when a source would build or behave differently on one system
# without going through the kernel's platform seam (kernel/platform.h).
# Usage: check_portable.sh SOURCE_DIR (the faults on standard error; status
# 1 when there is one)
#
# - No preprocessor conditionals (#if, #ifdef, #ifndef, #elif, #elifdef,
#   #elifndef) anywhere: what differs by system is chosen by the build
#   (kernel/CMakeLists.txt). The layering check's fixture tree
#   (tests/layers/, never built but for its symbols.cpp files) holds some
#   on purpose: includes only one build reads.
# - No target_clones attribute: Windows has no run-time choice of a
#   function's build; QOR_PROCESSOR_VARIANTS (CMakeLists.txt) gives it where
#   the system has one.
# - No `long` or `unsigned long` (32 bits on Windows, 64 on Linux): use the
#   fixed-width types (`long long` and `long double` are the same on both).
# - System headers (POSIX, Windows) and the C library's calls that take a
#   file name or read the environment only in the platform implementations
#   and the module entry point; the tests and benchmarks run on Linux only.
#
# Every C and C++ source and header below SOURCE_DIR is read (of any
# suffix, in hidden folders too, whether git tracks it or not), except in
# .git and in build folders (holding CMakeCache.txt). Directives are read
# as the preprocessor reads them: line splices joined, comments (one
# running over lines too) taken out, "%:" read as "#", so "#/**/ifdef" and
# "%:ifdef" are conditionals like "#ifdef".
set -u
root=${1:-.}
cd "$root" || exit 2
find . -mindepth 1 -name .git -prune -o -type f -print | awk '
    { f = substr($0, 3); files[++n] = f }
    /\/CMakeCache\.txt$/ { d = f; sub(/\/[^\/]*$/, "/", d); skip[d] = 1 }
    END {
        for (i = 1; i <= n; ++i) {
            f = files[i]
            if (f !~ /\.(h|hh|hpp|hxx|h\+\+|H|inc|inl|ipp|tcc|tpp|txx|ixx|cppm|def|c|cc|cpp|cxx|c\+\+|C)$/) continue
            out = 1
            for (d in skip) if (substr(f, 1, length(d)) == d) { out = 0; break }
            if (out) print f
        }
    }' | LC_ALL=C sort | tr '\n' '\0' |
  xargs -0 -r awk '
    function say(what) { printf "%s:%d: %s\n", FILENAME, first, what > "/dev/stderr"; bad = 1 }
    # The code of the logical line s: comments (incomment carries one over
    # lines) and string and character literals taken out.
    function code_of(s,   out, i, n, c, j, rest) {
      out = ""; i = 1; n = length(s)
      while (i <= n) {
        if (incomment) {
          j = index(substr(s, i), "*/")
          if (!j) return out
          i += j + 1; incomment = 0; out = out " "; continue
        }
        c = substr(s, i, 1)
        if (c == "/" && substr(s, i + 1, 1) == "/") return out
        if (c == "/" && substr(s, i + 1, 1) == "*") { incomment = 1; i += 2; continue }
        if (c == "\"" || (c == q && substr(out, length(out)) !~ /[0-9A-Fa-f]/)) {
          rest = substr(s, i + 1)
          if (c == "\"") j = match(rest, /^([^"\\]|\\.)*"/)
          else j = match(rest, charlit)
          if (j) { i += RLENGTH + 1; continue }
          return out
        }
        out = out c; ++i
      }
      return out
    }
    BEGIN { q = "\047"; charlit = "^([^" q "\\\\]|\\\\.)*" q }
    FNR == 1 {
      exempt = FILENAME ~ /^(\.\/)?(kernel\/platform_[a-z]+\.cpp|modules\/dll_entry\.cpp|tests\/|bench\/)/
      fixture = FILENAME ~ /^(\.\/)?tests\/layers\//
      incomment = 0; line = ""
    }
    {
      # A line splice joins the next line to this one.
      if (line == "") first = FNR
      line = line $0
      if (line ~ /\\[ \t\r]*$/) { sub(/\\[ \t\r]*$/, "", line); next }
      s = line; line = ""
      code = code_of(s)
      # A directive: "#" or "%:" first (comments before and after it read
      # as blanks).
      directive = code
      if (match(directive, /^[ \t\f\v\r]*(#|%:)/) && substr(directive, RLENGTH + 1, 1) != "#" &&
          substr(directive, RLENGTH + 1, 2) != "%:") {
        directive = substr(directive, RLENGTH + 1)
        sub(/^[ \t\f\v\r]*/, "", directive)
        directive = "#" directive
      } else directive = ""
      if (!fixture && directive ~ /^#(if|ifdef|ifndef|elif|elifdef|elifndef)([^A-Za-z0-9_]|$)/)
        say("a preprocessor conditional; put what differs by system behind kernel/platform.h")
      if (code ~ /target_clones/)
        say("target_clones; write QOR_PROCESSOR_VARIANTS before the function")
      plain = code
      gsub(/long[ \t]+(long|double)/, "", plain)
      if (plain ~ /(^|[^A-Za-z0-9_])long([^A-Za-z0-9_]|$)/)
        say("long is 32 bits on Windows; use a fixed-width type")
      if (!exempt && directive ~ /^#include[ \t]*<(sys\/|(unistd|fcntl|dlfcn|windows|io|direct|process|shellapi|locale|pthread|dirent)\.h>)/)
        say("a system header; use kernel/platform.h")
      if (!exempt && code ~ /(^|[^A-Za-z0-9_])(fopen|freopen|rename|mkstemp|getenv|dlopen)[ \t]*\(/)
        say("a file, module or environment call; use kernel/platform.h (names in UTF-8 on every system)")
    }
    END { exit bad }' || exit 1
