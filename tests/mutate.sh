#!/bin/sh
# The mutation campaign through the built basic, on the tank-filling
# example: the weak suite's survivors at their lines, the threshold, the
# strong suite killing every mutant, shards that add up to the whole,
# --since, a mutant that loops for ever, a suite that fails as it is, and
# the JSON report against the mutation-testing-elements schema from the
# npm registry (installed into the build tree once, with ajv).
# Usage: mutate.sh BASIC SOURCE_DIR NPM_DIR
set -u
basic=$1
source=$2
npm_dir=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
cd "$source" || exit 1

# The weak suite: the limits' comparisons survive, reported at their lines.
"$basic" --mutate examples/tank.bas --test examples/tank_weak --mutation-threshold=80 \
  --mutation-report="$scratch/weak.json" >"$scratch/weak.out" 2>"$scratch/weak.err"
[ $? -eq 1 ] || fail "the weak suite passes the threshold of 80 %"
for line in \
  "examples/tank.bas:18:13: warning: survived: 'ana1 > 80' -> 'ana1 >= 80'; no test failed [mutant 20]" \
  "examples/tank.bas:9:15: warning: survived: 'ana1 < 20' -> 'ana1 <= 20'; no test failed [mutant 5]" \
  "examples/tank.bas:33:11: warning: survived: 'ana1 >= 95' -> 'ana1 > 95'; no test failed [mutant 43]" \
  "examples/tank.bas:26:20: warning: not covered: 'relay1 = 0' -> 'relay1 = 1'; no test reaches line 26 [mutant 36]" \
  "mutation score: 23 of 51 killed (45.1 %)"; do
  grep -qxF "$line" "$scratch/weak.out" || fail "the weak suite's report lacks: $line"
done
grep -q "the score 45.1 % is below 80 %" "$scratch/weak.err" || fail "no word of the threshold on standard error"

# The strong suite kills every mutant and passes the threshold.
"$basic" --mutate examples/tank.bas --test examples/tank_strong --mutation-threshold=100 -j 2 \
  --mutation-report="$scratch/strong.json" >"$scratch/strong.out" 2>&1 || fail "the strong suite fails the threshold"
grep -qxF "mutation score: 51 of 51 killed (100.0 %)" "$scratch/strong.out" || fail "the strong suite: $(tail -n 1 "$scratch/strong.out")"
grep -q "warning" "$scratch/strong.out" && fail "the strong suite leaves a survivor"

# A program that is no file: refused at once with the reason (a FIFO
# without a writer reads as empty, not for ever; a device is not read).
mkfifo "$scratch/fifo"
mkdir "$scratch/folder"
for case in "$scratch/fifo|fails the syntax pass" "/dev/zero|not a regular file or a pipe" \
  "$scratch/folder|a directory, not a file"; do
  path=${case%%|*}
  timeout 20 "$basic" --ci --mutate "$path" --test examples/tank_weak >/dev/null 2>"$scratch/hostile.err"
  status=$?
  [ $status -eq 2 ] || fail "--mutate $path: status $status, not 2"
  grep -qF "${case#*|}" "$scratch/hostile.err" || fail "--mutate $path says: $(head -c 200 "$scratch/hostile.err")"
done

# GitHub annotations.
"$basic" --mutate examples/tank.bas --test examples/tank_weak --mutators=compare --format=github >"$scratch/github.out" 2>&1
grep -qxF "::warning file=examples/tank.bas,line=18,col=13,title=mutant 20::survived: 'ana1 > 80' -> 'ana1 >= 80'; no test failed" \
  "$scratch/github.out" || fail "no annotation of mutant 20: $(head -n 1 "$scratch/github.out")"

# Shards: by --shard and by the environment, together every mutant once.
"$basic" --mutate examples/tank.bas --test examples/tank_weak --shard=1/2 >"$scratch/s1" 2>&1
TEST_TOTAL_SHARDS=2 TEST_SHARD_INDEX=1 "$basic" --mutate examples/tank.bas --test examples/tank_weak >"$scratch/s2" 2>&1
cat "$scratch/s1" "$scratch/s2" | grep warning | sort >"$scratch/shards"
grep warning "$scratch/weak.out" | sort >"$scratch/whole"
cmp -s "$scratch/shards" "$scratch/whole" || fail "the two shards' findings differ from the whole campaign's"
grep -q "^26 mutants" "$scratch/s1" && grep -q "^25 mutants" "$scratch/s2" || fail "the shards do not split 51 mutants 26 and 25"

