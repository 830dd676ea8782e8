#!/usr/bin/env bash
# in_use_check.sh HOLD_OPEN RUN_DIR: under Wine, a step writes WORK.DUM
# while another program (hold_open.exe) holds dum.csv open without sharing
# it for deleting. The step fails saying that the file is in use, never
# that the output could not be put back; the data set keeps its previous
# files and a reader meanwhile reads it. Once the other program lets go,
# the next write replaces it and no file of the failed step is left.
set -u
holder=$1 run=$2
here=$(dirname "$0")
rm -rf "$run" && mkdir -p "$run/work" || exit 1
printf 'date,y\n2000-01-01,1\n2000-01-02,2\n2000-01-03,3\n' > "$run/work/series.csv"
printf "PROC VELDRANIX DATA=series; ID date INTERVAL=DAY; VAR y;\n  EVENTDEF a = '01JAN2000'D; EVENTDUMMY OUT=dum; RUN;\n" > "$run/first.qor"
printf "PROC VELDRANIX DATA=series; ID date INTERVAL=DAY; VAR y;\n  EVENTDEF b = '02JAN2000'D; EVENTDUMMY OUT=dum; RUN;\n" > "$run/second.qor"
printf "PROC VELDRANIX DATA=dum; ID date INTERVAL=DAY; RUN;\n" > "$run/read.qor"
qor() { bash "$here/wine.sh" run "$run/$1.qor" --work "$run/work" --log "$run/$1.txt"; }
qor first || { echo "the first write failed:"; cat "$run/first.txt"; exit 1; }
before=$(cat "$run/work/dum.csv" "$run/work/dum.schema.json")
bash "$here/wine.sh" --exe "$holder" "$run/work/dum.csv" "$run/ready" "$run/release" &
holding=$!
for _ in $(seq 1 600); do [ -f "$run/ready" ] && break; sleep 0.1; done
if [ ! -f "$run/ready" ]; then
  echo "the other program did not open dum.csv"; touch "$run/release"; wait $holding; exit 1
fi
qor second
status=$?
qor read
read_status=$?
touch "$run/release"
wait $holding
fail=0
[ "$status" != 0 ] || { echo "the write ended with exit status 0"; fail=1; }
grep -q '^ERROR: Output data set WORK.DUM could not be written: the file is in use by another program' "$run/second.txt" ||
  { echo "the write does not say that dum.csv is in use:"; cat "$run/second.txt"; fail=1; }
! grep -q 'put back' "$run/second.txt" || { echo "the write says the output could not be put back:"; cat "$run/second.txt"; fail=1; }
[ "$(cat "$run/work/dum.csv" "$run/work/dum.schema.json")" = "$before" ] || { echo "WORK.DUM changed"; fail=1; }
[ "$read_status" = 0 ] && ! grep -q '^ERROR' "$run/read.txt" || { echo "the reader failed:"; cat "$run/read.txt"; fail=1; }
qor first || { echo "the write after the other program let go failed:"; cat "$run/first.txt"; fail=1; }
listing=$(ls -A "$run/work" | grep -v '^\.qor\.lock$' | tr '\n' ' ')
[ "$listing" = "dum.csv dum.schema.json series.csv " ] || { echo "files left in work: $listing"; fail=1; }
exit $fail
