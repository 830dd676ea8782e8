#!/usr/bin/env bash
# check_readme.sh examples QOR SOURCE_DIR RUN_DIR
#   Runs every ```qor block of the README's "Statement reference" section
#   as a program of its own, after the line LIBNAME shop 'examples/data';
#   (the shipped data sets), with a fresh WORK folder. Each must end with
#   exit status 0 and write no ERROR line.
# check_readme.sh keywords SOURCE_DIR
#   Checks that every keyword and keyword family of the statement grammar
#   (front/grammar/statements.grammar) appears as a word in that section.
set -u
mode=$1
case $mode in
  examples) qor=$2 src=$3 run=$4 ;;
  keywords) src=$2 ;;
  *) echo "usage: check_readme.sh examples QOR SRC RUN | keywords SRC"; exit 2 ;;
esac
readme=$src/README.md
grammar=$src/front/grammar/statements.grammar

# The reference section: from its heading to the next level-2 heading.
section=$(awk '/^## Statement reference$/ {on=1; print; next} on && /^## / {exit} on {print}' "$readme")
if [ -z "$section" ]; then echo "README.md has no \"## Statement reference\" section"; exit 1; fi

fail=0
if [ "$mode" = keywords ]; then
  # The words of the %keywords section (tags [K]/[V] and a trailing $
  # dropped) and the prefixes of the %family lines.
  words=$(awk '/^%keywords/ {on=1; next} /^%/ {on=0} on' "$grammar" | tr -s ' \t' '\n\n' |
          sed -e 's/^\[[KV]\]//' -e 's/\$$//' | grep -v '^$')
  families=$(awk '/^%family/ {print $2}' "$grammar")
  [ -n "$words" ] || { echo "no keywords read from $grammar"; exit 1; }
  count=0
  for w in $words; do
    count=$((count + 1))
    # A whole word: not inside a longer name (letters, digits, underscores).
    if ! grep -Eq "(^|[^A-Za-z0-9_])${w}([^A-Za-z0-9_]|$)" <<<"$section"; then
      echo "keyword $w is not in the statement reference"; fail=1
    fi
  done
  for f in $families; do
    if ! grep -q "${f}[0-9n]" <<<"$section"; then
      echo "keyword family ${f}n is not in the statement reference"; fail=1
    fi
  done
  [ $fail = 0 ] && echo "$count keywords and $(wc -w <<<"$families") families found"
  exit $fail
fi

# Examples.
rm -rf "$run" && mkdir -p "$run"
awk -v dir="$run" '
  /^```qor$/ {n++; f = sprintf("%s/example%02d.qor", dir, n); on = 1; next}
  on && /^```$/ {on = 0; close(f); next}
  on {print > f}
' <<<"$section"
shopt -s nullglob
examples=("$run"/example*.qor)
[ ${#examples[@]} -gt 0 ] || { echo "no \`\`\`qor examples in the statement reference"; exit 1; }
for body in "${examples[@]}"; do
  name=$(basename "$body" .qor)
  program=$run/$name.program.qor
  { echo "LIBNAME shop '$src/examples/data';"; cat "$body"; } > "$program"
  mkdir -p "$run/$name.work"
  "$qor" run "$program" --work "$run/$name.work" --log "$run/$name.log"
  status=$?
  if [ $status != 0 ] || grep -q '^ERROR' "$run/$name.log"; then
    echo "--- $name (exit status $status):"; cat "$body"; echo "--- its log:"; cat "$run/$name.log"; fail=1
  fi
done
[ $fail = 0 ] && echo "${#examples[@]} examples ran"
exit $fail
