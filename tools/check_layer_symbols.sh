#!/usr/bin/env bash
# Fails when a layer's library refers to a symbol that only a library it may
# not use defines: a layer above its own, or the kernel for a layer of the
# modules, or a layer of the modules above interval for the kernel. This
# catches what the include check cannot see: a declaration written by hand
# in place of an include, whose definition lies in a layer above.
# Fails too when a library holds its own copy of a function or variable that
# a library it may not use defines outright: a weak or inline copy (nm kinds
# W, V, u, C) written by hand in a lower layer, which the linker would take
# in place of the real one, or a second outright definition.
# Usage: check_layer_symbols.sh [--nm NM] LAYER=LIBRARY ...
#
# LAYER is one of host, interval, series, events, eval, front (in that order,
# each on those before it) and kernel (on host and interval only), as in
# cmake/layers.cmake and tools/check_layers.sh. A symbol that none of the
# named libraries defines (the C++ runtime, the system) is not looked at; one
# that an allowed library defines too (an inline function or template built
# in both) is allowed, and so is a weak copy where every library that defines
# the symbol has a weak one (an inline function of a shared header).
set -u
nm=nm
if [ "${1-}" = --nm ]; then nm=$2; shift 2; fi

order=(host interval series events eval front)

# The layers a library of the layer may refer to, itself included.
allowed() {
    local l out=()
    case $1 in
        kernel) out=(host interval kernel) ;;
        *)
            for l in "${order[@]}"; do
                out+=("$l")
                [ "$l" = "$1" ] && break
            done
            [ "${out[-1]}" = "$1" ] || out=() ;;
    esac
    echo "${out[@]}"
}

rules=""
status=0
symbols=$(mktemp)
trap 'rm -f "$symbols"' EXIT
for arg in "$@"; do
    layer=${arg%%=*} lib=${arg#*=}
    if [ "$layer" = "$arg" ] || [ -z "$(allowed "$layer")" ]; then
        echo "$arg: not LAYER=LIBRARY with a known layer" >&2
        exit 2
    fi
    rules+="$layer:$(allowed "$layer" | tr ' ' ,) "
    # One line per symbol: the layer, D (defined outright), W (a weak or
    # inline copy, one of many the linker merges) or U (referred to), the
    # symbol as the linker sees it.
    { "$nm" -P -g --defined-only "$lib" |
          awk -v l="$layer" 'NF >= 2 { print l, ($2 ~ /^[WVuC]$/ ? "W" : "D"), $1 }' &&
      "$nm" -P -g --undefined-only "$lib" | awk -v l="$layer" 'NF >= 2 { print l, "U", $1 }'; } >>"$symbols" || {
        echo "$lib: $nm cannot read it" >&2
        exit 2
    }
done
if [ $# = 0 ]; then echo "no libraries named" >&2; exit 2; fi

# The faults, one a line: R (refers to) or C (holds a copy), layer, symbol,
# the layers that define it (outright, for a copy).
faults=$(sort -u "$symbols" | awk -v rules="$rules" '
    BEGIN {
        n = split(rules, r, " ")
        for (i = 1; i <= n; ++i) {
            split(r[i], p, ":"); m = split(p[2], a, ",")
            for (j = 1; j <= m; ++j) may[p[1], a[j]] = 1
        }
    }
    function add(list, l) { return list (list == "" ? "" : " and ") l }
    $2 != "U" {
        if (($1, $3) in has) next   # both kinds in one library: the symbol once
        has[$1, $3] = 1; by[$3] = add(by[$3], $1)
        if ($2 == "D") outright[$3] = add(outright[$3], $1)
        next
    }
    { used[$1, $3] = 1 }
    END {
        for (k in used) {
            split(k, p, SUBSEP); l = p[1]; s = p[2]
            if (!(s in by) || ((l, s) in has)) continue
            ok = 0
            m = split(by[s], d, " and ")
            for (j = 1; j <= m; ++j) if ((l, d[j]) in may) ok = 1
            if (!ok) print "R\t" l "\t" s "\t" by[s]
        }
        # A library that defines a symbol which a library it may not use
        # defines outright holds a copy of the symbol of that library.
        for (k in has) {
            split(k, p, SUBSEP); l = p[1]; s = p[2]
            if (!(s in outright)) continue
            owners = ""
            m = split(outright[s], d, " and ")
            for (j = 1; j <= m; ++j) if (d[j] != l && !((l, d[j]) in may)) owners = add(owners, d[j])
            if (owners != "") print "C\t" l "\t" s "\t" owners
        }
    }' | sort)

if [ -n "$faults" ]; then
    # Named as the source writes them, where c++filt is at hand.
    filt=cat
    command -v c++filt >/dev/null 2>&1 && filt=c++filt
    while IFS=$'\t' read -r kind layer symbol owners; do
        name=$(printf '%s\n' "$symbol" | $filt)
        case $kind in
            R) echo "$layer refers to $name, defined only in $owners" >&2 ;;
            C) echo "$layer holds its own copy of $name, defined in $owners" >&2 ;;
        esac
    done <<<"$faults"
    status=1
fi
if [ $status = 0 ]; then
    echo "layer symbols: $# libraries refer only to their own layer's symbols or those below"
fi
exit $status
