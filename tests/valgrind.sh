#!/bin/sh
# valgrind memcheck over BASIC programs: each program runs through the
# built basic under memcheck (--ci --fast --for=2s, standard input
# /dev/null, with --trace); an example with a scenario of the same name
# runs once more with it, and every program is checked once with --check.
# Any memcheck error, and any definite or indirect leak, fails.
#
#   sh valgrind.sh BASIC_BINARY DIRECTORY_OR_FILE...
#
# A directory stands for its *.bas files. The outcome of the program itself
# (exit status 0 to 3 under --ci) is not the point here; a death by a
# signal is. Prints one line per program and exits 1 when any failed.

set -u
LC_ALL=C
export LC_ALL

if [ $# -lt 2 ]; then
  echo "usage: sh valgrind.sh BASIC_BINARY DIRECTORY_OR_FILE..." >&2
  exit 2
fi
basic=$1
shift
case $basic in
  /*) ;;
  *) basic=$(pwd)/$basic ;;
esac
if [ ! -x "$basic" ]; then
  echo "valgrind.sh: $basic is not an executable" >&2
  exit 2
fi
command -v valgrind >/dev/null || { echo "valgrind.sh: valgrind is not installed" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/valgrind.XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' HUP INT TERM

passed=0
failed=0
runs=0

# memcheck FILE WORDS...: runs basic with the words under memcheck, from
# the program's directory; 0 when clean.
memcheck() {
  file=$1
  shift
  runs=$((runs + 1))
  log=$scratch/memcheck.$runs
  (cd "$(dirname "$file")" && exec timeout 600 valgrind -q --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --log-file="$log" "$basic" "$@" \
    </dev/null >/dev/null 2>"$scratch/stderr")
  status=$?
  if [ "$status" -eq 99 ] || [ "$status" -gt 3 ] || [ -s "$log" ]; then
    echo "FAIL $(basename "$file") ($*): status $status"
    sed 's/^/    /' "$log" | head -n 60
    return 1
  fi
  return 0
}

check_program() {
  file=$1
  name=$(basename "$file")
  ok=yes
  memcheck "$file" --ci --fast --for=2s --trace "$name" || ok=no
  memcheck "$file" --check "$name" || ok=no
  scenario=${file%.bas}.scenario
  if [ -f "$scenario" ]; then
    memcheck "$file" --ci --fast --for=2m --scenario="$(basename "$scenario")" "$name" || ok=no
  fi
  if [ "$ok" = yes ]; then
    passed=$((passed + 1))
    echo "ok $name"
  else
    failed=$((failed + 1))
  fi
}

programs=0
for where in "$@"; do
  if [ -d "$where" ]; then
    for file in "$where"/*.bas; do
      [ -f "$file" ] || continue
      programs=$((programs + 1))
      check_program "$file"
    done
  elif [ -f "$where" ]; then
    programs=$((programs + 1))
    check_program "$where"
  else
    echo "valgrind.sh: $where is neither a directory nor a file" >&2
    exit 2
  fi
done
if [ "$programs" -eq 0 ]; then
  echo "valgrind.sh: no program to check" >&2
  exit 2
fi
echo "valgrind: $passed passed, $failed failed ($runs runs under memcheck)"
[ "$failed" -eq 0 ]
