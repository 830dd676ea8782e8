#!/usr/bin/env bash
# ninja_status.sh CXX NINJA: the layering check finds the objects a ninja
# build would compile again whatever NINJA_STATUS its caller set (unset,
# the default, another format, empty), and so never judges a changed
# command line by the dependency log of the one before.
# A tree of one source, series/a.cpp, is built by ninja with its
# dependency log; its command line then gains "-include front/parse.h"
# (as compile_commands.json says), so the log, which names only a.cpp, is
# out of date: the check must compile the source again as the build now
# does and name the include of front/parse.h.
set -u
cxx=$1 ninja=$2
check=$(cd "$(dirname "$0")/../../tools" && pwd)/check_layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/series" "$work/src/front" "$work/build" || exit 2
printf 'int a() { return 1; }\n' >"$work/src/series/a.cpp"
printf 'int parse();\n' >"$work/src/front/parse.h"
build_ninja() {
    printf '%s\n' "flags = $1" "rule cxx" "  command = $cxx \$flags -MD -MF \$out.d -o \$out -c \$in" "  deps = gcc" \
        "  depfile = \$out.d" "  description = Building CXX object \$out" "build series/a.o: cxx ../src/series/a.cpp" \
        >"$work/build/build.ninja"
}
build_ninja "-I../src"
"$ninja" -C "$work/build" >/dev/null || { echo "the tree cannot be built"; exit 2; }
build_ninja "-I../src -include front/parse.h"
cat >"$work/build/compile_commands.json" <<EOF
[
{
  "directory": "$work/build",
  "command": "$cxx -I../src -include front/parse.h -MD -MF series/a.o.d -o series/a.o -c ../src/series/a.cpp",
  "file": "../src/series/a.cpp"
}
]
EOF
want="series/a.cpp: includes front/parse.h (as the build compiles it), above or beside its layer (series)"
# The check finds ninja by its name.
PATH=$(dirname "$ninja"):$PATH
status=0
for form in unset '[%f/%t] ' '%p ' '' '%e %r [%s/%t] '; do
    if [ "$form" = unset ]; then
        got=$(env -u NINJA_STATUS bash "$check" --cxx "$cxx" --compile-commands "$work/build/compile_commands.json" "$work/src" 2>&1 >/dev/null)
    else
        got=$(NINJA_STATUS=$form bash "$check" --cxx "$cxx" --compile-commands "$work/build/compile_commands.json" "$work/src" 2>&1 >/dev/null)
    fi
    rc=$?
    [ "$form" = unset ] || form="\"$form\""
    if [ $rc != 1 ] || [ "$got" != "$want" ]; then
        echo "NINJA_STATUS $form: the check ended with status $rc and said:"
        echo "${got:-(nothing)}"
        status=1
    fi
done
[ $status = 0 ] && echo "the changed command line is judged as the build now compiles it, whatever NINJA_STATUS says"
exit $status
