#!/usr/bin/env bash
# run.sh BUILD SECONDS [TARGET...]
# Runs each fuzz target (program, csv, sidecar; all by default) for SECONDS
# seconds on its corpus in BUILD/fuzz-corpus/TARGET, seeded from the
# end-to-end programs and their data. A crash leaves its input in
# BUILD/fuzz-artifacts/ and fails the run.
set -u
build=$1 seconds=$2
shift 2
targets=${*:-program csv sidecar}
src=$(cd "$(dirname "$0")/../.." && pwd)
# A smaller quarantine keeps a long run's memory and its frees cheap; a
# unit is a hang only after 30 seconds (a loaded machine slows every run).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=32"
status=0
for t in $targets; do
  corpus=$build/fuzz-corpus/$t seeds=$build/fuzz-seeds/$t
  mkdir -p "$corpus" "$seeds" "$build/fuzz-artifacts"
  case $t in
    program) cp "$src"/tests/programs/*.qor "$src"/examples/*.qor "$seeds"/ 2>/dev/null ;;
    csv) cp "$src"/tests/programs/data/*.csv "$seeds"/ ;;
    sidecar) cp "$src"/tests/programs/data/*.schema.json "$seeds"/ ;;
  esac
  echo "== fuzz_$t for ${seconds}s"
  start=$(date +%s)
  "$build/bin/fuzz_$t" "$corpus" "$seeds" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$t-" \
      >"$build/fuzz-$t.log" 2>&1
  rc=$?
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb|^stat::new_units_added' "$build/fuzz-$t.log" | tr '\n' ' '
  echo "(exit $rc, $(( $(date +%s) - start ))s, corpus $(ls "$corpus" | wc -l) files)"
  if [ $rc != 0 ]; then
    tail -40 "$build/fuzz-$t.log"
    status=1
  fi
done
exit $status
