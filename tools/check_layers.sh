#!/usr/bin/env bash
# Fails when a source includes a header of a layer above its own, or of a
# folder beside it, or another layer's internal header, or when a source
# lies in a folder that has no place in the layers (the root included), or
# when an include names its header by a macro (unless listed in
# known_macro_includes below): another build may give the macro another
# name. The macro-include rule is applied to the directives as the
# preprocessor reads them ("#/**/include X", "%:include X", a line splice),
# not to the raw text.
# Usage: check_layers.sh [--cxx COMPILER] [-I DIR]... [--compile-commands FILE]... SOURCE_DIR
#
# With --compile-commands (the compile_commands.json the build exports),
# each source is read with the include folders the build gives it (-I,
# -iquote, -isystem, -idirafter, all searched in the order given, before
# the root and the -I folders): a folder of the tree as the tree's, one
# below the folder that holds FILE (the build folder, its generated
# headers) as given, any other (a library's, the system's) left to the
# stand-ins. A file the build does not compile is read with the folders of
# a source of its folder that it does (a header of series/ with those of
# qorseries), or else with the root and the -I folders; one it compiles
# twice, with each. FILE must be there: a build whose generator exports
# none cannot be checked. A "directory" that is not absolute is taken from
# the folder of FILE (the fixture tree's stand-in for a build).
#
# Layers, lowest first: host, interval, series, events, eval, front, modules.
# The kernel sits on host and interval; inside it, the root files come
# first, then kernel/dataset, then kernel/parser. A test folder may include
# what the folder it tests may include, plus the kernel (the host the tests
# run against), the generated grammars, tests/support and its own folder.
# Quoted and angle-bracket includes are read alike: <front/x.h> names the
# project's folder front as "front/x.h" does.
#
# The includes are read by the compiler's preprocessor (COMPILER, by default
# $CXX or c++, run with -E -dI on the sources, a few batches in parallel,
# with the root and each DIR as include folders, as the build has them), so
# that what the compiler reads is what is checked: a digraph (%:include), a
# line splice or a comment inside the directive, a macro's name, a header
# without a suffix (checked as it is included). A header is where the
# compiler finds it: beside the including file first for a quoted one, "."
# and ".." resolved, so "series/../front/x.h" is front/x.h. A header
# reached through a symbolic link is judged both by the name it was reached
# through and by where the file lies: series/x.h linked to eval/y.h is
# eval's, and so is series/link/y.h where series/link leads into eval/.
# System headers are not read (an empty one stands in for each); a missing
# header of the project (a generated one before the build) is judged by its
# name. A source the compiler cannot read fails the check. Every branch of
# a conditional is read, whatever a build defines (the release build
# NDEBUG, the Windows build _WIN32), and an include is said of the file that
# holds it, whatever a #line directive or a line marker before it names.
#
# Internal headers (X/*_internal.h, X/detail.h, at any depth of X) are
# included only from X and tests/X.
#
# Every source (C and C++ sources and headers of any suffix: .h, .hpp, .inl,
# .tcc, .inc, .def, .cpp, ...) below SOURCE_DIR is read, in hidden folders
# too, except in .git, build folders (holding CMakeCache.txt) and the
# fixture tree of this check, tests/layers/ (holding layers-fixture.txt,
# the violations the tree is expected to show). A layers-fixture.txt
# anywhere else is a fault, and its folder is read as any other.
#
# What this check cannot see (a declaration written by hand in place of an
# include) tools/check_layer_symbols.sh finds in the built libraries.
set -u
cxx=${CXX:-c++}
extra=() commands=()
while [ $# -gt 1 ]; do
    case $1 in
        --cxx) cxx=$2; shift 2 ;;
        -I) extra+=("$(realpath -m -- "$2")"); shift 2 ;;
        --compile-commands)
            if [ ! -f "$2" ]; then
                echo "$2: no such file; the build exports it (CMAKE_EXPORT_COMPILE_COMMANDS)" >&2
                exit 2
            fi
            commands+=("$(realpath -- "$2")"); shift 2 ;;
        *) break ;;
    esac
done
root=${1:-.}
cd "$root" || exit 2
realroot=$(pwd -P)
if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "$cxx: no compiler of that name" >&2
    exit 2
fi

order=(host interval series events eval front modules)

# Entries a source of the folder may include: "X/" is everything below X,
# "X/." the files directly in X, anything else one header.
allowed() {
    local folder=$1 out=() l
    case $folder in
        kernel) out=(host/ interval/ kernel/.) ;;
        kernel/dataset) out=($(allowed kernel) kernel/dataset/) ;;
        kernel/parser) out=($(allowed kernel/dataset) kernel/parser/) ;;
        kernel/grammargen) out=(host/ kernel/grammargen/) ;;
        kernel/*) ;;
        bench) out=(host/ interval/ series/ events/ eval/ front/ modules/ kernel/ bench/ tests/support/) ;;
        tests/kernel/testmod) out=($(allowed modules) tests/support/) ;;
        tests/kernel)
            # The parser tests drive the modules' grammars and their
            # custom-action callback.
            out=(host/ interval/ kernel/ front/grammar/ events/parse_callback.h tests/support/ tests/kernel/) ;;
        tests/fuzz)
            # The fuzz targets drive the kernel's readers and parser with
            # the modules' grammars, as the kernel's tests do.
            out=(host/ interval/ kernel/ front/grammar/ events/parse_callback.h tests/fuzz/) ;;
        tests/windows) out=(host/ interval/ kernel/ tests/windows/) ;;
        # The runner of the program cases drives qor as a command.
        tests/programs) out=(tests/programs/) ;;
        tests/support) out=(host/ interval/ kernel/ tests/support/) ;;
        tests/*)
            local tested=${folder#tests/}
            for l in "${order[@]}"; do
                if [ "$l" = "$tested" ]; then
                    out=($(allowed "$tested") kernel/ front/grammar/ tests/support/ "$folder/")
                    break
                fi
            done ;;
        *)
            for l in "${order[@]}"; do
                if [ "$l" = "$folder" ]; then
                    for l in "${order[@]}"; do
                        out+=("$l/")
                        [ "$l" = "$folder" ] && break
                    done
                    break
                fi
            done ;;
    esac
    echo "${out[@]}"
}

# The folder whose rule a file follows, into $folder ("." for the root).
folder_of() {
    local rest
    case $1 in
        tests/kernel/testmod/*) folder=tests/kernel/testmod ;;
        tests/*/*|kernel/*/*) rest=${1#*/}; folder="${1%%/*}/${rest%%/*}" ;;
        */*) folder=${1%%/*} ;;
        *) folder=. ;;
    esac
}

# Whether $header may be included by a source whose rule is $1 (entries).
fits() {
    local p
    for p in $1; do
        case $p in
            */.) case $header in "${p%.}"*/*) ;; "${p%.}"*) return 0 ;; esac ;;
            */) case $header in "$p"*) return 0 ;; esac ;;
            *) [ "$header" = "$p" ] && return 0 ;;
        esac
    done
    return 1
}

