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
. "$here/held_output.sh"
write_programs dum
printf "PROC VELDRANIX DATA=dum; ID date INTERVAL=DAY; RUN;\n" > "$run/read.qor"
qor first || { echo "the first write failed:"; cat "$run/first.txt"; exit 1; }
before=$(cat "$run/work/dum.csv" "$run/work/dum.schema.json")
hold dum.csv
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
