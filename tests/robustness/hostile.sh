#!/usr/bin/env bash
# Hostile input for the built basic: every option that `basic --help` lists
# and every line form of the scenario language, given values no user means
# to give, and suites of tests killed in the middle of their run.
#
#   tests/robustness/hostile.sh [--long] [BASIC_BINARY]
#
# BASIC_BINARY is build/basic by default. The short form (what CTest runs)
# gives each option and each line form a few values of the list, chosen in
# turn so that every value is used by some of them, and kills one suite;
# --long gives every value to every option and line form and kills suites
# with SIGTERM, SIGINT and SIGKILL. Every run is under `timeout 20` and
# --ci, with TMPDIR in a scratch folder.
#
# A finding is: a death by a signal, a sanitizer's report, a run that the
# timeout ends, a status outside 0-5, a status other than 0 with nothing on
# standard error (a suite of --test may tell it in its FAIL lines on
# standard output instead), an input file (the program, the scenario, the binary)
# changed (and in part 4, with every record option pointed at every kind
# of input, any file that a run, a suite, a campaign or an exploration
# reads, or a file written by hand where a counterexample goes); for a killed suite, a test process that outlives the runner (by
# more than a few seconds) or a part or temporary file left behind (after
# SIGKILL of the runner its files may stay, its tests must still end).
# Each finding is one line "FINDING: ..." with the command that gave it;
# the script exits 1 when there was any.
set -u
LC_ALL=C
export LC_ALL
cd "$(dirname "$0")/../.." || exit 2
long=0
if [ "${1:-}" = --long ]; then
  long=1
  shift