# The project's folders: a header found outside the root (standing in for
# a system header, or in a DIR) whose name begins with one of them is the
# project's, any other is a system or library header.
declare -A project
for d in */; do project[${d%/}]=1; done

# Includes that name their header by a macro, known to name only headers the
# file may include: "FILE MACRO" entries. None so far.
declare -A known_macro_includes=()

# Every source below the root, less .git, build folders and the fixture
# tree ("s" and the path), the folders left out ("d" and the folder with a
# trailing /) and fixture lists out of place ("f" and the path).
sources() {
    find . -mindepth 1 -name .git -prune -o -type f -print | awk '
        { f = substr($0, 3); files[++n] = f }
        /\/CMakeCache\.txt$/ { d = f; sub(/\/[^\/]*$/, "/", d); skip[d] = 1 }
        f == "tests/layers/layers-fixture.txt" { skip["tests/layers/"] = 1 }
        f ~ /\/layers-fixture\.txt$/ && f != "tests/layers/layers-fixture.txt" { planted[f] = 1 }
        END {
            for (f in planted) {
                out = 1
                for (d in skip) if (substr(f, 1, length(d)) == d) { out = 0; break }
                if (out) print "f " f
            }
            for (i = 1; i <= n; ++i) {
                f = files[i]
                if (f !~ /\.(h|hh|hpp|hxx|h\+\+|H|inc|inl|ipp|tcc|tpp|txx|ixx|cppm|def|c|cc|cpp|cxx|c\+\+|C)$/) continue
                out = 1
                for (d in skip) if (substr(f, 1, length(d)) == d) { out = 0; break }
                if (out) print "s " f
            }
            for (d in skip) if (d ~ /\/$/) print "d " d
        }' | sort
}

