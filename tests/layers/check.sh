#!/usr/bin/env bash
# check.sh CHECKER FIXTURE: runs the layering check on the fixture tree and
# passes when it fails with exactly the lines layers-fixture.txt lists.
set -u
checker=$1 fixture=$2
got=$(bash "$checker" "$fixture" 2>&1 >/dev/null)
rc=$?
want=$(grep -v '^#' "$fixture/layers-fixture.txt")
if [ $rc -ne 1 ]; then echo "the check ended with status $rc, not 1"; status=1; else status=0; fi
missing=$(comm -23 <(sort <<<"$want") <(sort <<<"$got"))
extra=$(comm -13 <(sort <<<"$want") <(sort <<<"$got"))
[ -n "$missing" ] && { echo "not named:"; echo "$missing"; status=1; }
[ -n "$extra" ] && { echo "named but not expected:"; echo "$extra"; status=1; }
[ $status = 0 ] && echo "layers.fixture: $(wc -l <<<"$want") faults named, nothing else"
exit $status
