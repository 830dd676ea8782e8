# held_output.sh: sourced by the checks of a step whose output another
# program holds open (in_use_check.sh, reader_check.sh, commit_check.sh)
# once they have set holder (hold_open.exe), run (their folder, made anew
# here with work/series.csv of three days) and here (their own folder).
#   write_programs OUT...  first.qor and second.qor: a step on series.csv
#                          with the event a (1 January), or b (2 January),
#                          that writes an EVENTDUMMY OUT= to each OUT;
#   qor NAME               runs $run/NAME.qor under Wine, the work folder
#                          $run/work, the log $run/NAME.txt;
#   hold FILE [HOW]        hold_open.exe holds $run/work/FILE open (as HOW
#                          says) until the file $run/release is made, its
#                          pid in holding; the check ends (1) where it
#                          does not open the file (within five minutes,
#                          however busy the machine).
rm -rf "$run" && mkdir -p "$run/work" || exit 1
printf 'date,y\n2000-01-01,1\n2000-01-02,2\n2000-01-03,3\n' > "$run/work/series.csv"
write_programs() {
  local outs="" out
  for out; do outs+=" EVENTDUMMY OUT=$out;"; done
  printf "PROC VELDRANIX DATA=series; ID date INTERVAL=DAY; VAR y;\n  EVENTDEF a = '01JAN2000'D;%s RUN;\n" "$outs" > "$run/first.qor"
  printf "PROC VELDRANIX DATA=series; ID date INTERVAL=DAY; VAR y;\n  EVENTDEF b = '02JAN2000'D;%s RUN;\n" "$outs" > "$run/second.qor"
}
qor() { bash "$here/wine.sh" run "$run/$1.qor" --work "$run/work" --log "$run/$1.txt"; }
hold() {
  rm -f "$run/ready" "$run/release"
  bash "$here/wine.sh" --exe "$holder" "$run/work/$1" "$run/ready" "$run/release" "${@:2}" &
  holding=$!
  local deadline=$((SECONDS + 300))
  while [ $SECONDS -lt $deadline ]; do
    [ -f "$run/ready" ] && return 0
    kill -0 $holding 2>/dev/null || break
    sleep 0.1
  done
  echo "the other program did not open $1${2:+ ($2)}"; touch "$run/release"; wait $holding; exit 1
}
