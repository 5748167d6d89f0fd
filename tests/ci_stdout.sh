#!/bin/sh
# The check that --ci runs before a run, and its reports on standard error,
# leave standard output alone: every golden program runs once with
# --no-pause and once with --ci (both in virtual time, with the program's
# start words and keys), and the two outputs must be equal byte for byte
# (the address in a state dump masked).
#
#   sh ci_stdout.sh BASIC_BINARY GOLDEN_DIR
set -u
LC_ALL=C
export LC_ALL
basic=$1
case $basic in
  /*) ;;
  *) basic=$(pwd)/$basic ;;
esac
dir=$(cd "$2" && pwd) || exit 2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ci_stdout.XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT
failed=0
count=0
for program in "$dir"/*.bas; do
  name=$(basename "$program" .bas)
  words=
  if [ -f "$dir/$name.args" ]; then
    words=$(sed -n 1p "$dir/$name.args")
    [ "${words%% *}" = NOFILE ] && continue
  fi
  input=/dev/null
  [ -f "$dir/$name.in" ] && input=$dir/$name.in
  for mode in --no-pause --ci; do
    # shellcheck disable=SC2086 # the start words split on blanks
    (cd "$dir" && exec timeout 60 "$basic" "$mode" --fast --for=5s "$name.bas" $words <"$input") \
      >"$scratch/out$mode" 2>"$scratch/err$mode"
    sed 's/code pointer = [0-9a-fA-F]*/code pointer = XXXX/' "$scratch/out$mode" >"$scratch/masked$mode"
  done
  count=$((count + 1))
  if ! grep -q 'Velk Basic Interpreter' "$scratch/out--ci"; then
    echo "FAIL $name: no run under --ci"
    failed=1
  fi
  if ! cmp -s "$scratch/masked--no-pause" "$scratch/masked--ci"; then
    echo "FAIL $name: standard output differs under --ci"
    diff "$scratch/masked--no-pause" "$scratch/masked--ci" | head -n 20
    failed=1
  fi
  if [ -s "$scratch/err--no-pause" ]; then
    echo "FAIL $name: --no-pause wrote to standard error:"; head -n 5 "$scratch/err--no-pause"
    failed=1
  fi
done
[ "$count" -gt 0 ] || { echo "FAIL: no golden program found in $dir"; exit 1; }
[ "$failed" -eq 0 ] && echo "ok: $count programs print the same under --ci"
exit $failed
