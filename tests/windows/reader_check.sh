#!/usr/bin/env bash
# reader_check.sh HOLD_OPEN RUN_DIR: under Wine, a step writes WORK.DUM
# while dum.csv is held open, shared for deleting (Windows still refuses to
# rename over it):
#   - by a run of qor reading it (hold_open.exe opening it as qor does): the
#     step waits for the reader, says so in a NOTE, and ends 0 with the new
#     data set once the reader lets go;
#   - by another program: the step fails saying that the file is in use by
#     another program and that the step can be run again once it lets go,
#     never a bare "Permission denied"; the data set keeps its files, and
#     the step run again after the program let go writes it.
set -u
holder=$1 run=$2
here=$(dirname "$0")
. "$here/held_output.sh"
write_programs dum
fail=0
qor first || { echo "the first write failed:"; cat "$run/first.txt"; exit 1; }
first=$(cat "$run/work/dum.csv" "$run/work/dum.schema.json")

# A run of qor reads dum.csv until the step says that it waits for it
# (however long a busy machine takes to get there: five minutes at most),
# or until the step ends.
hold dum.csv qor
qor second &
writing=$!
deadline=$((SECONDS + 300))
while [ $SECONDS -lt $deadline ]; do
  grep -q '^NOTE: Waiting for .*dum.csv' "$run/second.txt" 2>/dev/null && break
  kill -0 $writing 2>/dev/null || break
  sleep 0.1
done
touch "$run/release"
wait $holding
wait $writing
status=$?
[ "$status" = 0 ] || { echo "the write beside a reader ended with exit status $status:"; cat "$run/second.txt"; fail=1; }
grep -q '^NOTE: Waiting for .*dum.csv: another run of qor reads it' "$run/second.txt" ||
  { echo "the write does not say that it waits for the reader:"; cat "$run/second.txt"; fail=1; }
second=$(cat "$run/work/dum.csv" "$run/work/dum.schema.json")
[ "$second" != "$first" ] || { echo "WORK.DUM is not the new data set"; fail=1; }

# Another program holds it open, shared for deleting.
hold dum.csv shared
qor first
status=$?
touch "$run/release"
wait $holding
[ "$status" != 0 ] || { echo "the write beside another program ended with exit status 0"; fail=1; }
grep -q '^ERROR: Output data set WORK.DUM could not be written: the file is in use by another program.*can be run again once that program lets go of it' "$run/first.txt" ||
  { echo "the write does not say that dum.csv is in use and that it can be run again:"; cat "$run/first.txt"; fail=1; }
! grep -q 'Permission denied' "$run/first.txt" || { echo "the write says Permission denied:"; cat "$run/first.txt"; fail=1; }
! grep -q 'a run that can write to' "$run/first.txt" || { echo "the write sends a run that can write elsewhere:"; cat "$run/first.txt"; fail=1; }
[ "$(cat "$run/work/dum.csv" "$run/work/dum.schema.json")" = "$second" ] || { echo "WORK.DUM changed"; fail=1; }
qor first || { echo "the write after the other program let go failed:"; cat "$run/first.txt"; fail=1; }
[ "$(cat "$run/work/dum.csv" "$run/work/dum.schema.json")" = "$first" ] || { echo "WORK.DUM is not the first data set again"; fail=1; }
listing=$(ls -A "$run/work" | grep -v '^\.qor\.lock$' | tr '\n' ' ')
[ "$listing" = "dum.csv dum.schema.json series.csv " ] || { echo "files left in work: $listing"; fail=1; }
exit $fail
