#!/bin/sh
# Outputs that the manual quotes, made again: the schedule example's
# failure when the pump stops at 06:09:30 (doc/scenarios.md), and what a
# second --explore of the interlock example says (doc/properties.md).
# Each line the run prints must stand in its page as it is.
#
#   tests/readme_claims.sh BASIC SOURCE_DIR
set -u
case $1 in /*) basic=$1 ;; *) basic=$(pwd)/$1 ;; esac
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/readme_claims.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
quoted() {
  # $1: the page; $2: what made the line; $3: the line
  if ! grep -qF -- "    $3" "$source_dir/$1"; then
    echo "FAIL: $1 does not quote what $2 prints: $3"
    failed=1
  fi
}

mkdir "$work/examples"
cp "$source_dir/examples/schedule.scenario" "$work/examples/"
sed 's/06:10:00/06:09:30/' "$source_dir/examples/schedule.bas" >"$work/examples/schedule.bas"
(cd "$work" && "$basic" --fast --ci --scenario=examples/schedule.scenario >/dev/null 2>"$work/schedule.err")
[ $? -eq 1 ] || { echo "FAIL: the stopped pump does not fail"; failed=1; }
quoted doc/scenarios.md "the stopped pump" "$(head -1 "$work/schedule.err")"

cp -r "$source_dir/examples/explore" "$work/explore"
rm -rf "$work/explore/counterexamples"
(cd "$work/explore" && "$basic" --explore interlock.scenario >/dev/null 2>&1)
(cd "$work/explore" && "$basic" --explore interlock.scenario >"$work/again.out" 2>&1)
[ $? -eq 1 ] || { echo "FAIL: the second exploration does not fail"; failed=1; }
grep -v '^explore interlock.scenario: interlock.bas, seed' "$work/again.out" >"$work/again.lines"
[ -s "$work/again.lines" ] || { echo "FAIL: the second exploration says nothing"; failed=1; }
while IFS= read -r line; do quoted doc/properties.md "a second --explore" "$line"; done <"$work/again.lines"
exit $failed
