#!/usr/bin/env bash
# check.sh QOR PROGRAM SOURCE_DIR RUN_DIR [EXPECTED]
# Runs PROGRAM under QOR and compares what it did with the expected files
# EXPECTED.log (the run folder written as $RUN, the source folder as $SRC),
# EXPECTED.status (the exit
# status, else 0) and EXPECTED.out/ (every file in it must equal the file of
# the same name the run wrote into its work folder, and the run may write
# no other file there) and EXPECTED.same (one pair of file names a line:
# the two files of the work folder must be the same, byte for byte).
# EXPECTED defaults to PROGRAM without ".qor".
#
# With QOR_REWRITE_CASES=1 in the environment the expected files are
# rewritten from the run instead (the log, the status file, and the files
# of EXPECTED.out/ when that folder exists; EXPECTED.same is never
# rewritten); the differences are shown for review and the check passes
# unless a .same pair differs.
set -u
qor=$1 program=$2 src=$3 run=$4
base=${5:-${program%.qor}}
rm -rf "$run" && mkdir -p "$run/work"
"$qor" run "$program" --work "$run/work" --log "$run/log.txt"
status=$?
sed -e "s|$run|\$RUN|g" -e "s|$src|\$SRC|g" "$run/log.txt" > "$run/log.norm"
if [ "${QOR_REWRITE_CASES:-}" = 1 ]; then
  diff -u "$base.log" "$run/log.norm"
  cp "$run/log.norm" "$base.log"
  if [ "$status" != 0 ]; then echo "$status" > "$base.status"; else rm -f "$base.status"; fi
  if [ -d "$base.out" ]; then
    diff -ruN -x '.*' "$base.out" "$run/work"
    find "$base.out" -maxdepth 1 -type f ! -name '.*' -delete
    find "$run/work" -maxdepth 1 -type f ! -name '.*' -exec cp {} "$base.out/" \;
  fi
fi
want_status=0
[ -f "$base.status" ] && want_status=$(cat "$base.status")
fail=0
if [ "$status" != "$want_status" ]; then
  echo "exit status $status, expected $want_status"; fail=1
fi
if ! diff -u "$base.log" "$run/log.norm"; then fail=1; fi
# A failure is never reported as success: an ERROR line within a step
# comes with a return code of 1000 or more, and any ERROR line with a
# failing exit status.
if ! awk -v status="$status" '
  /^NOTE: Procedure .* is running\.$/ { in_step = 1; errors = 0; first = ""; next }
  /^NOTE: Procedure .* ended with return code [0-9]+\.$/ {
    rc = $NF; sub(/\.$/, "", rc)
    if (errors > 0 && rc + 0 < 1000) { print "a step ending with return code " rc " logged: " first; bad = 1 }
    in_step = 0; next
  }
  /^ERROR/ { any = 1; if (in_step) { errors++; if (first == "") first = $0 } }
  END {
    if (any && status == 0) { print "the log holds an ERROR line and the exit status is 0"; bad = 1 }
    exit bad
  }' "$run/log.txt"; then fail=1; fi
# No log line ever holds a NUL byte.
if ! tr -d '\000' < "$run/log.txt" | cmp -s - "$run/log.txt"; then
  echo "the log holds a NUL byte"; fail=1
fi
if [ -d "$base.out" ]; then
  shopt -s nullglob
  for f in "$base.out"/*; do
    name=$(basename "$f")
    if ! diff -u "$f" "$run/work/$name"; then fail=1; fi
  done
  for f in "$run/work"/*; do
    name=$(basename "$f")
    if [ ! -e "$base.out/$name" ]; then echo "unexpected output $name"; fail=1; fi
  done
fi
if [ -f "$base.same" ]; then
  while read -r a b; do
    [ -n "$a" ] || continue
    if [ -z "$b" ]; then echo "$base.same: no second file beside $a"; fail=1; continue; fi
    if ! cmp -s "$run/work/$a" "$run/work/$b"; then
      echo "$a and $b differ"; diff -u "$run/work/$a" "$run/work/$b"; fail=1
    fi
  done < "$base.same"
fi
exit $fail
