#!/usr/bin/env bash
# share_check.sh RUN_DIR DATA_CSV: qor.exe under Wine with libraries named by
# share paths (\\server\share\..., //server/share/...) and extended-length
# paths (\\?\C:\..., \\?\UNC\...). The program lies in C:\qor-share-check;
# the share \\qorcheck\share is RUN_DIR/share (Wine finds shares in the
# prefix's dosdevices/unc). Beside them lie local folders that a share
# path taken as a local one would reach (C:\qorcheck\share\lib,
# C:\qornone\share\lib): the runs must neither read nor write them.
#   - a share that exists is read and written, by every form of its path;
#   - a share that does not exist fails the step with an ERROR naming it;
#   - a share path without a share name, and a device path given as the
#     work folder or as the program's path, are refused with an ERROR
#     showing the path as written;
#   - a program named by an extended-length path takes relative library
#     folders from the folder of its ordinary form.
set -u
run=$1 data=$2
here=$(dirname "$0")
: "${WINEPREFIX:?}"
drive_c=$WINEPREFIX/drive_c
program_dir=$drive_c/qor-share-check
unc=$WINEPREFIX/dosdevices/unc/qorcheck
cleanup() { rm -rf "$program_dir" "$drive_c/qorcheck" "$drive_c/qornone" "$unc"; }
trap cleanup EXIT
cleanup
rm -rf "$run" && mkdir -p "$run/share/lib" "$run/work" "$program_dir/ext" "$unc" || exit 1
ln -s "$run/share" "$unc/share" || exit 1
cp "$data" "$run/share/lib/monthly.csv" && cp "$data" "$program_dir/ext/monthly.csv" || exit 1
for decoy in qorcheck qornone; do
  mkdir -p "$drive_c/$decoy/share/lib" && cp "$data" "$drive_c/$decoy/share/lib/monthly.csv" || exit 1
done

fail=0
step() {  # step DATA OUT: one step reading DATA and writing OUT
  printf 'PROC VELDRANIX DATA=%s;\n  ID month INTERVAL=MONTH;\n  EVENTDEF e = %s;\n  EVENTDUMMY OUT=%s;\nRUN;\n' \
    "$1" "'01JAN2023'D" "$2"
}
# run_program NAME WANT_STATUS [WORK [PROGRAM]]: runs PROGRAM
# (C:\qor-share-check\NAME.qor) with the work folder WORK ($run/work); its
# log (each '\' written as '/') is $run/NAME.log.
run_program() {
  local name=$1 want=$2 work=${3:-$run/work} program=${4:-"C:\\qor-share-check\\$1.qor"}
  bash "$here/wine.sh" run "$program" --work "$work" --log "$run/$name.log"
  local status=$?
  if [ "$status" != "$want" ]; then
    echo "$name: exit status $status, expected $want"; fail=1
  fi
}
expect_line() {  # expect_line NAME TEXT: the log of NAME holds a line with TEXT
  if ! grep -qF -- "$2" "$run/$1.log"; then
    echo "$1: no line with: $2"; fail=1
  fi
}

{
  echo "LIBNAME s '\\\\qorcheck\\share\\lib';"
  echo "LIBNAME t '//qorcheck/share/lib';"
  echo "LIBNAME u '\\\\?\\UNC\\qorcheck\\share\\lib';"
  echo "LIBNAME x '\\\\?\\C:\\qor-share-check\\ext';"
  step s.monthly t.dum1
  step x.monthly u.dum2
  step t.monthly x.dum3
} > "$program_dir/shares.qor"
run_program shares 0
expect_line shares "NOTE: Library S refers to //qorcheck/share/lib."
expect_line shares "NOTE: Library T refers to //qorcheck/share/lib."
expect_line shares "NOTE: Library U refers to //qorcheck/share/lib."
expect_line shares "NOTE: Library X refers to C:/qor-share-check/ext."
for f in "$run/share/lib/dum1.csv" "$run/share/lib/dum2.csv" "$program_dir/ext/dum3.csv"; do
  [ -s "$f" ] || { echo "shares: $f was not written"; fail=1; }
done

{
  echo "LIBNAME n '\\\\qornone\\share\\lib';"
  step n.monthly n.dum
} > "$program_dir/no_share.qor"
run_program no_share 1
expect_line no_share "ERROR: Library N refers to //qornone/share/lib, which is not a directory."

echo "LIBNAME z '\\\\qorcheck';" > "$program_dir/no_share_name.qor"
run_program no_share_name 2
expect_line no_share_name "ERROR: line 1: library Z cannot refer to //qorcheck: a share path needs a server and a share name"

echo "* nothing;" > "$program_dir/device_work.qor"
run_program device_work 2 '\\.\C:\qor-share-check'
expect_line device_work "ERROR: the work directory //./C:/qor-share-check cannot be used: a device path"

# The program's own folder, where relative library folders are taken from.
echo "LIBNAME r 'ext';" > "$program_dir/relative.qor"
cp "$program_dir/relative.qor" "$program_dir/device_program.qor"
run_program relative 0 "$run/work" '\\?\C:\qor-share-check\relative.qor'
expect_line relative "NOTE: Library R refers to C:/qor-share-check/ext."
run_program device_program 2 "$run/work" '\\.\C:\qor-share-check\device_program.qor'
expect_line device_program "ERROR: the folder //./C:/qor-share-check of the program cannot be used: a device path"

for decoy in qorcheck qornone; do
  listing=$(ls -A "$drive_c/$decoy/share/lib")
  if [ "$listing" != monthly.csv ] || ! cmp -s "$data" "$drive_c/$decoy/share/lib/monthly.csv"; then
    echo "the local folder C:\\$decoy\\share\\lib was used: it holds"; printf '%s\n' "$listing"; fail=1
  fi
done
if [ -n "$(ls -A "$run/work")" ]; then echo "the work folder was written:"; ls -A "$run/work"; fail=1; fi
if [ "$fail" != 0 ]; then
  for log in "$run"/*.log; do echo "== $log"; cat "$log"; done
fi
exit $fail