fi
basic=${1:-build/basic}
case $basic in /*) ;; *) basic=$(pwd)/$basic ;; esac
if [ ! -x "$basic" ]; then
  echo "hostile.sh: $basic is not an executable (build first, or name it)" >&2
  exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/basic-hostile-XXXXXX") || exit 2
fifo_pid=
cleanup() {
  [ -n "$fifo_pid" ] && kill "$fifo_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir "$scratch/tmp" "$scratch/folder"
export TMPDIR=$scratch/tmp
cd "$scratch" || exit 2

program_text='let b = 0\ndo while b = 0\n  let relay1 = input1\n  print "tick"\nloop\nend\n'
printf "$program_text" >prog.bas
mkfifo fifo
printf 'time,input1\n0,1\n1s,0\n' >r.csv
long_text=$(head -c 100000 /dev/zero | tr '\0' a)
# The values: each one a word of its own, so that none is split.
values=(
  "" "-1" "0" "-0" "99999999999999999999999" "1e309" "-1e309" "NaN" "nan" "inf" "-inf"
  $'\x01\x02\x07\x1b[2J\x7f' $'\xff\xfe\xc3\x28\xe2\x82' "$long_text" "1h-5m" "0x10" "1,2,3" "="
  /dev/full /dev/zero "$scratch/fifo" "$scratch/folder" "$scratch/prog.bas" "$scratch/nothere/x"
  "%s%n%s" "../../../../etc/passwd" "2/0" "0/0" "13/45/2026 25:61:61"
)
nvalues=${#values[@]}
per_case=1  # the short form: values per option or line form (in turn, so all are used)

findings=0
runs=0
sum_inputs() { cksum prog.bas s.scn r.csv "$basic" 2>/dev/null; }
shown() {  # a command for the finding's line, its long words cut
  local word out=
  for word in "$@"; do
    [ ${#word} -gt 60 ] && word="${word:0:40}...(${#word} bytes)"
    out+=" $(printf '%q' "$word")"
  done
  printf '%s' "${out# }"
}
finding() {
  findings=$((findings + 1))
  echo "FINDING: $1: basic $(shown "${@:2}")"
}
# run WORD...: one run of basic, judged.
run() {
  local before after rc err
  runs=$((runs + 1))
  before=$(sum_inputs)
  local started=$SECONDS
  timeout -k 5 20 "$basic" "$@" </dev/null >out 2>err
  rc=$?
  [ -n "${HOSTILE_SLOW:-}" ] && [ $((SECONDS - started)) -ge 1 ] && echo "slow: $(shown "$@")"
  after=$(sum_inputs)
  err=$(head -c 2000 err | tr -d '\0')
  if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
    finding "hung (timeout 20)" "$@"
  elif [ $rc -gt 128 ]; then
    finding "signal $((rc - 128))" "$@"
  elif [ $rc -gt 5 ]; then
    finding "status $rc" "$@"
  elif [ $rc -ne 0 ] && [ ! -s err ] && ! grep -q '^FAIL .*: .' out; then
    # (a suite's report is its FAIL lines on standard output, each with its cause)
    finding "status $rc with nothing on standard error" "$@"
  fi
  if grep -qE 'AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:' err; then
    finding "sanitizer: $(grep -m1 -E 'Sanitizer|runtime error' err)" "$@"
  fi
  if [ "$before" != "$after" ]; then
    finding "an input file changed" "$@"
    printf "$program_text" >prog.bas
  fi
  : "$err"
  rm -rf folder/* out err
  rm -f -- *.vcd *.json *.xml *.html *.md *.info 2>/dev/null
}
# pick N: the indexes of the values a case gets (all with --long).
pick() {
  local n=$1 i
  if [ $long -eq 1 ]; then
    seq 0 $((nvalues - 1))
  else
    for i in $(seq 0 $((per_case - 1))); do echo $(((n * per_case + i) % nvalues)); done
  fi
}

base=(--fast --ci --timeout=1s --for=2s)

# 1. Options: the names as --help lists them.
mapfile -t options < <("$basic" --help | grep -oE '(^|[ ,])(--[a-z][a-z-]*=?|-j)' | tr -d ' ,' | sort -u)
if [ ${#options[@]} -lt 20 ]; then
  echo "hostile.sh: --help listed only ${#options[@]} options" >&2
  exit 1
fi
printf '' >s.scn
n=0
for option in "${options[@]}"; do
  for i in $(pick $n); do
    value=${values[$i]}
    case $option in
      *=) run "${base[@]}" "$option$value" prog.bas ;;
      -j) run --ci --test -j "$value" folder ;;
      --help | --version) run "$option" "$value" ;;
      --check | --fmt) run --ci "$option" "$value" ;;
      --test | --mutate | --explore) run --ci --timeout=5s "$option" "$value" ;;
      --lsp) run --ci "$option" "$value" ;;
      *) run "${base[@]}" "$option" "$value" ;;
    esac
    # The value as a word of its own too.
    [ "${option%=}" != "$option" ] && run "${base[@]}" "${option%=}" "$value" prog.bas
  done
  n=$((n + 1))
done
# The positional words: the program, the date, the time.
for i in $(pick 0) $(pick 1); do
  run "${base[@]}" "${values[$i]}"
  run "${base[@]}" prog.bas "${values[$i]}"
  run "${base[@]}" prog.bas 01/01/2020 "${values[$i]}"
done

# 2. The scenario language: each line form with a hostile value at @.
forms=(
  'program @' 'start @' 'for @' 'until @' 'set @ = 1' 'set input1 = @' 'description "@"'
  'at @ set input1 = 1' 'at 1s set input1 = @' '+@ set input1 = 1' 'at 1s @'
  'from @ to 2s expect relay1 = 0' 'from 0s to @ expect relay1 = 0' 'from 0s to +@ expect relay1 = 0'
  'at 0s expect relay1 = @ within 1s' 'at 0s expect relay1 = 1 within @'
  'wait until relay1 = @ within 1s' 'wait until relay1 = 1 within @' 'at 1s wait until @ within 1s'
  'at 0s ramp temp1 from @ to 25 over 1s' 'at 0s ramp temp1 from 1 to 25 over @'
  'at 0s pulse count1 every @ for 1s' 'at 0s pulse count1 every 100ms for @'
  'at 0s set input1 = 1 for @' 'at 0s set clock = @' 'at 0s set time = @' 'at 0s set date = @'
  'at end expect output "@"' 'at end expect output "x" @ times' 'at 0s expect output "x" 2 times within @'
  'at end expect no output "@"' 'at end expect @'
  'always @' 'never relay1 = @' 'whenever input1 = 1 expect relay1 = 0 within @'
  'relay1 changes at most @ times in every 1s' 'relay1 changes at least 1 times in every @'
  'explore input1 every @ to 3s' 'explore input1 every 100ms to @' 'explore @'
  'model temp1 follows @ with lag 5m' 'model temp1 follows 1 with lag @'
  'model ana1 rate @ per s between 0 and 100' 'model ana1 rate 1 per s between @ and 1'
  'model input2 = relay1 after @' 'noise temp1 @' 'replay @' 'replay @ interpolate'
  'compare @ within 2s and 0.5' 'compare r.csv within @' 'compare r.csv within 1s and @'
  '@'
)
n=0
for form in "${forms[@]}"; do
  for i in $(pick $n); do
    value=${values[$i]}
    printf '%s\nat 1s expect relay1 = 0\n' "${form//@/$value}" >s.scn
    run "${base[@]}" --scenario=s.scn prog.bas
    case $form in
      'program @' | 'for @' | 'until @' | 'start @') run --fast --ci --timeout=5s --scenario=s.scn ;;
    esac
  done
  n=$((n + 1))
done
# Special files as the scenario itself.
for special in /dev/zero /dev/full fifo folder prog.bas; do
  run "${base[@]}" --scenario="$special" prog.bas
done
# A FIFO whose writer comes late and never closes.
sleep 30 >fifo &
fifo_pid=$!
run "${base[@]}" --scenario=fifo prog.bas
kill "$fifo_pid" 2>/dev/null
wait "$fifo_pid" 2>/dev/null
fifo_pid=

# 3. Suites killed in the middle of their run.
mkdir suite
printf "$program_text" >suite/p.bas
for t in $(seq 1 50); do
  printf 'program p.bas\nfor 100000h\nat 100000h expect relay1 = 0\n' >"suite/t$t.scenario"
done
# Pids whose command line holds the suite's folder, the runner's tests.
suite_pids() {
  local p
  for p in /proc/[0-9]*; do
    [ -r "$p/cmdline" ] || continue
    tr '\0' ' ' <"$p/cmdline" 2>/dev/null | grep -q -- "$scratch/suite" && echo "${p#/proc/}"
  done
}
kill_suite() {
  local signal=$1 pid waited left
  rm -rf tmp/* && mkdir -p tmp
  runs=$((runs + 1))
  "$basic" --ci --test -j 8 "$scratch/suite" >out 2>err &
  pid=$!
  sleep 1
  if ! kill -s "$signal" "$pid" 2>/dev/null; then
    findings=$((findings + 1))
    echo "FINDING: the suite ended within 1 s, before SIG$signal: $(tail -n 2 err out | tr '\n' ' ')"
  fi
  waited=0
  while kill -0 "$pid" 2>/dev/null && [ $waited -lt 100 ]; do sleep 0.1; waited=$((waited + 1)); done
  if kill -0 "$pid" 2>/dev/null; then
    findings=$((findings + 1))
    echo "FINDING: the runner did not end within 10 s of SIG$signal"
    kill -s KILL "$pid"
  fi
  wait "$pid" 2>/dev/null
  waited=0
  while [ -n "$(suite_pids)" ] && [ $waited -lt 50 ]; do sleep 0.1; waited=$((waited + 1)); done
  left=$(suite_pids)
  if [ -n "$left" ]; then
    findings=$((findings + 1))
    echo "FINDING: after SIG$signal to basic --test -j 8, test processes left: $left"
    for pid in $left; do kill -s KILL "$pid" 2>/dev/null; done
  fi
  if [ "$signal" != KILL ] && [ -n "$(ls -A tmp)" ]; then
    findings=$((findings + 1))
    echo "FINDING: after SIG$signal to basic --test -j 8, files left in TMPDIR: $(ls -A tmp | head -5 | tr '\n' ' ')"
  fi
  if [ "$(ls -A suite | wc -l)" -ne 51 ]; then
    findings=$((findings + 1))
    echo "FINDING: after SIG$signal to basic --test -j 8, the suite's folder changed: $(ls -A suite | grep -v 'scenario$\|p.bas$' | head -5 | tr '\n' ' ')"
  fi
}
if [ $long -eq 1 ]; then
  for signal in TERM INT HUP KILL; do kill_suite $signal; done
else
  kill_suite TERM
fi

# 4. Records over every kind of input: each record option pointed at each
# file that a run, a suite, a campaign or an exploration reads (the
# program, a scenario, a replay's and a compare's log, the program of a
# program line, a suite's program and scenario, a campaign's test, a saved
# counterexample). Any change to any of those files is a finding, and so is
# a counterexample written over a file there.
mkdir -p inputs/suite inputs/saved
printf "$program_text" >inputs/p.bas
printf 'time,input1\n0,0\n1,1\n' >inputs/drive.csv
printf 'time,relay1\n0,0\n1,1\n' >inputs/want.csv
printf 'program p.bas\nfor 2s\nreplay drive.csv\ncompare want.csv within 1s\n' >inputs/h.scn
printf 'program p.bas\nfor 2s\nexplore input1 every 100ms to 500ms\nnever relay1 = 1\n' >inputs/e.scenario
printf "$program_text" >inputs/suite/t.bas
printf 'at 1s set input1 = 1\nat 2s expect relay1 = 1\n' >inputs/suite/t_on.scenario
printf 'program ../p.bas\nfor 2s\nreplay ../drive.csv\n' >inputs/suite/logged.scenario
printf '# Kept by hand: replayed first, and passes.\nfor 1s\n' >inputs/saved/e-1.scenario
mapfile -t input_files < <(find inputs -type f | sort)
sum_all_inputs() { cksum "${input_files[@]}" 2>&1; ls -lR inputs/saved 2>&1 | grep -v '^total'; }
# record_run WORD...: one run whose every word may name an input; judged
# as run judges, and on every input file.
record_run() {
  local before after rc
  runs=$((runs + 1))
  before=$(sum_all_inputs)
  timeout -k 5 20 "$basic" "$@" </dev/null >out 2>err
  rc=$?
  after=$(sum_all_inputs)
  if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
    finding "hung (timeout 20)" "$@"
  elif [ $rc -gt 128 ]; then
    finding "signal $((rc - 128))" "$@"
  elif [ $rc -gt 5 ]; then
    finding "status $rc" "$@"
  fi
  if [ "$before" != "$after" ]; then
    finding "a record changed an input file: $(diff <(echo "$before") <(echo "$after") | grep '^>' | head -2 | tr '\n' ' ')" "$@"
    printf "$program_text" >inputs/p.bas
    printf "$program_text" >inputs/suite/t.bas
    printf 'time,input1\n0,0\n1,1\n' >inputs/drive.csv
    printf 'time,relay1\n0,0\n1,1\n' >inputs/want.csv
    printf 'program p.bas\nfor 2s\nreplay drive.csv\ncompare want.csv within 1s\n' >inputs/h.scn
    printf 'at 1s set input1 = 1\nat 2s expect relay1 = 1\n' >inputs/suite/t_on.scenario
    printf 'program ../p.bas\nfor 2s\nreplay ../drive.csv\n' >inputs/suite/logged.scenario
    rm -rf inputs/saved && mkdir inputs/saved
    printf '# Kept by hand: replayed first, and passes.\nfor 1s\n' >inputs/saved/e-1.scenario
  fi
  rm -rf out err saved-elsewhere
}
record_options=(--report --summary --wavedrom --junit --events --vcd --coverage --mutation-report)
# Each kind of input: the words of the run, then the input its records name.
input_kinds=(
  "--fast --ci --for=1s inputs/p.bas|inputs/p.bas"
  "--fast --ci --scenario=inputs/h.scn inputs/p.bas|inputs/h.scn"
  "--fast --ci --scenario=inputs/h.scn|inputs/drive.csv"
  "--fast --ci --scenario=inputs/h.scn|inputs/want.csv"
  "--fast --ci --scenario=inputs/h.scn|inputs/p.bas"
  "--ci --test inputs/suite|inputs/suite/t.bas"
  "--ci --test inputs/suite|inputs/suite/t_on.scenario"
  "--ci --test inputs/suite|inputs/p.bas"
  "--ci --test inputs/suite|inputs/drive.csv"
  "--ci --mutate inputs/suite/t.bas --test inputs/suite|inputs/suite/t_on.scenario"
  "--ci --mutate inputs/suite/t.bas --test inputs/suite|inputs/drive.csv"
  "--ci --explore inputs/e.scenario --runs=50 --save=saved-elsewhere|inputs/p.bas"
  "--ci --explore inputs/h.scn --runs=50 --save=saved-elsewhere|inputs/p.bas"
  "--ci --explore inputs/e.scenario --runs=50 --save=inputs/saved|inputs/saved/e-1.scenario"
)
for kind in "${input_kinds[@]}"; do
  read -r -a words <<<"${kind%|*}"
  for record in "${record_options[@]}"; do
    record_run "${words[@]}" "$record=${kind#*|}"
  done
done
# A counterexample found where a file written by hand holds its name.
runs=$((runs + 1))
timeout -k 5 20 "$basic" --ci --explore inputs/e.scenario --runs=50 --save=inputs/saved </dev/null >out 2>err
if ! cmp -s inputs/saved/e-1.scenario <(printf '# Kept by hand: replayed first, and passes.\nfor 1s\n'); then
  finding "a counterexample replaced a file written by hand" --ci --explore inputs/e.scenario --runs=50 --save=inputs/saved
fi
rm -rf out err

echo "hostile.sh: $runs runs, ${#options[@]} options, ${#forms[@]} line forms, $nvalues values, $findings findings"
[ $findings -eq 0 ]
