#!/usr/bin/env bash
# check.sh QOR PROGRAM SOURCE_DIR RUN_DIR
set -u
qor=$1 program=$2 src=$3 run=$4
base=${program%.qor}
rm -rf "$run" && mkdir -p "$run/work"
"$qor" run "$program" --work "$run/work" --log "$run/log.txt"
status=$?
want_status=0
[ -f "$base.status" ] && want_status=$(cat "$base.status")
fail=0
if [ "$status" != "$want_status" ]; then
  echo "exit status $status, expected $want_status"; fail=1
fi
sed "s|$src|\$SRC|g" "$run/log.txt" > "$run/log.norm"
if ! diff -u "$base.log" "$run/log.norm"; then fail=1; fi
if [ -d "$base.out" ]; then
  for f in "$base.out"/*; do
    name=$(basename "$f")
    if ! diff -u "$f" "$run/work/$name"; then fail=1; fi
  done
fi
exit $fail