# --since: only the lines changed since the commit.
repo=$scratch/repo
mkdir -p "$repo/t" && cp examples/tank.bas "$repo/" && cp examples/tank_weak/*.scenario "$repo/t/"
(cd "$repo" && git init -q && git add . && git -c user.name=t -c user.email=t@t commit -qm one) || fail "git"
sed -i 's/ana1 > 80/ana1 > 85/' "$repo/tank.bas"
"$basic" --mutate "$repo/tank.bas" --test "$repo/t" --since=HEAD >"$scratch/since.out" 2>&1
grep -q "^6 mutants" "$scratch/since.out" || fail "--since: $(tail -n 2 "$scratch/since.out")"
grep -v "tank.bas:18:" "$scratch/since.out" | grep -q warning && fail "--since reports a line that did not change"
"$basic" --mutate "$repo/tank.bas" --test "$repo/t" --since=no-such-ref >/dev/null 2>&1
[ $? -eq 2 ] || fail "--since with a bad commit is not a usage error"

# A mutant that loops for ever times out and counts as killed.
mkdir -p "$scratch/loop"
printf 'let a = 0\ndo while a < 5\n  let a = a + 1\nloop\nprint "done"\nend\n' >"$scratch/loop/count.bas"
printf 'at end expect output "done"\n' >"$scratch/loop/count.scenario"
"$basic" --mutate "$scratch/loop/count.bas" --mutators=arith >"$scratch/loop.out" 2>&1
grep -qxF "1 mutants: 0 killed, 1 timed out, 0 survived, 0 not covered, 0 refused by the syntax pass" \
  "$(sed 's/ ([0-9.]*s)$//' "$scratch/loop.out" >"$scratch/loop.cut"; echo "$scratch/loop.cut")" ||
  fail "the endless loop: $(cat "$scratch/loop.out")"

# Usage errors: a suite that fails as it is, a bad mutator, no tests.
"$basic" --mutate examples/tank.bas --test tests/suite/pumps >/dev/null 2>"$scratch/bad.err"
[ $? -eq 2 ] || fail "a failing suite is not refused"
grep -q "fails on the program as it is" "$scratch/bad.err" || fail "no word of the failing test"
"$basic" --mutate examples/tank.bas --mutators=bogus >/dev/null 2>&1
[ $? -eq 2 ] || fail "a bad mutator is not refused"

# The reports against the schema.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  if [ ! -d "$npm_dir/node_modules/ajv" ] || [ ! -d "$npm_dir/node_modules/mutation-testing-report-schema" ]; then
    mkdir -p "$npm_dir"
    npm install --prefix "$npm_dir" --no-audit --no-fund --silent ajv mutation-testing-report-schema >/dev/null 2>&1 ||
      fail "npm could not install ajv and mutation-testing-report-schema"
  fi
  cat >"$npm_dir/validate.cjs" <<'JS'
const Ajv = require('ajv');
const fs = require('fs');
const path = require('path');
const schema = JSON.parse(fs.readFileSync(path.join(__dirname,
  'node_modules/mutation-testing-report-schema/dist/src/mutation-testing-report-schema.json')));
const ajv = new Ajv({allErrors: true, strict: false, logger: false});
let bad = 0;
for (const file of process.argv.slice(2)) {
  if (!ajv.validate(schema, JSON.parse(fs.readFileSync(file)))) { console.log(file + ': ' + ajv.errorsText()); bad = 1; }
}
process.exit(bad);
JS
  NODE_PATH="$npm_dir/node_modules" node "$npm_dir/validate.cjs" "$scratch/weak.json" "$scratch/strong.json" ||
    fail "a report does not validate against the schema"
else
  echo "node and npm are not installed: the reports are not validated against the schema"
fi
[ "$failed" -eq 0 ] && echo "ok mutation testing"
exit "$failed"
