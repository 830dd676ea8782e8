#!/usr/bin/env bash
# Makes the folders that earlier versions of qor leave when a step over two
# or three libraries is ended (as a kill would) before each file operation
# of its commit: the raw material of earlier_journals.txt.
#
#   earlier_journals.sh OUT VERSION=BUILD...
#
# BUILD is a version's build folder (kernel/libqorkernel.a, the objects of
# the qor command, bin/qorkalma.so). Each version's qor is linked again with
# a hook that ends the process before the Nth file operation the kernel's
# fault hook sees (QOR_END_AT=N), so the kill points are the kernel's own.
# For each version and shape, OUT/VERSION-SHAPE-N/ holds the project folder
# p/ as the killed step left it (hard links kept), `identities` (each
# library's folder, its device and inode, and its path) and `operation`
# (the operation ended before). The test's pack mode
# (QOR_EARLIER_JOURNALS_PACK=OUT) turns OUT into the fixture.
#
# Shapes: "two" writes A.KD and A.CAL (written before) and B.DUM (written
# for the first time); "three" writes A.KD, B.CAL and C.DUM, all written
# before. The second version of each output differs from the first in its
# CSV and in its sidecar.
set -euo pipefail
out=$1
shift
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/hook.cpp" <<'EOF'
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
namespace qor::kernel::platform {
using FaultHook = bool (*)(const char* operation, const std::string& path);
void set_fault_hook(FaultHook hook);
}
namespace {
long long g_end_at = 0, g_seen = 0;
const char* g_log = nullptr;
bool hook(const char* operation, const std::string& path) {
    ++g_seen;
    if (g_log != nullptr)
        if (FILE* f = std::fopen(g_log, "a")) {
            std::fprintf(f, "%s %s\n", operation, path.c_str());
            std::fclose(f);
        }
    if (g_seen == g_end_at) ::_exit(0);
    return false;
}
struct Install {
    Install() {
        const char* at = std::getenv("QOR_END_AT");
        g_log = std::getenv("QOR_OPERATIONS");
        if (at != nullptr) g_end_at = std::atoll(at);
        if (at != nullptr || g_log != nullptr) qor::kernel::platform::set_fault_hook(&hook);
    }
} g_install;
}
EOF
c++ -O2 -std=c++20 -c "$work/hook.cpp" -o "$work/hook.o"

program() {  # program SHAPE VERSION
    local p=$work/p
    echo "LIBNAME a '$p/A'; LIBNAME b '$p/B'; LIBNAME c '$p/C';"
    echo "PROC KALMARKS DATA=small; ID date INTERVAL=DAY; VAR y;"
    if [ "$2" = 1 ]; then
        echo "  KALMARKDEF k = '02JAN1990'D; EVENTDEF e = '03JAN1990'D;"
        label=one
    else
        echo "  KALMARKDEF k = '02FEB1990'D; EVENTDEF e = '03FEB1990'D; EVENTDEF f = '04FEB1990'D;"
        label=two
    fi
    if [ "$1" = two ]; then
        echo "  KALMARKDATA OUT=a.kd(LABEL='$label'); KALMARKCALENDAR OUT=a.cal;"
        [ "$2" = 2 ] && echo "  EVENTDUMMY OUT=b.dum;"
    else
        echo "  KALMARKDATA OUT=a.kd(LABEL='$label'); KALMARKCALENDAR OUT=b.cal; EVENTDUMMY OUT=c.dum;"
    fi
    echo "RUN;"
}

fresh() {
    rm -rf "$work/p"
    mkdir -p "$work/p/A" "$work/p/B" "$work/p/C" "$work/p/W"
    cp "$work/small.csv" "$work/p/W/small.csv"
}

{
    echo "date,y"
    for i in $(seq 0 39); do echo "$(date -u -d "1990-01-01 + $i day" +%F),$((i % 7))"; done
} > "$work/small.csv"

for spec in "$@"; do
    version=${spec%%=*}
    build=${spec#*=}
    bin=$work/$version
    mkdir -p "$bin"
    c++ -O2 "$build/kernel/CMakeFiles/qor.dir/main.cpp.o" "$build/kernel/CMakeFiles/qor.dir/cli.cpp.o" "$work/hook.o" \
        -o "$bin/qor" "$build/kernel/libqorkernel.a" "$build/libqorinterval.a" "$build/libqorhost.a" -ldl -lpthread
    cp "$build/bin/qorkalma.so" "$build/bin/qorveldr.so" "$bin/"
    for shape in two three; do
        program $shape 1 > "$work/v1.qor"
        program $shape 2 > "$work/v2.qor"
        fresh
        "$bin/qor" run "$work/v1.qor" --work "$work/p/W" --log /dev/null
        rm -f "$work/ops"
        QOR_OPERATIONS=$work/ops "$bin/qor" run "$work/v2.qor" --work "$work/p/W" --log /dev/null
        n=$(wc -l < "$work/ops")
        for k in $(seq 1 "$n"); do
            fresh
            "$bin/qor" run "$work/v1.qor" --work "$work/p/W" --log /dev/null
            QOR_END_AT=$k "$bin/qor" run "$work/v2.qor" --work "$work/p/W" --log /dev/null || true
            case_dir=$out/$version-$shape-$k
            rm -rf "$case_dir"
            mkdir -p "$case_dir"
            cp -a "$work/p" "$case_dir/p"
            for lib in A B C; do echo "$lib $(stat -c '%d %i' "$work/p/$lib") $work/p/$lib"; done > "$case_dir/identities"
            sed -n "${k}p" "$work/ops" | sed "s|$work/p/||" > "$case_dir/operation"
        done
        # The outputs as each version of the step writes them whole.
        fresh
        "$bin/qor" run "$work/v1.qor" --work "$work/p/W" --log /dev/null
        rm -rf "$out/$version-$shape-v1" "$out/$version-$shape-v2"
        mkdir -p "$out/$version-$shape-v1" "$out/$version-$shape-v2"
        cp -a "$work/p" "$out/$version-$shape-v1/p"
        "$bin/qor" run "$work/v2.qor" --work "$work/p/W" --log /dev/null
        cp -a "$work/p" "$out/$version-$shape-v2/p"
        echo "$version $shape: $n operations"
    done
done
