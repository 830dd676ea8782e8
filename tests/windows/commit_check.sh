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
. "$here/held_output.sh"
write_programs a b
pairs() { cat "$run/work/a.csv" "$run/work/a.schema.json" "$run/work/b.csv" "$run/work/b.schema.json"; }
fail=0
qor first || { echo "the first write failed:"; cat "$run/first.txt"; exit 1; }
before=$(pairs)
hold b.csv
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
