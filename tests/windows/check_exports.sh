#!/usr/bin/env bash
# check_exports.sh OBJDUMP DLL: the DLL's export table holds exactly two
# entries, mcn_main at ordinal 1 and qzvercn1 at ordinal 2, both by name.
set -u
objdump=$1 dll=$2
dump=$("$objdump" -p "$dll") || { echo "cannot read $dll"; exit 1; }
table=$(printf '%s\n' "$dump" | sed -n '/^The Export Tables/,/^The Function Table/p')
[ -n "$table" ] || { echo "$dll has no export table"; exit 1; }
base=$(printf '%s\n' "$table" | sed -n 's/^Ordinal Base[[:space:]]*\([0-9]*\)$/\1/p')
# Entries of the address table: every export, with a name or by ordinal only.
entries=$(printf '%s\n' "$table" | sed -n 's/^[[:space:]]*Export Address Table[[:space:]]*\([0-9a-fA-F]*\)$/\1/p' | head -1)
# The names with their ordinals (the table gives the ordinal less the base).
names=$(printf '%s\n' "$table" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' |
        while read -r index name; do echo "$((index + base)) $name"; done)
want=$'1 mcn_main\n2 qzvercn1'
fail=0
if [ "$((16#${entries:-0}))" != 2 ]; then echo "$dll has $((16#${entries:-0})) exports, expected 2"; fail=1; fi
if [ "$names" != "$want" ]; then
  echo "named exports of $dll (ordinal name):"; printf '%s\n' "$names"
  echo "expected:"; printf '%s\n' "$want"; fail=1
fi
[ "$fail" = 0 ] && echo "$dll exports mcn_main @1 and qzvercn1 @2 only"
exit $fail
