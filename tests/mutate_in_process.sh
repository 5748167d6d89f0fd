#!/bin/sh
# The campaign's two ways of running a mutant's tests give the same
# report: on the tank-filling example with its weak and its strong suite,
# the JSON report of the runs inside the interpreter (the default, with
# one worker and with several) is byte for byte that of
# --mutants-in-children, and a mutant that loops for ever is Timeout both
# ways; the page of --report is refused over an input, and the suite's
# other reports with --mutate. Usage: mutate_in_process.sh BASIC SOURCE_DIR
set -u
basic=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
cd "$source" || exit 1

for suite in tank_weak tank_strong; do
  "$basic" --mutate examples/tank.bas --test "examples/$suite" --mutants-in-children -j 3 \
    --mutation-report="$scratch/$suite.children.json" >"$scratch/$suite.children.out" 2>&1
  for jobs in 1 3; do
    "$basic" --mutate examples/tank.bas --test "examples/$suite" -j $jobs \
      --mutation-report="$scratch/$suite.$jobs.json" >"$scratch/$suite.$jobs.out" 2>&1
    cmp -s "$scratch/$suite.children.json" "$scratch/$suite.$jobs.json" ||
      fail "$suite, -j $jobs: the report in process differs: $(diff "$scratch/$suite.children.json" "$scratch/$suite.$jobs.json" | head -n 6)"
    sed 's/ ([0-9.]*s)$//' "$scratch/$suite.$jobs.out" >"$scratch/a"
    sed 's/ ([0-9.]*s)$//' "$scratch/$suite.children.out" >"$scratch/b"
    cmp -s "$scratch/a" "$scratch/b" || fail "$suite, -j $jobs: the findings in process differ"
  done
  grep -q '"status": "Killed"' "$scratch/$suite.children.json" || fail "$suite: no mutant killed in the reference"
done
grep -q '"status": "Survived"' "$scratch/tank_weak.children.json" || fail "the weak suite leaves no survivor"

# An endless loop: Timeout, and counted the same way in both.
printf 'let a = 0\ndo while a < 5\n  let a = a + 1\nloop\nprint "done"\nend\n' >"$scratch/count.bas"
printf 'at end expect output "done"\n' >"$scratch/count.scenario"
for way in "" --mutants-in-children; do
  "$basic" --mutate "$scratch/count.bas" --mutators=arith $way --mutation-report="$scratch/loop$way.json" >/dev/null 2>&1
  grep -q '"status": "Timeout"' "$scratch/loop$way.json" || fail "the endless loop ${way:-in process} is not Timeout"
done
cmp -s "$scratch/loop.json" "$scratch/loop--mutants-in-children.json" || fail "the endless loop's reports differ"
# The page goes with --mutate; the suite's other reports do not.
"$basic" --mutate examples/tank.bas --test examples/tank_weak --summary="$scratch/s.md" >/dev/null 2>"$scratch/s.err"
[ $? -eq 2 ] && grep -q "do not go with it" "$scratch/s.err" || fail "--summary with --mutate is not refused"
[ -e "$scratch/s.md" ] && fail "--summary with --mutate wrote a file"
"$basic" --mutate examples/tank.bas --test examples/tank_weak --report=examples/tank.bas >/dev/null 2>"$scratch/r.err"
[ $? -eq 2 ] && grep -q "is the program examples/tank.bas" "$scratch/r.err" || fail "--report over the program is not refused"
exit $failed
