#!/usr/bin/env bash
# Fails when a source includes a header of a layer above its own, or of a
# folder beside it, or another layer's internal header, or when a source
# lies in a folder that has no place in the layers (the root included), or
# when an include names its header by a macro, which this check cannot
# follow (unless listed in known_macro_includes below).
# Usage: check_layers.sh SOURCE_DIR
#
# Layers, lowest first: host, interval, series, events, eval, front, modules.
# The kernel sits on host and interval; inside it, the root files come
# first, then kernel/dataset, then kernel/parser. A test folder may include
# what the folder it tests may include, plus the kernel (the host the tests
# run against), the generated grammars, tests/support and its own folder.
# Quoted and angle-bracket includes are read alike: <front/x.h> names the
# project's folder front as "front/x.h" does. A header is taken where the
# compiler finds it: a quoted one beside the including file when it is
# there (and always when it begins with ./ or ../), else from the root;
# "." and ".." are resolved, so "series/../front/x.h" is front/x.h.
#
# Internal headers (X/*_internal.h, X/detail.h, at any depth of X) are
# included only from X and tests/X.
#
# Every source (C and C++ sources and headers of any suffix: .h, .hpp, .inl,
# .tcc, .inc, .def, .cpp, ...) below SOURCE_DIR is scanned except in hidden
# folders, build folders (holding CMakeCache.txt) and fixture trees of this
# check (holding layers-fixture.txt, the violations the tree is expected to
# show).
#
# What this check cannot see (a declaration written by hand in place of an
# include) tools/check_layer_symbols.sh finds in the built libraries.
set -u
root=${1:-.}
cd "$root" || exit 2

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

# The project's folders: an angle-bracket include that begins with one of
# them is the project's, any other is a system or library header.
declare -A project
for d in */; do project[${d%/}]=1; done

# Includes that name their header by a macro, known to name only headers the
# file may include: "FILE MACRO" entries. None so far.
declare -A known_macro_includes=()

# Every source below the root, less hidden folders, build folders and
# fixture trees.
sources() {
    find . -mindepth 1 -name '.*' -prune -o -type f -print | awk '
        { f = substr($0, 3); files[++n] = f }
        /\/(CMakeCache|layers-fixture)\.txt$/ { d = f; sub(/\/[^\/]*$/, "/", d); skip[d] = 1 }
        END {
            for (i = 1; i <= n; ++i) {
                f = files[i]
                if (f !~ /\.(h|hh|hpp|hxx|h\+\+|H|inc|inl|ipp|tcc|tpp|txx|ixx|cppm|def|c|cc|cpp|cxx|c\+\+|C)$/) continue
                out = 1
                for (d in skip) if (substr(f, 1, length(d)) == d) { out = 0; break }
                if (out) print f
            }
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

status=0
declare -A rules    # folder -> allowed entries, worked out once per folder
declare -A present  # the sources, by path
mapfile -t all < <(sources)
checked=${#all[@]}
for file in "${all[@]}"; do present[$file]=1; done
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
# One pass over every include of every source.
while IFS= read -r hit; do
    file=${hit%%:*}
    line=${hit#*:}
    folder_of "$file"
    [ "$folder" = . ] && continue
    [ -n "${rules[$folder]}" ] || continue
    dir=${file%/*}
    written=${line#*include}
    written=${written#_next}
    written=${written#"${written%%[![:space:]]*}"}
    case $written in
        \"*)
            written=${written#\"}; written=${written%%\"*}
            case $written in
                ./*|../*) resolve "$dir/$written" ;;
                *) if [ -n "${present[$dir/$written]+set}" ]; then resolve "$dir/$written"
                   else resolve "$written"; fi ;;
            esac ;;
        \<*)
            written=${written#<}; written=${written%%>*}
            resolve "$written"
            [ -z "$resolved" ] || [ -n "${project[${resolved%%/*}]+set}" ] || continue ;;
        *)
            # A header named by a macro: the text does not say which.
            written=${written%%[[:space:]]*}
            if [ -z "${known_macro_includes[$file $written]+set}" ]; then
                echo "$file: includes by a macro ($written), which this check cannot follow" >&2
                status=1
            fi
            continue ;;
    esac
    if [ -z "$resolved" ]; then
        echo "$file: includes \"$written\", outside the source tree" >&2
        status=1
        continue
    fi
    header=$resolved
    case $header in */*) ;; *) continue ;; esac   # not the project's
    [ "${header%/*}" = "$dir" ] && continue       # same folder
    shown=\"$written\"
    [ "$header" = "$written" ] || shown+=" ($header)"
    if ! fits "${rules[$folder]}"; then
        echo "$file: includes $shown, above or beside its layer ($folder)" >&2
        status=1
        continue
    fi
    # Another layer's internal header.
    owner=${header%%/*}
    case ${header##*/} in
        *_internal.h|*_internal.hpp|detail.h|detail.hpp)
            case $file in
                "$owner"/*|tests/"$owner"/*) ;;
                *)
                    echo "$file: includes $shown, an internal header of $owner" >&2
                    status=1 ;;
            esac ;;
    esac
done < <(if [ "$checked" -gt 0 ]; then
             printf '%s\0' "${all[@]}" | xargs -0 grep -HE '^[[:space:]]*#[[:space:]]*include(_next)?([^[:alnum:]_]|$)'
         fi)

if [ $status = 0 ]; then echo "layers: $checked files include only their own layer or those below"; fi
exit $status
