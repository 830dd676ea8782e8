#!/usr/bin/env bash
# check.sh EXPECTED COMMAND ...: runs a check (the layering check on the
# fixture tree, the symbol check on the fixture's libraries) and passes when
# it fails with exactly the lines EXPECTED lists (less # comments), in any
# order.
set -u
want_file=$1
shift
got=$("$@" 2>&1 >/dev/null)
rc=$?
want=$(grep -v '^#' "$want_file")
if [ $rc -ne 1 ]; then echo "the check ended with status $rc, not 1"; status=1; else status=0; fi
missing=$(comm -23 <(sort <<<"$want") <(sort <<<"$got"))
extra=$(comm -13 <(sort <<<"$want") <(sort <<<"$got"))
[ -n "$missing" ] && { echo "not named:"; echo "$missing"; status=1; }
[ -n "$extra" ] && { echo "named but not expected:"; echo "$extra"; status=1; }
[ $status = 0 ] && echo "$(basename "$want_file" .txt): $(wc -l <<<"$want") faults named, nothing else"
exit $status
