#!/bin/sh
# Checks the JUnit reports that basic writes against tests/junit.xsd with
# xmllint: the suite runner's over tests/suite/ (passing, failing and
# broken tests) and single runs that pass, fail and cannot run.
# Usage: junit_schema.sh BASIC SOURCE_DIR
set -u
basic=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
check() {
  if ! xmllint --noout --schema "$source/tests/junit.xsd" "$1" 2>"$scratch/why"; then
    echo "not valid: $1 ($2)"
    cat "$scratch/why"
    status=1
  fi
}
cd "$source/tests/suite" || exit 1
"$basic" --test --junit="$scratch/suite.xml" >/dev/null 2>&1
check "$scratch/suite.xml" "the suite"
for scenario in switch/switch_on.scenario pumps/schedule_fault.scenario broken/typo.scenario broken/crash.scenario; do
  name=$(echo "$scenario" | tr / _)
  "$basic" --fast --ci --junit="$scratch/$name.xml" --scenario="$scenario" >/dev/null 2>&1
  check "$scratch/$name.xml" "$scenario"
done
exit $status
