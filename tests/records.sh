#!/bin/sh
# Every record of a run, on every golden program and example, against the
# records kept under tests/records/ (written by an earlier build of basic
# with this same script): the value change dump, the lcov tracefile, the
# event record, the trace of changes (with standard output), and the full
# trace of a short run. Any byte that moved fails, with the diff.
#
#   records.sh BASIC SOURCE_DIR           compare (the test)
#   records.sh BASIC SOURCE_DIR --write   write tests/records/ anew
set -u
case $1 in /*) basic=$1 ;; *) basic=$(pwd)/$1 ;; esac
source_dir=$(cd "$2" && pwd)
mode=${3:-compare}
expected="$source_dir/tests/records"
work=$(mktemp -d "${TMPDIR:-/tmp}/records.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
out="$work/out"
mkdir -p "$out"

# One program: copied into the work folder so that every record names it
# by its bare name, run with its date words (.args), its keys (.in) and
# its scenario (.scenario) when it has them.
record() {
  file=$1
  name=$2
  dir=$(dirname "$file")
  base=$(basename "$file" .bas)
  cp "$file" "$work/$name.bas"
  words=""
  [ -f "$dir/$base.args" ] && words=$(cat "$dir/$base.args")
  input=/dev/null
  [ -f "$dir/$base.in" ] && input="$dir/$base.in"
  scenario=""
  if [ -f "$dir/$base.scenario" ]; then
    cp "$dir/$base.scenario" "$work/$name.scenario"
    scenario="--scenario=$name.scenario"
  fi
  (
    cd "$work" || exit 1
    # shellcheck disable=SC2086
    "$basic" --fast --ci --for=30s $scenario --vcd="out/$name.vcd" --coverage="out/$name.info" \
      --events="out/$name.jsonl" --trace=changes "$name.bas" $words <"$input" >"out/$name.out" 2>"out/$name.changes"
    echo "status $?" >>"out/$name.out"
    # shellcheck disable=SC2086
    "$basic" --fast --ci --for=0.3s $scenario --trace "$name.bas" $words <"$input" >/dev/null 2>"out/$name.trace"
  )
  # The work folder's name and the text's address change from run to run.
  for f in "$out/$name".*; do
    sed -e "s|$work/|WORK/|g" -e 's/code pointer = [0-9a-f]*/code pointer = ADDRESS/' "$f" >"$f.tmp" && mv "$f.tmp" "$f"
  done
}

for file in "$source_dir"/tests/golden/*.bas; do record "$file" "golden_$(basename "$file" .bas)"; done
for file in "$source_dir"/examples/*.bas; do record "$file" "example_$(basename "$file" .bas)"; done
# Programs made for the records: a scenario watched on change, the texts the
# event record escapes.
for file in "$source_dir"/tests/records_programs/*.bas; do record "$file" "records_$(basename "$file" .bas)"; done
# The trace and the output of those programs in one stream (2>&1): the
# lines keep the order in which they happened.
for file in "$source_dir"/tests/records_programs/*.bas; do
  name="records_$(basename "$file" .bas)"
  (cd "$work" && "$basic" --fast --ci --for=0.02s --trace "$name.bas" </dev/null >"out/$name.both" 2>&1)
  sed -e "s|$work/|WORK/|g" "$out/$name.both" >"$out/$name.both.tmp" && mv "$out/$name.both.tmp" "$out/$name.both"
done

if [ "$mode" = "--write" ]; then
  rm -rf "$expected"
  cp -r "$out" "$expected"
  echo "wrote $(ls "$expected" | wc -l) files to $expected"
  exit 0
fi
if ! diff -r "$expected" "$out" >"$work/diff"; then
  head -c 4000 "$work/diff"
  echo "records.sh: the records differ from tests/records/"
  exit 1
fi
echo "records.sh: $(ls "$out" | wc -l) records the same"
