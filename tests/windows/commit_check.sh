#!/usr/bin/env bash
# commit_check.sh HOLD_OPEN RUN_DIR: under Wine,
#  - a step writes WORK.A then WORK.B while another program (hold_open.exe)
#    holds b.csv open: the step fails saying that the file is in use and
#    puts A back by itself (never "could not be put back"); both keep their
#    previous files, and once the other program lets go the next write
#    leaves no file of the failed step;
#  - a folder at the name of A's journal copy (.a.csv.commit): the write
#    fails saying that it is a folder, as on Linux.
set -u
holder=$1 run=$2
here=$(dirname "$0")
rm -rf "$run" && mkdir -p "$run/work" || exit 1
printf 'date,y\n2000-01-01,1\n2000-01-02,2\n2000-01-03,3\n' > "$run/work/series.csv"
printf "PROC VELDRANIX DATA=series; ID date INTERVAL=DAY; VAR y;\n  EVENTDEF a = '01JAN2000'D; EVENTDUMMY OUT=a; EVENTDUMMY OUT=b; RUN;\n" > "$run/first.qor"
printf "PROC VELDRANIX DATA=series; ID date INTERVAL=DAY; VAR y;\n  EVENTDEF b = '02JAN2000'D; EVENTDUMMY OUT=a; EVENTDUMMY OUT=b; RUN;\n" > "$run/second.qor"
qor() { bash "$here/wine.sh" run "$run/$1.qor" --work "$run/work" --log "$run/$1.txt"; }
pairs() { cat "$run/work/a.csv" "$run/work/a.schema.json" "$run/work/b.csv" "$run/work/b.schema.json"; }
fail=0
qor first || { echo "the first write failed:"; cat "$run/first.txt"; exit 1; }
before=$(pairs)
bash "$here/wine.sh" --exe "$holder" "$run/work/b.csv" "$run/ready" "$run/release" &
holding=$!
for _ in $(seq 1 600); do [ -f "$run/ready" ] && break; sleep 0.1; done
if [ ! -f "$run/ready" ]; then
  echo "the other program did not open b.csv"; touch "$run/release"; wait $holding; exit 1
fi
qor second
status=$?
touch "$run/release"
wait $holding
[ "$status" != 0 ] || { echo "the write ended with exit status 0"; fail=1; }
[ "$(pairs)" = "$before" ] || { echo "WORK.A or WORK.B changed"; fail=1; }
grep -q 'the file is in use by another program' "$run/second.txt" ||
  { echo "the write does not say that b.csv is in use:"; cat "$run/second.txt"; fail=1; }
! grep -q 'put back' "$run/second.txt" || { echo "the step did not put A back by itself:"; cat "$run/second.txt"; fail=1; }
qor first || { echo "the write after the other program let go failed:"; cat "$run/first.txt"; fail=1; }
listing=$(ls -A "$run/work" | grep -v '^\.qor\.lock$' | tr '\n' ' ')
[ "$listing" = "a.csv a.schema.json b.csv b.schema.json series.csv " ] || { echo "files left in work: $listing"; fail=1; }

before=$(pairs)
mkdir "$run/work/.a.csv.commit"
qor second
status=$?
[ "$status" != 0 ] || { echo "the write beside a folder .a.csv.commit ended with exit status 0"; fail=1; }
[ "$(pairs)" = "$before" ] || { echo "WORK.A or WORK.B changed beside a folder .a.csv.commit"; fail=1; }
grep -q '^ERROR: Output data set WORK.A could not be written: .*/\.a\.csv\.commit is a folder, not a file' "$run/second.txt" ||
  { echo "the write does not say that .a.csv.commit is a folder:"; cat "$run/second.txt"; fail=1; }
exit $fail
