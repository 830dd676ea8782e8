#!/usr/bin/env bash
# Fails when a source includes a header of a layer above its own, or of a
# folder beside it. Usage: check_layers.sh SOURCE_DIR
#
# Layers, lowest first: host, interval, series, events, eval, front, modules.
# The kernel sits on host and interval. A test folder may include what the
# folder it tests may include, plus the kernel (the host the tests run
# against), the generated grammars, tests/support and its own folder.
set -u
root=${1:-.}
cd "$root" || exit 2

order=(host interval series events eval front modules)

# Prefixes a source of the folder may include.
allowed() {
    local folder=$1 out=() l
    case $folder in
        kernel) out=(host/ interval/ kernel/) ;;
        bench) out=(host/ interval/ series/ events/ eval/ front/ modules/ kernel/ bench/ tests/support/) ;;
        tests/kernel/testmod) out=($(allowed modules) tests/support/) ;;
        tests/kernel)
            # The parser tests drive the modules' grammars and their
            # custom-action callback.
            out=($(allowed kernel) front/grammar/ events/parse_callback.h tests/support/ tests/kernel/) ;;
        tests/support) out=(host/ interval/ kernel/ tests/support/) ;;
        tests/*)
            out=($(allowed "${folder#tests/}") kernel/ front/grammar/ tests/support/ "$folder/") ;;
        *)
            for l in "${order[@]}"; do
                out+=("$l/")
                [ "$l" = "$folder" ] && break
            done ;;
    esac
    echo "${out[@]}"
}

# The folder whose rule a file follows, into $folder.
folder_of() {
    case $1 in
        tests/kernel/testmod/*) folder=tests/kernel/testmod ;;
        tests/*/*) local rest=${1#tests/}; folder="tests/${rest%%/*}" ;;
        */*) folder=${1%%/*} ;;
        *) folder=. ;;
    esac
}

status=0
declare -A rules    # folder -> allowed prefixes, worked out once per folder
declare -A files    # every file that includes a header of the project
# One pass over every quoted include of every source.
while IFS= read -r hit; do
    file=${hit%%:*}
    line=${hit#*:}
    files[$file]=1
    folder_of "$file"
    [ "$folder" = . ] && continue
    if [ -z "${rules[$folder]+set}" ]; then rules[$folder]=$(allowed "$folder"); fi
    read -r -a ok <<<"${rules[$folder]}"
    if [ ${#ok[@]} -eq 0 ]; then
        echo "$file: folder $folder has no place in the layers" >&2
        status=1
        continue
    fi
    header=${line#*\"}
    header=${header%%\"*}
    case $header in */*) ;; *) continue ;; esac   # same folder
    fine=0
    for p in "${ok[@]}"; do
        case $header in "$p"*) fine=1; break ;; esac
    done
    if [ $fine = 0 ]; then
        echo "$file: includes \"$header\", above or beside its layer ($folder)" >&2
        status=1
    fi
done < <(find host interval series events eval front modules kernel bench tests \
              -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.def' \) 2>/dev/null | sort |
         xargs grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"')
checked=${#files[@]}

if [ $status = 0 ]; then echo "layers: $checked files include only their own layer or those below"; fi
exit $status
