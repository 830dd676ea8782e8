#!/usr/bin/env bash
# platform_check.sh PROGRAM RUN_DIR MODULE_DIR: runs platform_check.exe under
# Wine in an empty folder, with a UTF-8 argument and QOR_PROBE, then checks
# on this machine's disk that the file it left has its UTF-8 name intact.
set -u
program=$1 run=$2 modules=$3
text=$'caf\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC'
kept=$'kept-donn\xC3\xA9es-\xE6\x97\xA5\xE6\x9C\xAC.csv'
rm -rf "$run" && mkdir -p "$run/dir" || exit 1
QOR_PROBE=$text bash "$(dirname "$0")/wine.sh" --exe "$program" "$run/dir" "$modules" "$text"
status=$?
listing=$(ls -A "$run/dir")
if [ "$listing" != "$kept" ] || [ "$(cat "$run/dir/$kept")" != kept ]; then
  echo "expected only $kept in $run/dir, found:"; printf '%s\n' "$listing"; status=1
fi
exit $status
