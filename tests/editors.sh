#!/bin/sh
# The editor files under editors/: the vim compiler file drives :make in a
# headless vim over a broken program, and the quickfix list must hold the
# checker's diagnostics with their lines, columns and kinds; the vim syntax
# file colours the keywords; the VS Code files are valid JSON, the grammar's
# patterns compile and its scope matches the package, and the problem
# matchers read every line that --check prints.
#
#   sh editors.sh BASIC_BINARY SOURCE_DIR
set -u
LC_ALL=C
export LC_ALL
basic=$1
case $basic in
  /*) ;;
  *) basic=$(pwd)/$basic ;;
esac
source=$(cd "$2" && pwd) || exit 2
editors=$source/editors
scratch=$(mktemp -d "${TMPDIR:-/tmp}/editors.XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
  echo "FAIL $1"
  failed=1
}

# ---- vim ----
if command -v vim >/dev/null 2>&1; then
  # basic on the PATH as the compiler file names it.
  mkdir "$scratch/bin"
  ln -s "$basic" "$scratch/bin/basic"
  cp "$source/tests/lint/pumps_broken.bas" "$scratch/pumps.bas"
  (cd "$scratch" && PATH="$scratch/bin:$PATH" timeout 60 vim -u NONE -i NONE -N -es \
    -c "set rtp^=$editors/vim" -c 'filetype on' -c 'syntax on' -c 'edit pumps.bas' \
    -c 'compiler ctlbasic' -c 'silent make' \
    -c "call writefile(map(getqflist(), 'v:val.lnum . \":\" . v:val.col . \":\" . v:val.type . \":\" . v:val.text'), 'quickfix.txt')" \
    -c "call writefile([&filetype, synIDattr(synID(36, 9, 1), 'name'), synIDattr(synID(1, 1, 1), 'name')], 'syntax.txt')" \
    -c 'qa!' </dev/null >/dev/null 2>&1)
  # The expected entries: each --check line as line:column:kind:text.
  (cd "$scratch" && "$basic" --check pumps.bas 2>&1 |
    sed -n 's/^pumps\.bas:\([0-9]*\):\([0-9]*\): \([ew]\)[a-z]*: \(.*\)$/\1:\2:\3:\4/p') >"$scratch/expected.txt"
  if [ ! -s "$scratch/expected.txt" ]; then
    fail "vim: the broken program gives no diagnostics"
  elif [ ! -f "$scratch/quickfix.txt" ]; then
    fail "vim: :make wrote no quickfix list"
  elif ! cmp -s "$scratch/expected.txt" "$scratch/quickfix.txt"; then
    fail "vim: the quickfix list differs from basic --check"
    diff "$scratch/expected.txt" "$scratch/quickfix.txt"
  else
    echo "ok vim: :make fills the quickfix list ($(wc -l <"$scratch/quickfix.txt") entries)"
  fi
  if [ "$(cat "$scratch/syntax.txt" 2>/dev/null)" != "ctlbasic
ctlbasicStatement
ctlbasicRem" ]; then
    fail "vim: filetype and syntax groups: $(cat "$scratch/syntax.txt" 2>/dev/null)"
  else
    echo "ok vim: filetype and syntax"
  fi
  # The compiler holds for every BASIC buffer, without :compiler: the
  # second buffer too, and :make there checks that buffer's file.
  cp "$scratch/pumps.bas" "$scratch/other.bas"
  cat >"$scratch/buffers.vim" <<'VIM'
edit pumps.bas
edit other.bas
let g:seen = [&l:makeprg, &l:errorformat =~# 'trror']
buffer pumps.bas
call add(g:seen, &l:makeprg)
buffer other.bas
silent make
call add(g:seen, len(filter(getqflist(), 'bufname(v:val.bufnr) ==# "other.bas"')) > 0)
call writefile(g:seen, 'buffers.txt')
qa!
VIM
  (cd "$scratch" && PATH="$scratch/bin:$PATH" timeout 60 vim -u NONE -i NONE -N -es \
    -c "set rtp^=$editors/vim" -c 'filetype plugin on' -S buffers.vim </dev/null >/dev/null 2>&1)
  if [ "$(cat "$scratch/buffers.txt" 2>/dev/null)" != "basic --check %:S
1
basic --check %:S
1" ]; then
    fail "vim: the compiler does not hold for every BASIC buffer: $(cat "$scratch/buffers.txt" 2>/dev/null)"
  else
    echo "ok vim: every BASIC buffer has the compiler"
  fi
else
  fail "vim is not installed"
fi

# ---- VS Code ----
if command -v python3 >/dev/null 2>&1; then
  (cd "$scratch" && "$basic" --check pumps.bas missing.bas "$source/tests/lint/greenhouse_broken.bas" 2>"$scratch/check.txt")
  if python3 - "$editors/vscode" "$scratch/check.txt" <<'PYTHON'
import json, re, sys
folder, check = sys.argv[1], sys.argv[2]
ok = True
def fail(message):
    global ok
    ok = False
    print("FAIL vscode: " + message)
files = {}
for name in ["package.json", "language-configuration.json", "tasks.json", "syntaxes/ctlbasic.tmLanguage.json"]:
    try:
        files[name] = json.load(open(folder + "/" + name))
    except Exception as e:
        fail("%s is not valid JSON: %s" % (name, e))
if ok:
    package = files["package.json"]
    grammar = files["syntaxes/ctlbasic.tmLanguage.json"]
    contributes = package["contributes"]
    if contributes["grammars"][0]["scopeName"] != grammar["scopeName"]:
        fail("the grammar's scope is not the package's")
    if contributes["grammars"][0]["language"] != contributes["languages"][0]["id"]:
        fail("the grammar's language is not the package's")
    for name, rule in grammar["repository"].items():
        for key in ("match", "begin", "end"):
            if key in rule:
                try:
                    re.compile(rule[key].replace("(?i)", ""), re.I if "(?i)" in rule[key] else 0)
                except re.error as e:
                    fail("pattern %s.%s does not compile: %s" % (name, key, e))
    for include in grammar["patterns"]:
        if include["include"][1:] not in grammar["repository"]:
            fail("the grammar includes an unknown rule " + include["include"])
    matchers = {m["name"]: re.compile(m["pattern"]["regexp"]) for m in contributes["problemMatchers"]}
    used = files["tasks.json"]["tasks"][0]["problemMatcher"]
    for name in used:
        if name[1:] not in matchers:
            fail("the task uses an unknown problem matcher " + name)
    lines = open(check).read().splitlines()
    if len(lines) < 5:
        fail("too few lines from basic --check")
    for line in lines:
        if not any(m.match(line) for m in matchers.values()):
            fail("no problem matcher reads: " + line)
    located = matchers["basic-check"].match("pumps.bas:46:14: warning: '-1' is -1 [minus-one]")
    if located is None or located.group(2, 3, 4, 5, 6) != ("46", "14", "warning", "'-1' is -1", "minus-one"):
        fail("the located matcher splits a line wrongly")
    whole = matchers["basic-check-file"].match("pumps.bas: error: MISSING END STATEMENT")
    if whole is None or whole.group(1, 2, 3) != ("pumps.bas", "error", "MISSING END STATEMENT"):
        fail("the file matcher splits a line wrongly")
if ok:
    print("ok vscode: JSON, grammar and problem matchers")
sys.exit(0 if ok else 1)
PYTHON
  then :; else failed=1; fi
else
  fail "python3 is not installed"
fi
exit $failed
