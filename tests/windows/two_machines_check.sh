#!/usr/bin/env bash
# two_machines_check.sh HOLD_CHECK RUN_DIR: a writer's hold on its file
# (hold_check.exe hold) under the prefix of these checks is seen by a probe
# under a second Wine prefix, as by another machine on the same folder,
# whose own Wine server sees only what the file system is told; once
# released, it is no longer seen.
set -u
holder=$1 run=$2
here=$(dirname "$0")
rm -rf "$run" && mkdir -p "$run/shared" || exit 1
other="$run/prefix"
on_other() { WINEPREFIX=$other bash "$here/wine.sh" "$@"; }
on_other --create || exit 1
bash "$here/wine.sh" --exe "$holder" hold "$run/shared/.x.csv.tmp.1-00" "$run/ready" "$run/release" &
holding=$!
for _ in $(seq 1 600); do [ -f "$run/ready" ] && break; sleep 0.1; done
fail=0
if [ ! -f "$run/ready" ]; then
  echo "the writer did not hold its file"; fail=1
else
  on_other --exe "$holder" probe "$run/shared/.x.csv.tmp.1-00"
  status=$?
  [ "$status" = 0 ] || { echo "the other machine does not see the hold (probe status $status)"; fail=1; }
fi
touch "$run/release"
wait $holding || { echo "the writer failed"; fail=1; }
on_other --exe "$holder" probe "$run/shared/.x.csv.tmp.1-00"
status=$?
[ "$status" = 1 ] || { echo "the other machine sees a hold released (probe status $status)"; fail=1; }
on_other --remove
exit $fail
