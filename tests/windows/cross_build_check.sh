#!/usr/bin/env bash
# cross_build_check.sh KILLED_QOR NATIVE_QOR RUN_DIR: the two builds on one
# pair of folders A and B, a step writing a.x and b.y left after a.x was put
# in place and before b.y:
#  - left by qor.exe (killed_qor.exe, ended before the rename onto y.csv):
#    the Linux build (NATIVE_QOR) reading either data set fails, saying that
#    qor.exe settles it, never that a folder was moved, and changes no file;
#    then qor.exe settles it: both data sets new;
#  - left by the Linux build (killed by strace before that rename): qor.exe
#    either settles it (exit 0, both new) or fails saying the Linux build
#    settles it; the Linux build then settles it: both new.
# No run ends 0 while a.x and b.y are of two steps.
set -u
killed=$1 native=$2 run=$3
here=$(dirname "$0")
[ -x "$native" ] || { echo "no native qor at $native (make windows builds it)"; exit 1; }
command -v strace >/dev/null || { echo "strace is needed to end the Linux build at a rename"; exit 1; }
fail=0
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# step NAME EVENT A B: a step on series.csv with the event EVENT that writes
# a.x and b.y; read NAME LIB A B: a step that reads LIB.
step() {
  printf "LIBNAME a '%s'; LIBNAME b '%s';\nPROC VELDRANIX DATA=series; ID date INTERVAL=DAY; VAR y;\n  EVENTDEF %s = '01JAN2000'D; EVENTDUMMY OUT=a.x; EVENTDUMMY OUT=b.y; RUN;\n" \
    "$3" "$4" "$2" > "$run/$1.qor"
}
readone() {
  printf "LIBNAME a '%s'; LIBNAME b '%s';\nPROC VELDRANIX DATA=%s; ID date INTERVAL=DAY; VAR y;\n  EVENTDEF z = '02JAN2000'D; EVENTDUMMY OUT=work.r; RUN;\n" \
    "$3" "$4" "$2" > "$run/$1.qor"
}
setup() {
  rm -rf "$run" && mkdir -p "$run/a" "$run/b" "$run/work" || exit 1
  printf 'date,y\n2000-01-01,1\n2000-01-02,2\n2000-01-03,3\n' > "$run/work/series.csv"
  local wa wb
  wa=$(winpath "$run/a") wb=$(winpath "$run/b")
  step one one "$run/a" "$run/b"; step two two "$run/a" "$run/b"; step two_win two "$wa" "$wb"
  readone read_a a.x "$run/a" "$run/b"; readone read_b b.y "$run/a" "$run/b"
  readone read_a_win a.x "$wa" "$wb"; readone read_b_win b.y "$wa" "$wb"
}
linux() { "$native" run "$run/$1.qor" --work "$run/work" --log "$run/$1.txt"; }
windows() { bash "$here/wine.sh" run "$run/$1.qor" --work "$(winpath "$run/work")" --log "$run/$1.txt"; }
# The step each file of a.x and b.y holds.
steps() { for f in a/x.csv a/x.schema.json b/y.csv b/y.schema.json; do grep -q two "$run/$f" && echo two || echo one; done | tr '\n' ' '; }
files() { (cd "$run" && ls -A a b && cat a/x.csv a/x.schema.json b/y.csv b/y.schema.json) | md5sum; }

# Left by qor.exe.
setup
linux one || { echo "the first write failed:"; cat "$run/one.txt"; exit 1; }
QOR_CHECK_END_AT=replace:y.csv bash "$here/wine.sh" --exe "$killed" run "$run/two_win.qor" --work "$(winpath "$run/work")" --log "$run/two_win.txt"
[ "$(steps)" = "two two one one " ] || { echo "qor.exe was not ended between a.x and b.y: $(steps)"; cat "$run/two_win.txt"; exit 1; }
before=$(files)
for r in read_b read_a; do
  if linux $r; then echo "the Linux build read ${r#read_} of a step qor.exe left, exit 0"; fail=1; fi
  grep -q 'qor\.exe' "$run/$r.txt" || { echo "the Linux build does not say that qor.exe settles it:"; cat "$run/$r.txt"; fail=1; }
  ! grep -q 'moved' "$run/$r.txt" || { echo "the Linux build calls a folder moved:"; cat "$run/$r.txt"; fail=1; }
done
[ "$(files)" = "$before" ] || { echo "the Linux build changed files of the step qor.exe left"; fail=1; }
windows read_b_win || { echo "qor.exe did not settle its step:"; cat "$run/read_b_win.txt"; fail=1; }
[ "$(steps)" = "two two two two " ] || { echo "after qor.exe settled: $(steps)"; fail=1; }
linux read_a || { echo "the Linux build fails after qor.exe settled:"; cat "$run/read_a.txt"; fail=1; }

# Left by the Linux build.
setup
linux one || { echo "the first write failed:"; cat "$run/one.txt"; exit 1; }
strace -f -o /dev/null -e trace=rename -e inject=rename:signal=KILL:when=5 \
  "$native" run "$run/two.qor" --work "$run/work" --log "$run/two.txt"
[ "$(steps)" = "two two one one " ] || { echo "the Linux build was not ended between a.x and b.y: $(steps)"; exit 1; }
if windows read_b_win; then
  [ "$(steps)" = "two two two two " ] || { echo "qor.exe ended 0 on a step of two: $(steps)"; fail=1; }
else
  grep -q 'Linux' "$run/read_b_win.txt" || { echo "qor.exe does not say which build settles it:"; cat "$run/read_b_win.txt"; fail=1; }
  ! grep -q 'moved' "$run/read_b_win.txt" || { echo "qor.exe calls a folder moved:"; cat "$run/read_b_win.txt"; fail=1; }
fi
linux read_b || { echo "the Linux build did not settle its step:"; cat "$run/read_b.txt"; fail=1; }
[ "$(steps)" = "two two two two " ] || { echo "after the Linux build settled: $(steps)"; fail=1; }
exit $fail
