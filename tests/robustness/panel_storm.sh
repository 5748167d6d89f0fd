#!/usr/bin/env bash
# The panel (--panel --no-pause) under a storm of keys: for a few example
# programs, one of them under a scenario and one under --fast, basic runs
# in a tmux pane on a server of its own (a private socket) and is sent
# random keys (letters, digits, '-', ':', arrows, Enter, Space, Escape and
# broken escape sequences, Ctrl-S and Ctrl-Q) while the window is resized
# again and again; then Escape and 'q', or for one case Ctrl-C (which ends
# the run as SIGINT does, status 130). The Ctrl-C case runs under a limit
# (--for) that no speed reaches within the storm, so that it is always the
# Ctrl-C that ends it: its scenario alone would end the run once its last
# line is settled, which the panel's faster speeds reach within the storm.
#
#   tests/robustness/panel_storm.sh [--long] [--seed=N] [BASIC_BINARY...]
#
# BASIC_BINARY is build/basic by default, and build-asan/basic too when it
# has been built. The short form (what CTest runs) storms each run with 30
# rounds of keys (about two seconds); --long with 300, and runs every case
# three times with seeds that follow one another. The seed is fixed (1
# unless given) and the storm is counted in rounds, not timed, so that the
# same keys go out on every run and a finding can be had again.
#
# A finding is: a basic that has not ended 20 s after the 'q' (a hang), a
# status of 128 or more (a death by a signal; after Ctrl-C anything but
# 130, or an end before the Ctrl-C), a sanitizer's report, the
# pane's terminal modes (`stty -g` in the pane before and after) not the
# same. Each finding is one line "FINDING: ..." with the case and its seed;
# the script exits 1 when there was any, 77 when tmux is missing.
set -u
LC_ALL=C
export LC_ALL
cd "$(dirname "$0")/../.." || exit 2
root=$(pwd)
long=0
seed=1
binaries=()
for word in "$@"; do
  case $word in
    --long) long=1 ;;
    --seed=*) seed=${word#--seed=} ;;
    *) case $word in /*) binaries+=("$word") ;; *) binaries+=("$root/$word") ;; esac ;;
  esac
done
if ! command -v tmux >/dev/null 2>&1; then
  echo "panel_storm.sh: tmux is missing; skipped" >&2
  exit 77
fi
if [ ${#binaries[@]} -eq 0 ]; then
  binaries=("$root/build/basic")
  [ -x "$root/build-asan/basic" ] && binaries+=("$root/build-asan/basic")
fi
for basic in "${binaries[@]}"; do
  if [ ! -x "$basic" ]; then
    echo "panel_storm.sh: $basic is not an executable (build first, or name it)" >&2
    exit 2
  fi
done
storm_rounds=30
rounds=1
if [ $long = 1 ]; then
  storm_rounds=300
  rounds=3
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/basic-storm-XXXXXX") || exit 2
socket=basic-storm-$$
tm() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tm kill-server 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
# Whatever sanitizer is built in reports into files of the scratch folder.
export ASAN_OPTIONS="log_path=$scratch/sanitizer:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="log_path=$scratch/sanitizer:print_stacktrace=1:${UBSAN_OPTIONS:-}"

# The cases: the last key (q or C-c) and the options and program, in
# examples/.
cases=(
  "q counting.bas"
  "q thermostat.bas"
  "q --scenario=heater.scenario heater.bas"
  "q --fast --scenario=sump.scenario"
  "q --fast pumps.bas"
  "C-c --scenario=heater.scenario --for=100000h heater.bas"
)
# The keys, by tmux's names; a word that begins with '=' is sent as the
# text after it.
keys=(
  a b c d e f g h i j k l m n o p r s t u v w x y z A B N P S
  0 1 2 3 4 5 6 7 8 9 - - : : + . , '!' '"' '#' '=' '?' '~'
  Up Down Left Right Up Down Left Right Home End PageUp PageDown BSpace Tab
  Enter Enter Space Space C-s C-q C-s C-q C-l C-a C-d
  F1 F5 F12 IC DC
)
# Escape sequences the panel does not know, whole or cut short: it reads
# an ESC in them and ends, as at ESC. They come in the storm's second half
# only (and not before a Ctrl-C), so that the storm has its time first.
escapes=(
  $'=\e[' $'=\e[1;5C' $'=\eO' $'=\e[999999999999999999;1H' $'=\e[?1049h' $'=\e[M !!'
  $'=\e[<0;10;10M' $'=\e]0;x\a' $'=\e\e\e' $'=\xff\xfe' $'=\xc3' $'=\e[200~:set 1 = -9\e[201~'
)
nkeys=${#keys[@]}
nescapes=${#escapes[@]}
sizes=("80 24" "120 40" "20 5" "106 28" "200 60" "1 1" "40 12" "110 34")
nsizes=${#sizes[@]}

findings=0
runs=0
early=0  # runs whose program or an escape ended them before the storm did
finding() {
  findings=$((findings + 1))
  echo "FINDING: $1: seed $2: basic --panel --no-pause $3 (in examples/, binary $4)"
}

# One run: the pane's shell records the modes around basic, its status,
# and says DONE; the storm goes on while basic runs.
storm() {  # binary, case, seed
  local basic=$1 last_key=${2%% *} case_words=${2#* } run_seed=$3 dir=$scratch/run
  rm -rf "$dir" "$scratch"/sanitizer*
  mkdir "$dir" || return
  cp "$root"/examples/*.bas "$root"/examples/*.scenario "$dir"/
  printf '%s\n' "cd '$dir' || exit 1" "trap : INT" "stty -g > before" \
    "'$basic' --panel --no-pause $case_words; echo \$? > status" \
    "stty -g > after" "echo DONE > done" "exec sleep 600" >"$dir/run.sh"
  tm kill-server 2>/dev/null
  tm new-session -d -s t -x 110 -y 34 sh "$dir/run.sh" || {
    finding "tmux could not start a pane" "$run_seed" "$case_words" "$basic"
    return
  }
  RANDOM=$run_seed
  local round half=$(((storm_rounds + 1) / 2)) batch n key words
  for ((round = 0; round < storm_rounds; round++)); do
    [ -e "$dir/status" ] && break
    for ((batch = 0; batch < 8; batch++)); do
      words=()
      for ((n = 0; n < 6; n++)); do
        key=${keys[RANDOM % nkeys]}
        if [ "${key:0:1}" = = ]; then
          [ ${#words[@]} -gt 0 ] && tm send-keys -t t "${words[@]}" 2>/dev/null
          words=()
          tm send-keys -t t -l "${key:1}" 2>/dev/null
        else
          words+=("$key")
        fi
      done
      [ ${#words[@]} -gt 0 ] && tm send-keys -t t "${words[@]}" 2>/dev/null
      if [ "$last_key" = q ] && [ $round -ge $half ] && [ $((RANDOM % 4)) = 0 ]; then
        key=${escapes[RANDOM % nescapes]}
        tm send-keys -t t -l "${key:1}" 2>/dev/null
      fi
    done
    read -r -a words <<<"${sizes[RANDOM % nsizes]}"
    tm resize-window -t t -x "${words[0]}" -y "${words[1]}" 2>/dev/null
  done
  # The end: output resumed, any command line or prompt left, then quit.
  tm resize-window -t t -x 110 -y 34 2>/dev/null
  local ended_early=0 deadline=$((SECONDS + 20))
  [ -e "$dir/status" ] && ended_early=1 && early=$((early + 1))
  while [ ! -e "$dir/done" ] && [ $SECONDS -lt $deadline ]; do
    if [ "$last_key" = q ]; then
      tm send-keys -t t C-q Escape Escape q 2>/dev/null
    else
      tm send-keys -t t C-q C-c 2>/dev/null
    fi
    sleep 0.3
  done
  runs=$((runs + 1))
  if [ ! -e "$dir/done" ]; then
    finding "no end 20 s after q (a hang)" "$run_seed" "$case_words" "$basic"
    tm capture-pane -p -t t 2>/dev/null | sed 's/^/  | /'
    [ -e "$dir/status" ] && echo "  | basic ended with status $(cat "$dir/status"); the pane's shell did not go on"
    tm kill-server 2>/dev/null
    return
  fi
  local status
  status=$(cat "$dir/status")
  if [ "$last_key" = C-c ]; then
    if [ $ended_early = 1 ] || [ "$status" != 130 ]; then
      finding "status $status after Ctrl-C (ended early: $ended_early)" "$run_seed" "$case_words" "$basic"
    fi
  elif [ "$status" -ge 128 ]; then
    finding "status $status (a signal)" "$run_seed" "$case_words" "$basic"
  fi
  if ! cmp -s "$dir/before" "$dir/after" || [ ! -s "$dir/before" ]; then
    finding "terminal modes not restored ($(cat "$dir/before") -> $(cat "$dir/after"))" \
      "$run_seed" "$case_words" "$basic"
  fi
  local report
  for report in "$scratch"/sanitizer*; do
    [ -e "$report" ] || continue
    finding "sanitizer report" "$run_seed" "$case_words" "$basic"
    head -20 "$report" | sed 's/^/  | /'
  done
  tm kill-server 2>/dev/null
}

for basic in "${binaries[@]}"; do
  for ((round = 0; round < rounds; round++)); do
    for ((c = 0; c < ${#cases[@]}; c++)); do
      storm "$basic" "${cases[c]}" $((seed + round * 100 + c))
    done
  done
done
echo "panel_storm.sh: $runs runs ($early ended before the storm did), $findings findings"
[ $findings -eq 0 ] || exit 1