# $1 with "." and ".." resolved, into $resolved; empty when it leaves the
# root.
resolve() {
    local part parts=() IFS=/
    case /$1/ in
        */./*|*/../*|*//*) ;;
        *) resolved=$1; return ;;
    esac
    for part in $1; do
        case $part in
            ''|.) ;;
            ..) [ ${#parts[@]} -gt 0 ] || { resolved=; return; }
                unset 'parts[-1]' ;;
            *) parts+=("$part") ;;
        esac
    done
    resolved="${parts[*]}"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stubs=$work/system
mkdir -p "$stubs"

status=0
declare -A rules    # folder -> allowed entries, worked out once per folder
all=() skipped=()
while IFS= read -r line; do
    case $line in
        "d "*) skipped+=("${line#d }") ;;
        "f "*)
            echo "${line#f }: a fixture tree of this check lies only in tests/layers/; this folder is read as any other" >&2
            status=1 ;;
        *) all+=("${line#s }") ;;
    esac
done < <(sources)
checked=${#all[@]}
# Sources in a folder without a rule.
for file in "${all[@]}"; do
    folder_of "$file"
    if [ "$folder" = . ]; then
        echo "$file: a source at the root has no place in the layers" >&2
        status=1
        continue
    fi
    if [ -z "${rules[$folder]+set}" ]; then rules[$folder]=$(allowed "$folder"); fi
    if [ -z "${rules[$folder]}" ]; then
        echo "$file: folder $folder has no place in the layers" >&2
        status=1
    fi
done

# The system headers the sources name, each as an empty file: the compiler
# need not read them (and those of another system, <windows.h>, are not
# there). Any the text does not show are made as the compiler misses them.
if [ "$checked" -gt 0 ]; then
    printf '%s\0' "${all[@]}" |
        xargs -0 sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<([^>]+)>.*/\1/p' |
        awk -v project="${!project[*]}" '
            BEGIN { n = split(project, p, " "); for (i = 1; i <= n; ++i) ours[p[i]] = 1 }
            ("/" $0 "/") ~ /\/\.\.?\/|^\/\// { next }
            { first = $0; sub(/\/.*/, "", first); if (!(first in ours)) print }' | sort -u >"$work/system.txt"
    ( cd "$stubs" &&
      sed -n 's|/[^/]*$||p' "$work/system.txt" | sort -u | tr '\n' '\0' | xargs -0 -r mkdir -p &&
      tr '\n' '\0' <"$work/system.txt" | xargs -0 -r touch -- )
fi

# The compiler reads a copy of the tree (every file but those of .git and
# build folders) in which every branch of a conditional is read: the
# directives that choose a branch (#if, #ifdef, #ifndef, #elif, #elifdef,
# #elifndef, #else, #endif) are blanked out, and so are #error and #warning,
# which a branch no build takes may hold. An include under "#ifdef NDEBUG"
# or "#ifdef _WIN32" is thus checked whatever the compiler run here
# defines. #line directives and line markers ("# 12 "front/x.h"") are
# blanked out too: each include is said of the file that holds it, not of
# the file such a line names. Include guards no longer keep a header from
# being read twice, so each copy begins with "#pragma once" (and its own
# name, as GCC takes two files of equal text and time for one); "#line 1"
# after it keeps the line numbers of the compiler's errors. The directives
# are found as the compiler finds them: after line splices are joined,
# spelled with "%:", with comments before and after the "#" (one running
# over lines too), not inside comments, strings or raw strings. A symbolic
# link is copied as a link to the same file (to its copy, for a file of the
# tree).
shadow=$work/tree
make_shadow() {
    local f t
    mkdir -p "$shadow" && realshadow=$(cd "$shadow" && pwd -P) || return 1
    : >"$work/macros.txt"
    find . -mindepth 1 -name .git -prune -o \( -type f -o -type l \) -print | awk '
        { f = substr($0, 3); files[++n] = f }
        /\/CMakeCache\.txt$/ { d = f; sub(/\/[^\/]*$/, "/", d); skip[d] = 1 }
        END {
            for (i = 1; i <= n; ++i) {
                f = files[i]; out = 1
                for (d in skip) if (substr(f, 1, length(d)) == d) { out = 0; break }
                if (out) print f
            }
        }' >"$work/tree.txt"
    sed -n 's|/[^/]*$||p' "$work/tree.txt" | sort -u | (cd "$shadow" && tr '\n' '\0' | xargs -0 -r mkdir -p)
    # "f" and a file to copy; "l" and a link (made last, to the copy of its
    # file where the tree has one) or a file the check cannot read (a link
    # to itself, which the compiler then fails to read as before).
    xargs -d '\n' -r sh -c 'for f; do
            if [ -L "$f" ] || [ ! -r "$f" ]; then printf "l %s\n" "$f"; else printf "f %s\n" "$f"; fi
        done' sh <"$work/tree.txt" >"$work/kinds.txt"
    sed -n 's/^f //p' "$work/kinds.txt" |
        LC_ALL=C awk -v dest="$shadow" -v macros="$work/macros.txt" '
        BEGIN {
            q = "\047"
            number = "(^|[^A-Za-z0-9_])\\.?[0-9]([A-Za-z0-9_.]|" q "[A-Za-z0-9_]|[eEpP][-+])*$"
            charlit = "^([^" q "\\\\]|\\\\.)*" q
            split("if ifdef ifndef elif elifdef elifndef else endif error warning line #", names, " ")
            for (k in names) blank[names[k]] = 1
        }
        # One logical line (line splices joined) read from src onto s; its
        # physical lines kept in phys[1..np]. 0 at the end of the file.
        function more(   line, got) {
            if ((getline line < src) <= 0) return 0
            phys[++np] = line; got = line
            while (got ~ /\\[ \t\r]*$/ && (getline line < src) > 0) {
                phys[++np] = line; sub(/\\[ \t\r]*$/, "", got); got = got line
            }
            s = (s == "") ? got : s " " got
            return 1
        }
        # From i in s past white space and comments; incomment set when s
        # ends inside one.
        function space(i,   j, n, c) {
            n = length(s)
            while (i <= n) {
                if (incomment) {
                    j = index(substr(s, i), "*/")
                    if (!j) return n + 1
                    i += j + 1; incomment = 0; continue
                }
                c = substr(s, i, 1)
                if (c == " " || c == "\t" || c == "\f" || c == "\v" || c == "\r") { ++i; continue }
                c = substr(s, i, 2)
                if (c == "/*") { incomment = 1; i += 2; continue }
                if (c == "//") return n + 1
                break
            }
            return i
        }
        # The rest of s from i: whether it ends inside a comment or a raw
        # string (strings and characters end with the line).
        function scan(i,   j, n, c, rest, before) {
            n = length(s)
            while (i <= n) {
                if (incomment) {
                    j = index(substr(s, i), "*/")
                    if (!j) return
                    i += j + 1; incomment = 0; continue
                }
                if (rawend != "") {
                    j = index(substr(s, i), rawend)
                    if (!j) return
                    i += j + length(rawend) - 1; rawend = ""; continue
                }
                if (!match(substr(s, i), "[\"/" q "]")) return
                i += RSTART - 1
                c = substr(s, i, 1)
                if (c == "/") {
                    c = substr(s, i, 2)
                    if (c == "//") return
                    if (c == "/*") { incomment = 1; i += 2 } else ++i
                    continue
                }
                before = substr(s, 1, i - 1)
                if (c == "\"" && before ~ /(^|[^A-Za-z0-9_])(u8|u|U|L)?R$/ &&
                    match(substr(s, i + 1), /^[^()\\ \t\f\v\r"]*\(/) && RLENGTH <= 17) {
                    rawend = ")" substr(s, i + 1, RLENGTH - 1) "\""
                    i += RLENGTH + 1
                    continue
                }
                # A quote inside a number separates digits.
                if (c == q && before ~ number) {
                    ++i
                    continue
                }
                rest = substr(s, i + 1)
                if (c == "\"") j = match(rest, /^([^"\\]|\\.)*"/)
                else j = match(rest, charlit)
                if (!j) return
                i += RLENGTH + 1
            }
        }
        {
            src = $0; out = dest "/" src
            incomment = 0; rawend = ""
            printf "#pragma once // %s\n#line 1\n", src > out
            for (;;) {
                np = 0; s = ""
                if (!more()) break
                before_comment = incomment
                name = ""
                i = 1
                if (rawend == "") {
                    i = space(1)
                    c = substr(s, i, 2)
                    if (substr(s, i, 1) == "#" && c != "##") directive = i + 1
                    else if (c == "%:" && substr(s, i, 4) != "%:%:") directive = i + 2
                    else directive = 0
                    if (directive) {
                        # The name may follow a comment that runs over lines.
                        i = directive
                        while ((i = space(i)) > length(s) && incomment && more()) ;
                        c = substr(s, i)
                        if (match(c, /^[A-Za-z_][A-Za-z0-9_]*/)) name = substr(c, 1, RLENGTH)
                        else if (c ~ /^[0-9]/) name = "#"
                    }
                }
                # An include that names its header by a macro: the file and
                # what the directive holds.
                if (name == "include" || name == "include_next" || name == "import") {
                    j = space(i + length(name))
                    c = substr(s, j)
                    if (c != "" && c !~ /^["<]/) {
                        if (match(c, /^[A-Za-z_][A-Za-z0-9_]*/)) c = substr(c, 1, RLENGTH)
                        else sub(/[ \t\r]+$/, "", c)
                        print src "\t" c > macros
                    }
                }
                if (!(name in blank)) {
                    scan(i)
                    for (k = 1; k <= np; ++k) print phys[k] > out
                    continue
                }
                scan(i)
                print (before_comment ? "*/" : "") (incomment ? "/*" : "") > out
                for (k = 2; k <= np; ++k) print "" > out
            }
            close(src)
            close(out)
        }' || return 1
    while IFS= read -r f; do
        t=$(realpath -m -- "$f")
        case $t in
            "$realroot"/*) [ -e "$realshadow/${t#"$realroot"/}" ] && t=$realshadow/${t#"$realroot"/} ;;
        esac
        ln -s -- "$t" "$shadow/$f" || return 1
    done < <(sed -n 's/^l //p' "$work/kinds.txt")
}

# The sources through the preprocessor, in batches read in parallel, each
# batch one run of the compiler that includes its sources in turn (a header
# read for one source is skipped for the next, as in any translation unit:
# its includes are said once). Out come the includes of every file the
# compiler reads, one a line: the including file, q or a (quoted or angle
# brackets), the name, the file the compiler entered for it (empty where it
# read that file before and skips it now), all as the compiler names them.
# A header the compiler misses is made empty in the stand-in folder and the
# batch read again, unless its name leaves that folder: then "M", the
# including file, the name, and each source of the batch is read alone; any
# other failure gives "E", the file, the compiler's first error.
read_one() {
    local source=$1 err=$work/err.$BASHPID name last= tries rc includes=() d
    while IFS= read -r d; do [ -n "$d" ] && includes+=(-I "$d"); done <<<"$QOR_LAYERS_INCLUDES"
    for ((tries = 0; ; ++tries)); do
        if [ "$source" = - ]; then printf '%s\n' "$batch"; fi |
            LC_ALL=C "$cxx" -std=c++20 -x c++ -E -dI -nostdinc -nostdinc++ "${includes[@]}" \
                -idirafter "$stubs" "$source" 2>"$err" | grep -a '^#' | awk -v tab='\t' -v group="$QOR_LAYERS_GROUP" '
            function path(s) {
                sub(/^# [0-9]+ "/, "", s); sub(/"( [0-9])*$/, "", s)
                gsub(/\\"/, "\"", s); gsub(/\\\\/, "\\", s)
                return s
            }
            function flush(entered) { if (pending != "") print group tab pending tab entered; pending = "" }
            /^# [0-9]+ "/ {
                p = path($0)
                if ($0 ~ /" ([0-9] )*1( [0-9])*$/) flush(p)
                else if ($0 ~ /" ([0-9] )*2( [0-9])*$/) flush("")
                current = p
                next
            }
            /^#(include|include_next|import) [<"]/ {
                flush("")
                s = $0; sub(/^#[a-z_]+ /, "", s); sub(/ \/\*.*\*\/$/, "", s)
                pending = current tab (s ~ /^</ ? "a" : "q") tab substr(s, 2, length(s) - 2)
                next
            }
            { flush("") }
            END { flush("") }'
        rc=${PIPESTATUS[1]}
        [ "$rc" = 0 ] && break
        # GCC: "FILE:L:C: fatal error: NAME: No such file or directory";
        # clang: "FILE:L:C: fatal error: 'NAME' file not found".
        name=$(sed -nE -e "s/^(.*):[0-9]+:[0-9]+: fatal error: (.*): No such file or directory$/\1\t\2/p" \
                       -e "s/^(.*):[0-9]+:[0-9]+: fatal error: '(.*)' file not found$/\1\t\2/p" "$err" | head -n 1)
        if [ -z "$name" ]; then
            name=$(grep -m 1 -E ": (fatal )?error: " "$err")
            if [ -z "$name" ]; then
                # Each source of a batch alone, to name the one that fails.
                [ "$source" != - ] || return 1
                name="$source: status $rc"
            fi
            printf '%s\tE\t%s\t%s\n' "$QOR_LAYERS_GROUP" "${name%%:*}" "$name"
            break
        fi
        case /${name#*$'\t'}/ in
            */../*|//*) printf '%s\tM\t%s\n' "$QOR_LAYERS_GROUP" "$name"; return 1 ;;
        esac
        if [ "$tries" -ge 64 ] || [ "$name" = "$last" ]; then
            printf '%s\tM\t%s\n' "$QOR_LAYERS_GROUP" "$name"
            return 1
        fi
        mkdir -p "$stubs/$(dirname "${name#*$'\t'}")" && : >>"$stubs/${name#*$'\t'}"
        last=$name
    done
    rm -f "$err"
}
preprocess() {
    local f out=$work/out.$BASHPID
    batch=$(printf '#include "%s"\n' "$@")
    if ! read_one - >>"$out"; then
        for f; do read_one "$f" >>"$out"; done
    fi
}
export -f read_one preprocess
export cxx stubs work
# The sources of each group (below) through the preprocessor with the
# group's include folders; each record begins with its group.
read_includes() {
    local jobs size g list
    [ "$checked" -gt 0 ] || return 0
    jobs=$(nproc 2>/dev/null || echo 2)
    size=$(( (checked + 2 * jobs - 1) / (2 * jobs) ))
    [ "$size" -ge 32 ] || size=32
    for g in "${!group_files[@]}"; do
        list=${group_files[g]}
        [ -n "$list" ] || continue
        printf '%s' "$list" | QOR_LAYERS_GROUP=$g QOR_LAYERS_INCLUDES=${groups[g]} \
            xargs -d '\n' -n "$size" -P "$jobs" bash -c 'preprocess "$@"' preprocess
    done
    cat "$work"/out.* 2>/dev/null
}

# The entries of a compile_commands.json ($1), one a line: the file, then
# each include folder its command gives (-I, -iquote, -isystem,
# -idirafter), tab-separated, as absolute paths (not resolved). A
# "directory" that is not absolute is taken from the folder of $1.
compile_entries() {
    LC_ALL=C awk -v here="$(dirname -- "$1")" -v argv="${2-}" '
        function unjson(t,   out, j, c) {
            out = ""
            while ((j = index(t, "\\")) > 0) {
                c = substr(t, j + 1, 1)
                out = out substr(t, 1, j - 1) (c == "n" ? "\n" : c == "t" ? "\t" : c == "u" ? "?" : c)
                t = substr(t, j + (c == "u" ? 6 : 2))
            }
            return out t
        }
        # The words of a shell command, into W[1..nw].
        function words(t,   i, n, c, w, inw, q) {
            nw = 0; w = ""; inw = 0; q = ""; n = length(t)
            for (i = 1; i <= n; ++i) {
                c = substr(t, i, 1)
                if (q == "\047") { if (c == q) q = ""; else w = w c; continue }
                if (q == "\"") {
                    if (c == q) q = ""
                    else if (c == "\\" && i < n && index("\"\\$`", substr(t, i + 1, 1))) w = w substr(t, ++i, 1)
                    else w = w c
                    continue
                }
                if (c == " " || c == "\t" || c == "\n") { if (inw) { W[++nw] = w; w = ""; inw = 0 } continue }
                inw = 1
                if (c == "\047" || c == "\"") { q = c; continue }
                if (c == "\\" && i < n) { w = w substr(t, ++i, 1); continue }
                w = w c
            }
            if (inw) W[++nw] = w
        }
        function absolute(p, base) { return p ~ /^\// ? p : base "/" p }
        function emit(   dir, line, k, t, f, d, flags, m, x) {
            dir = absolute(val["directory"], here)
            if (!("file" in val)) return
            if ("command" in val) words(val["command"])
            else { nw = na; for (k = 1; k <= na; ++k) W[k] = args[k] }
            line = absolute(val["file"], dir)
            if (argv != "") {
                line = dir "\t" line
                for (k = 1; k <= nw; ++k) line = line "\t" W[k]
                print line
                return
            }
            split("-isystem -idirafter -iquote -I", flags, " ")
            for (k = 1; k <= nw; ++k) {
                t = W[k]; d = ""
                if (t == "-include" || t == "-imacros") { ++k; continue }
                for (m = 1; m <= 4; ++m) {
                    f = flags[m]
                    if (t == f) { d = W[++k]; break }
                    if (substr(t, 1, length(f)) == f) { d = substr(t, length(f) + 1); break }
                }
                if (d != "") line = line "\t" absolute(d, dir)
            }
            print line
        }
        { text = text $0 "\n" }
        END {
            n = length(text); i = 1; depth = 0; colon = 0; key = ""
            while (i <= n) {
                if (!match(substr(text, i), /["{}\[\]:,]/)) break
                i += RSTART - 1; c = substr(text, i, 1)
                if (c == "\"") {
                    if (!match(substr(text, i + 1), /^([^"\\]|\\.)*"/)) break
                    str = unjson(substr(text, i + 1, RLENGTH - 1)); i += RLENGTH + 1
                    if (depth == 2 && !colon) key = str
                    else if (depth == 2) { val[key] = str; colon = 0 }
                    else if (depth == 3 && key == "arguments") args[++na] = str
                    continue
                }
                if (c == "{" || c == "[") {
                    if (++depth == 2) { delete val; na = 0; colon = 0 }
                } else if (c == "}" || c == "]") {
                    if (depth == 2) emit()
                    if (depth == 3) colon = 0
                    --depth
                } else if (c == ":") colon = 1
                ++i
            }
        }' "$1"
}

# A path as the compiler names it, into $class and $name: "root" and the
# path from the root, "extra" or "system" and the name below that folder,
# "outside" and the path, or "none" (the compiler's own, <built-in>).
declare -A class_of=() name_of=()
classify() {
    local p=$1 e
    if [ -n "${class_of[$p]+set}" ]; then class=${class_of[$p]} name=${name_of[$p]}; return; fi
    class=root
    case $p in
        '<'*) class=none name=$p ;;
        "$stubs"/*) class=system; resolve "${p#"$stubs"/}"; name=$resolved ;;
        /*)
            class=outside name=$p
            for e in "${extra[@]+"${extra[@]}"}"; do
                case $p in "$e"/*) class=extra; resolve "${p#"$e"/}"; name=$resolved; break ;; esac
            done
            if [ $class = outside ]; then
                case $p in
                    "$realshadow"/*) class=root; resolve "${p#"$realshadow"/}"; name=$resolved ;;
                    "$realroot"/*) class=root; resolve "${p#"$realroot"/}"; name=$resolved ;;
                esac
            fi ;;
        *) resolve "$p"; name=$resolved; [ -n "$name" ] || { class=outside name=$p; } ;;
    esac
    class_of[$p]=$class name_of[$p]=$name
}

# Whether the file, by its path from the root, is read for its includes.
judged() {
    local s
    for s in "${skipped[@]+"${skipped[@]}"}"; do
        case $1 in "$s"*) return 1 ;; esac
    done
    folder_of "$1"
    [ "$folder" != . ] || return 1
    if [ -z "${rules[$folder]+set}" ]; then rules[$folder]=$(allowed "$folder"); fi
    [ -n "${rules[$folder]}" ]
}

# Where the compiler finds a header it skips as read before: a quoted one
# beside the including file ($2, as the compiler names it) first, then in
# the include folders of its group ($4) in order. Into $found (empty when
# nowhere).
find_header() {
    local kind=$1 includer=$2 written=$3 d dirs
    found=
    case $written in /*) [ -f "$written" ] && found=$written; return ;; esac
    if [ "$kind" = q ]; then
        case $includer in */*) d=${includer%/*}/ ;; *) d= ;; esac
        if [ -f "$d$written" ]; then found=$d$written; return; fi
    fi
    mapfile -t dirs <<<"${groups[$4]}"
    for d in "${dirs[@]}" "$stubs"; do
        if [ -n "$d" ] && [ -f "$d/$written" ]; then found=$d/$written; return; fi
    done
}

# One include of $file (its folder's rule in $rule) judged, by the header's
# name $header, shown as $shown; 1 when it is a fault (said).
judge() {
    case $header in */*) ;; *) return 0 ;; esac   # not the project's
    [ "${header%/*}" = "${file%/*}" ] && return 0 # same folder
    if ! fits "$rule"; then
        echo "$file: includes $shown, above or beside its layer ($folder)" >&2
        return 1
    fi
    # Another layer's internal header.
    local owner=${header%%/*}
    case ${header##*/} in
        *_internal.h|*_internal.hpp|detail.h|detail.hpp)
            case $file in
                "$owner"/*|tests/"$owner"/*) ;;
                *)
                    echo "$file: includes $shown, an internal header of $owner" >&2
                    return 1 ;;
            esac ;;
    esac
    return 0
}

# What the build's own command lines read. Each entry of a
# compile_commands.json whose file is a source checked here is run as the
# build has it (its folder, its compiler, its options: -include, a
# precompiled header's -include, --include-directory=, -iprefix with
# -iwithprefix and any other way to name a folder), its output options
# replaced by -M -MG -MF FILE -H: the compiler lists each header it
# opens, with its depth, and every file it read (those forced on the
# command line too, which -H leaves out), and the check takes the includer
# of each from those lists rather than from the folders it would derive. The system's
# folders are left out (-nostdinc -nostdinc++; a header missing then is
# taken for a generated one, -MG, and not read): only the project's
# headers matter here. A header of the tree is judged as said of the file
# of the tree that holds its include, or of the source where none does (a
# header forced on the command line, or included by a file of the build
# folder, as a precompiled header's stand-in is), unless the reading
# above judged that file and header already. Where the build keeps
# what each object read (ninja's dependency log) and every file of the
# project it names is one the reading above found the source to read, the
# entry is not run again: those includes are judged already.
declare -A seen_pair=()
edges=()    # file, header: what the reading of the tree found each file to read
run_built() {
    local dir=$1 source=$2 cmd deps=$work/deps.$BASHPID
    eval "cmd=($3)"
    : >"$deps"
    ( cd "$dir" 2>/dev/null && LC_ALL=C "${cmd[@]}" -MF "$deps" 2>&1 >/dev/null ) |
        LC_ALL=C awk -v dir="$dir" -v source="$source" -v deps="$deps" '
            function full(p) { return p ~ /^\// ? p : dir "/" p }
            /^\.+ / {
                n = index($0, " ") - 1
                p = full(substr($0, n + 2))
                tree[p] = 1
                lines[++count] = source "\t" n "\t" p
            }
            # The dependency list: the source, then every file read. Those
            # -H does not show were forced on the command line (-include),
            # or read from one: the source reads them, first.
            END {
                text = ""
                while ((getline l < deps) > 0) { sub(/\\$/, "", l); text = text " " l }
                gsub(/\\ /, "\001", text)
                n = split(text, w, /[ \t]+/)
                first = 1
                for (i = 1; i <= n; ++i) {
                    if (w[i] == "" || w[i] ~ /:$/) continue
                    gsub(/\001/, " ", w[i])
                    if (first) { first = 0; continue }
                    p = full(w[i])
                    if (!(p in tree)) print source "\t1\t" p
                }
                for (i = 1; i <= count; ++i) print lines[i]
            }'
    rm -f "$deps"
}
export -f run_built
# Runs awk, its fields split at tabs, with the program $1 on the files
# after it, the program given name_of(path): the name in the project of a
# file by its real path (from the root of the tree, or from an include
# folder where its first folder is one of the project's), or "" for one
# outside the project or in a folder the check skips.
project_awk() {
    local program=$1
    shift
    LC_ALL=C awk -F '\t' -v root="$realroot" -v skipped="${skipped[*]+"${skipped[*]}"}" \
            -v extras="$(printf '%s\n' "${extra[@]+"${extra[@]}"}")" -v projects="${!project[*]}" '
        BEGIN {
            ns = split(skipped, skip, " ")
            ne = split(extras, extra, "\n")
            n = split(projects, p, " "); for (i = 1; i <= n; ++i) ours[p[i]] = 1
        }
        function name_of(path,   i, rel, first) {
            if (substr(path, 1, length(root) + 1) == root "/") {
                rel = substr(path, length(root) + 2)
                for (i = 1; i <= ns; ++i) if (skip[i] != "" && substr(rel, 1, length(skip[i])) == skip[i]) return ""
                return rel
            }
            for (i = 1; i <= ne; ++i) {
                if (extra[i] == "" || substr(path, 1, length(extra[i]) + 1) != extra[i] "/") continue
                rel = substr(path, length(extra[i]) + 2)
                first = rel; sub(/\/.*/, "", first)
                return (first in ours) ? rel : ""
            }
            return ""
        }
        '"$program" "$@"
}
as_built() {
    [ ${#commands[@]} -gt 0 ] || return 0
    local c b jobs fault=0
    for c in "${commands[@]}"; do compile_entries "$c" argv; done >"$work/entries.txt"
    [ -s "$work/entries.txt" ] || return 0
    # Each source as the file it is, in one pass.
    cut -f2 "$work/entries.txt" | LC_ALL=C sort -u >"$work/sources.paths"
    tr '\n' '\0' <"$work/sources.paths" | xargs -0 realpath -m -- | paste "$work/sources.paths" - >"$work/sources.real"
    printf '%s\n' "${all[@]+"${all[@]}"}" >"$work/checked.txt"
    printf '%s\n' "${edges[@]+"${edges[@]}"}" >"$work/edges.txt"
    # What the build read, where its generator keeps it: ninja's log of
    # each object's dependencies, every file the compiler read when it
    # built the object with its own command line (forced and precompiled
    # headers too). Only entries the log holds as up to date are taken
    # from it ("o" and the object, then "p" and each file read), and only
    # of objects the build would not compile again now (ninja -n: a
    # changed source or command line; its progress lines in the format
    # read here, whatever NINJA_STATUS the caller set).
    : >"$work/deps.txt"
    for c in "${commands[@]}"; do
        b=${c%/*}
        [ -f "$b/build.ninja" ] && command -v ninja >/dev/null 2>&1 || continue
        NINJA_STATUS='[%f/%t] ' ninja -C "$b" -n 2>/dev/null | sed -n 's/^\[[0-9]*\/[0-9]*\] Building [A-Za-z+]* object //p' >"$work/pending.txt" || continue
        ninja -C "$b" -t deps 2>/dev/null | LC_ALL=C awk -v b="$b" -v pending="$work/pending.txt" '
            BEGIN { while ((getline l < pending) > 0) stale[l] = 1 }
            /^[^ \t].*: #deps [0-9]+, deps mtime [0-9]+ \(VALID\)$/ {
                o = $0; sub(/: #deps .*/, "", o)
                if (o in stale) { print "x"; next }
                print "o\t" b "\t" o; next
            }
            /^[^ \t]/ { print "x"; next }
            /^    / { sub(/^    /, ""); print "p\t" $0 }' >>"$work/deps.txt"
    done
    # The entries to run: those of a checked source whose log is missing,
    # or names a file of the project that the reading of the tree did not
    # find that source to read (through its includes, as the compiler took
    # them); their includers then come from the compiler's own account.
    # Each entry's command line, its output options replaced.
    project_awk '
        BEGIN { q = "\047" }
        function norm(path,   n, i, k, part, out, res) {
            n = split(path, part, "/"); k = 0
            for (i = 1; i <= n; ++i) {
                if (part[i] == "" || part[i] == ".") continue
                if (part[i] == "..") { if (k > 0) --k; continue }
                out[++k] = part[i]
            }
            res = ""
            for (i = 1; i <= k; ++i) res = res "/" out[i]
            return res == "" ? "/" : res
        }
        function full(p, base) { return norm(p ~ /^\// ? p : base "/" p) }
        function quote(w) { gsub(q, q "\\" q q, w); return q w q }
        # Whether every file of the project in the log of obj is one the
        # reading of the tree found src to read.
        function covered(obj, src,   i, j, t, todo, seen, n, name) {
            if (!(obj in logged)) return 0
            delete seen; n = 0
            seen[src] = 1; todo[++n] = src
            for (i = 1; i <= n; ++i) {
                if (!(todo[i] in out)) continue
                split(out[todo[i]], t, "\n")
                for (j in t) if (t[j] != "" && !(t[j] in seen)) { seen[t[j]] = 1; todo[++n] = t[j] }
            }
            split(logged[obj], t, "\n")
            for (j in t) {
                if (t[j] == "") continue
                name = name_of(t[j])
                if (name != "" && !(name in seen)) return 0
            }
            return 1
        }
        FILENAME == ARGV[1] { real[$1] = $2; next }
        FILENAME == ARGV[2] { checked[$1] = 1; next }
        FILENAME == ARGV[3] { if (NF >= 2) out[$1] = out[$1] $2 "\n"; next }
        FILENAME == ARGV[4] {
            if ($1 == "o") { obj = full($3, $2); logged[obj] = ""; base = $2 }
            else if ($1 == "p" && obj != "") logged[obj] = logged[obj] full($2, base) "\n"
            else obj = ""
            next
        }
        {
            dir = $1; src = real[$2]
            if (substr(src, 1, length(root) + 1) != root "/") next
            rel = substr(src, length(root) + 2)
            if (!(rel in checked)) next
            line = ""; obj = ""; skipnext = ""
            for (k = 3; k <= NF; ++k) {
                w = $k
                if (skipnext != "") { if (skipnext == "-o") obj = full(w, dir); skipnext = ""; continue }
                if (w == "-o" || w == "-MF" || w == "-MT" || w == "-MQ") { skipnext = w; continue }
                if (w ~ /^(-c|-S|-E|-M|-MM|-MD|-MMD|-MG|-MP|-H|-fpch-preprocess)$/ || w ~ /^(--output=|-MF.|-MT.|-MQ.)/) continue
                if (w ~ /^-o./) { obj = full(substr(w, 3), dir); continue }
                line = line quote(w) " "
            }
            if (obj != "" && covered(obj, rel)) { ++fromlog; next }
            line = line "-M -MG -H -nostdinc -nostdinc++"
            printf "%d\t%s\t%s\t%s\n", ++k2, dir, src, line
        }' "$work/sources.real" "$work/checked.txt" "$work/edges.txt" "$work/deps.txt" "$work/entries.txt" >"$work/built.txt"
    [ -s "$work/built.txt" ] || return 0
    jobs=$(nproc 2>/dev/null || echo 2)
    # Each run into a file of its own, read in order; a few runs to a shell.
    mkdir -p "$work/built"
    xargs -d '\n' -P "$jobs" -n 8 bash -c '
            for e; do
                IFS=$'"'"'\t'"'"' read -r i d s l <<<"$e"; run_built "$d" "$s" "$l" >"$work/built/$i"
            done' run <"$work/built.txt"
    cut -f1 "$work/built.txt" | sed "s|^|$work/built/|" | xargs -d '\n' cat -- >"$work/built.rec"
    [ -s "$work/built.rec" ] || return 0
    # Every path as the file it is, in one pass.
    cut -f3 "$work/built.rec" | LC_ALL=C sort -u >"$work/built.paths"
    tr '\n' '\0' <"$work/built.paths" | xargs -0 realpath -m -- | paste "$work/built.paths" - >"$work/built.real"
    # The stack of open files of each run, its files of the project by
    # depth: a file of the tree outside its build folders, or one found in
    # a -I DIR by a project's name. Out come the pairs to judge, once each:
    # the includer (the nearest file of the project above the header, or
    # else the source), the header, the source.
    local pair file header source
    while IFS=$'\t' read -r file header source; do
        [ -z "${seen_pair["$file"$'\t'"$header"]+set}" ] || continue
        seen_pair["$file"$'\t'"$header"]=1
        judged "$file" || continue
        folder_of "$file"
        rule=${rules[$folder]}
        shown="$header (as the build compiles it)"
        [ "$file" = "$source" ] || shown="$header (as the build compiles $source)"
        judge || fault=1
    done < <(project_awk '
        FNR == NR { real[$1] = $2; next }
        {
            source = $1; depth = $2 + 0
            if (source != current) { current = source; deepest = 0; delete stack }
            here = name_of(real[$3])
            for (k = depth; k <= deepest; ++k) stack[k] = ""
            stack[depth] = here
            if (depth > deepest) deepest = depth
            if (here == "") next
            src = substr(source, length(root) + 2)
            file = src
            for (k = depth - 1; k >= 1; --k) if (stack[k] != "") { file = stack[k]; break }
            key = file "\t" here
            if (!(key in done)) { done[key] = 1; print key "\t" src }
        }' "$work/built.real" "$work/built.rec")
    return $fault
}
# A file of the tree that the check reads (not in a build folder).
judged_tree() {
    local s
    for s in "${skipped[@]+"${skipped[@]}"}"; do
        case $1 in "$s"*) return 1 ;; esac
    done
    return 0
}

if ! make_shadow; then
    echo "the sources cannot be copied to $shadow" >&2
    exit 2
fi
cd "$shadow" || exit 2

# The include folders of each source as the build gives them: groups of
# sources read alike, each a list of folders ("." the root's copy). Group
# 0, for a file the build does not name nor any other of its folder: the
# root and the -I folders.
groups=("$(printf '%s\n' . "${extra[@]+"${extra[@]}"}")")
given=("${extra[@]+"${extra[@]}"}")
declare -A group_index=() group_of=() folder_group=()
if [ ${#commands[@]} -gt 0 ]; then
    mapfile -t entries < <(for c in "${commands[@]}"; do compile_entries "$c"; done)
    mapfile -t paths < <(printf '%s\n' "${entries[@]+"${entries[@]}"}" "${commands[@]%/*}" | tr '\t' '\n' | LC_ALL=C sort -u)
    declare -A real=()
    mapfile -t reals < <(printf '%s\0' "${paths[@]}" | xargs -0 realpath -m --)
    for ((i = 0; i < ${#paths[@]}; ++i)); do real[${paths[i]}]=${reals[i]}; done
    builds=()
    for c in "${commands[@]}"; do builds+=("${real[${c%/*}]}"); done
    for entry in "${entries[@]+"${entries[@]}"}"; do
        set -f; IFS=$'\t'
        parts=($entry)
        IFS=$' \t\n'; set +f
        f=${real[${parts[0]}]}
        case $f in "$realroot"/*) f=${f#"$realroot"/} ;; *) continue ;; esac
        dirs=()
        for d in "${parts[@]:1}"; do
            d=${real[$d]}
            case $d in
                "$realroot") d=. ;;
                "$realroot"/*)
                    # A folder of the tree, or one of the build (not copied).
                    if [ -d "${d#"$realroot"/}" ]; then d=${d#"$realroot"/}; else d=$d/; fi ;;
                *) d=$d/ ;;
            esac
            if [ "${d: -1}" = / ]; then
                d=${d%/}
                within=
                for b in "${builds[@]}"; do case $d/ in "$b"/*) within=1 ;; esac; done
                [ -n "$within" ] || continue
                case " ${extra[*]+"${extra[*]}"} " in *" $d "*) ;; *) extra+=("$d") ;; esac
            fi
            case " ${dirs[*]+"${dirs[*]}"} " in *" $d "*) ;; *) dirs+=("$d") ;; esac
        done
        for d in . "${given[@]+"${given[@]}"}"; do
            case " ${dirs[*]+"${dirs[*]}"} " in *" $d "*) ;; *) dirs+=("$d") ;; esac
        done
        key=
        for d in "${dirs[@]}"; do key+=$d$'\n'; done
        key=${key%$'\n'}
        if [ -z "${group_index[$key]+set}" ]; then group_index[$key]=${#groups[@]}; groups+=("$key"); fi
        case " ${group_of[$f]-} " in *" ${group_index[$key]} "*) ;; *) group_of[$f]+="${group_index[$key]} " ;; esac
        folder_of "$f"
        [ -n "${folder_group[$folder]+set}" ] || folder_group[$folder]=${group_index[$key]}
    done
fi
declare -a group_files=()
for file in "${all[@]+"${all[@]}"}"; do
    folder_of "$file"
    for g in ${group_of[$file]:-${folder_group[$folder]:-0}}; do group_files[g]+=$file$'\n'; done
done

mapfile -t records < <(read_includes | sort -u)
# The includes to judge: the file, the name as written, the header as the
# compiler found it (a path as it names it, or "?" for one it missed).
files=() writtens=() founds=()
declare -A real_of=() read_files=()
for record in "${records[@]}"; do
    group=${record%%$'\t'*}; record=${record#*$'\t'}
    includer=${record%%$'\t'*}; record=${record#*$'\t'}
    kind=${record%%$'\t'*}; record=${record#*$'\t'}
    written=${record%%$'\t'*}; entered=${record#"$written"}; entered=${entered#$'\t'}
    case $includer in
        E)
            echo "$kind: the compiler cannot read it ($written)" >&2
            status=1
            continue ;;
        M)
            # A header the compiler misses that no stand-in can be: judged
            # by its name.
            includer=$kind kind=q entered='?' ;;
    esac
    classify "$includer"
    [ $class = root ] || continue
    file=$name
    read_files[$file]=1
    judged "$file" || continue
    if [ -z "$entered" ]; then
        find_header "$kind" "$includer" "$written" "$group"
        entered=${found:-?}
    fi
    if [ "$entered" = '?' ]; then
        # Resolved by its name alone, beside the including file for a
        # quoted one.
        case $kind:$written in
            *:/*) entered=/ ;;
            q:./*|q:../*) resolve "${file%/*}/$written"; entered=${resolved:-/} ;;
            *) resolve "$written"; entered=${resolved:-/} ;;
        esac
        entered="?$entered"
    else
        classify "$entered"
        [ $class = root ] && real_of[$entered]=
    fi
    files+=("$file") writtens+=("$written") founds+=("$entered")
done
# Where each header of the root lies, its links followed.
if [ ${#real_of[@]} -gt 0 ]; then
    keys=("${!real_of[@]}")
    mapfile -t reals < <(printf '%s\0' "${keys[@]}" | xargs -0 realpath -m --)
    for ((i = 0; i < ${#keys[@]}; ++i)); do real_of[${keys[i]}]=${reals[i]}; done
fi
for ((i = 0; i < ${#files[@]}; ++i)); do
    file=${files[i]} written=${writtens[i]} found=${founds[i]}
    folder_of "$file"
    rule=${rules[$folder]}
    if [ "${found:0:1}" = '?' ]; then
        header=${found#\?}
        if [ "$header" = / ]; then
            echo "$file: includes \"$written\", outside the source tree" >&2
            status=1
            continue
        fi
        class=root
    else
        classify "$found"
        header=$name
    fi
    case $class in
        none) continue ;;
        outside)
            echo "$file: includes \"$written\", outside the source tree" >&2
            status=1
            continue ;;
        system|extra) [ -n "${project[${header%%/*}]+set}" ] || continue ;;
    esac
    shown=\"$written\"
    [ "$header" = "$written" ] || shown+=" ($header)"
    seen_pair["$file"$'\t'"$header"]=1
    edges+=("$file"$'\t'"$header")
    judge || { status=1; continue; }
    # The file the link leads to, where that differs.
    [ $class = root ] && [ "${found:0:1}" != '?' ] || continue
    real=${real_of[$found]}
    case $real in
        "$realshadow"/*) real=${real#"$realshadow"/} ;;
        "$realroot"/*) real=${real#"$realroot"/} ;;
        *)
            echo "$file: includes \"$written\" ($real), outside the source tree" >&2
            status=1
            continue ;;
    esac
    [ "$real" != "$header" ] || continue
    header=$real shown="\"$written\" ($real)"
    seen_pair["$file"$'\t'"$header"]=1
    edges+=("$file"$'\t'"$header")
    judge || status=1
done 2>"$work/faults"
as_built 2>>"$work/faults" || status=1
# Includes that name their header by a macro, as the preprocessor reads
# the directives, in the sources and the headers the compiler read.
for file in "${all[@]+"${all[@]}"}"; do read_files[$file]=1; done
while IFS=$'\t' read -r file written; do
    [ -n "${read_files[$file]+set}" ] || continue
    judged "$file" || continue
    [ -z "${known_macro_includes[$file $written]+set}" ] || continue
    echo "$file: includes by a macro ($written), which another build may read as another header" >&2
    status=1
done < <(LC_ALL=C sort -u "$work/macros.txt") 2>>"$work/faults"
# An include read in several sources (a header's) is said once.
sort -u "$work/faults" >&2

if [ $status = 0 ]; then echo "layers: $checked files include only their own layer or those below"; fi
exit $status
