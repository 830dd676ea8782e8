#!/usr/bin/env bash
# wine.sh ARGS...   runs qor.exe (QOR_EXE) under Wine (QOR_WINE) in the
#                   prefix WINEPREFIX, with no display; the log file named by
#                   --log then has its path separators written as '/', so
#                   it compares with the log of a Linux run.
# wine.sh --exe PROGRAM ARGS...
#                   runs another Windows program the same way.
# wine.sh --create  makes the prefix anew (once per run of the checks).
# wine.sh --remove  stops its Wine server and removes it.
set -u
: "${WINEPREFIX:?}" "${QOR_WINE:?}" "${QOR_WINESERVER:?}"
export WINEDEBUG=${WINEDEBUG:--all} WINEARCH=win64
# Headless, and nothing offered for download (Mono, Gecko).
unset DISPLAY WAYLAND_DISPLAY
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="

case "${1:-}" in
  --create)
    "$QOR_WINESERVER" -k >/dev/null 2>&1
    rm -rf "$WINEPREFIX"
    "$QOR_WINE" wineboot --init >/dev/null 2>&1
    status=$?
    "$QOR_WINESERVER" -w
    [ "$status" = 0 ] && [ -d "$WINEPREFIX/drive_c" ] || { echo "cannot create the Wine prefix $WINEPREFIX"; exit 1; }
    exit 0 ;;
  --remove)
    "$QOR_WINESERVER" -k >/dev/null 2>&1
    rm -rf "$WINEPREFIX"
    exit 0 ;;
esac

exe=${QOR_EXE:-}
if [ "${1:-}" = --exe ]; then exe=$2; shift 2; fi
[ -n "$exe" ] || { echo "no program to run (QOR_EXE)"; exit 2; }
log=""
args=("$@")
for ((i = 0; i + 1 < ${#args[@]}; i++)); do
  [ "${args[i]}" = --log ] && log=${args[i + 1]}
done
# A program that starts while the prefix's server, its last program gone,
# is stopping finds a server it cannot connect to, or one that hangs up on
# it, and Wine ends it before the program runs: it is started again once
# that server is gone.
err=$(mktemp)
for ((try = 1; ; try++)); do
  "$QOR_WINE" "$exe" "$@" 2>"$err"
  status=$?
  if [ "$status" = 0 ] || [ "$try" -ge 20 ] || ! grep -qE "a wine server seems to be running, but I cannot connect to it|^wine client error:" "$err" ||
     { [ -n "$log" ] && [ -e "$log" ]; }; then
    break
  fi
  "$QOR_WINESERVER" -w 2>/dev/null
  sleep 0.2
done
cat "$err" >&2
rm -f "$err"
if [ -n "$log" ] && [ -f "$log" ]; then sed -i 's|\\|/|g' "$log"; fi
exit $status
