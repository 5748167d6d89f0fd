#!/bin/sh
# The campaign's two ways of running a mutant's tests give the same
# report: on the tank-filling example with its weak and its strong suite,
# the JSON report of the runs inside the interpreter (the default, with
# one worker and with several) is byte for byte that of
# --mutants-in-children, and a mutant that loops for ever is Timeout both
# ways; the page of --report is refused over an input, the campaign's
# Markdown summary is appended to --summary, and the suite's other
# reports are refused with --mutate. Usage: mutate_in_process.sh BASIC SOURCE_DIR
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
# The page and the summary go with --mutate; the suite's other reports do not.
"$basic" --mutate examples/tank.bas --test examples/tank_weak --wavedrom="$scratch/w.json" >/dev/null 2>"$scratch/w.err"
[ $? -eq 2 ] && grep -q "do not go with it" "$scratch/w.err" || fail "--wavedrom with --mutate is not refused"
[ -e "$scratch/w.json" ] && fail "--wavedrom with --mutate wrote a file"
# The summary: the score as its heading, a row per surviving and uncovered
# mutant (as many as the campaign printed), appended to what the file held.
printf '# earlier\n' >"$scratch/s.md"
"$basic" --mutate examples/tank.bas --test examples/tank_weak --summary="$scratch/s.md" >"$scratch/s.out" 2>"$scratch/s.err" ||
  fail "--summary with --mutate: $(cat "$scratch/s.err")"
head -n 1 "$scratch/s.md" | grep -qxF "# earlier" || fail "--summary with --mutate drops what the file held"
grep -qxF '## basic: mutation score: 23 of 51 killed \(45\.1 \%\)' "$scratch/s.md" ||
  fail "the summary's heading: $(grep '^##' "$scratch/s.md")"
rows=$(grep -c '^| `examples/tank.bas:[0-9]*:[0-9]*` | ' "$scratch/s.md")
findings=$(grep -c ': warning: ' "$scratch/s.out")
[ "$rows" -eq "$findings" ] && [ "$rows" -gt 0 ] || fail "the summary has $rows rows for $findings findings"
grep -qF '| `examples/tank.bas:18:13` | 20 | survived | `ana1 > 80` → `ana1 >= 80` | no test failed |' "$scratch/s.md" ||
  fail "the summary lacks mutant 20"
# A PRINT whose text holds a table's pipe, backticks, markup and a
# backslash: cmark-gfm reads the summary's row as five cells, the change
# as the program has it.
if command -v cmark-gfm >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1; then
  printf 'print "a|b`c <b>x</b> \\* ``"\nprint "ok"\nend\n' >"$scratch/hostile.bas"
  printf 'at end expect output "ok"\n' >"$scratch/hostile.scenario"
  "$basic" --mutate "$scratch/hostile.bas" --summary="$scratch/hostile.md" >/dev/null 2>&1
  cmark-gfm --extension table "$scratch/hostile.md" >"$scratch/hostile.html"
  python3 - "$scratch/hostile.html" "$scratch/hostile.bas" <<'PY' || fail "the summary of a hostile PRINT is not read as written"
import html.parser, sys
class Rows(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.cell, self.code = [], None, None
    def handle_starttag(self, tag, attrs):
        if tag == "tr": self.rows.append([])
        if tag in ("td", "th"): self.cell = {"text": "", "codes": []}
        if tag == "code": self.code = ""
    def handle_endtag(self, tag):
        if tag in ("td", "th"): self.rows[-1].append(self.cell); self.cell = None
        if tag == "code" and self.cell is not None: self.cell["codes"].append(self.code); self.code = None
    def handle_data(self, data):
        if self.cell is not None: self.cell["text"] += data
        if self.code is not None: self.code += data
rows = Rows()
rows.feed(open(sys.argv[1], encoding="utf-8").read())
line = open(sys.argv[2], encoding="utf-8").read().splitlines()[0]
mutant = [r for r in rows.rows if r and r[0]["codes"] and r[0]["codes"][0].endswith("hostile.bas:1:1")]
ok = len(mutant) == 1 and len(mutant[0]) == 5 and mutant[0][3]["codes"] == [line, "rem " + line]
if not ok: print([[c["text"] for c in r] for r in rows.rows])
sys.exit(0 if ok else 1)
PY
fi
"$basic" --mutate examples/tank.bas --test examples/tank_weak --summary=examples/tank.bas >/dev/null 2>"$scratch/r.err"
[ $? -eq 2 ] && grep -q "the record would overwrite it" "$scratch/r.err" || fail "--summary over the program is not refused"
"$basic" --mutate examples/tank.bas --test examples/tank_weak --summary="$scratch/same" --report="$scratch/same" >/dev/null 2>"$scratch/r.err"
[ $? -eq 2 ] && grep -q "is the file of --report" "$scratch/r.err" || fail "--summary and --report on one file are not refused"
"$basic" --mutate examples/tank.bas --test examples/tank_weak --report=examples/tank.bas >/dev/null 2>"$scratch/r.err"
[ $? -eq 2 ] && grep -q "is the program examples/tank.bas" "$scratch/r.err" || fail "--report over the program is not refused"
exit $failed
