#!/bin/sh
# The pre-commit hook of editors/git/ in a repository of its own: it
# checks what is staged, not the working tree, takes names with blanks,
# and doc/suites.md shows the hook as it is.
#
#   tests/pre_commit.sh BASIC SOURCE_DIR
set -u
case $1 in /*) basic=$1 ;; *) basic=$(pwd)/$1 ;; esac
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/pre_commit.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
mkdir "$work/bin" "$work/repo"
ln -s "$basic" "$work/bin/basic"
PATH="$work/bin:$PATH"
export PATH
cd "$work/repo" || exit 1
git init -q . && git config user.email t@example.com && git config user.name t || exit 1
cp "$source_dir/editors/git/pre-commit" .git/hooks/pre-commit
good='let a = 1
end
'
bad='let a = = 1
end
'

# Staged good, working tree bad: the commit goes on.
printf '%s' "$good" >"pump station.bas"
git add "pump station.bas"
printf '%s' "$bad" >"pump station.bas"
git commit -q -m good >"$work/out" 2>&1 || fail "a good staged program with a bad working copy stopped the commit: $(cat "$work/out")"

# Staged bad, working tree good: the commit stops, naming the file.
printf '%s' "$bad" >"pump station.bas"
git add "pump station.bas"
printf '%s' "$good" >"pump station.bas"
if git commit -q -m bad >"$work/out" 2>&1; then
  fail "a bad staged program with a good working copy was committed"
fi
grep -q '^pump station.bas:1:' "$work/out" || fail "the error does not name the file as staged: $(cat "$work/out")"

# Nothing staged that is a program: the hook says nothing.
git reset -q
printf 'notes\n' >notes.txt
git add notes.txt
git commit -q -m notes >"$work/out" 2>&1 || fail "a commit without programs stopped: $(cat "$work/out")"
[ -s "$work/out" ] && fail "a commit without programs printed: $(cat "$work/out")"

# doc/suites.md shows the hook as the file holds it.
awk '/^    #!\/bin\/sh$/ {on = 1} on && /^    / {print substr($0, 5); next} on && /^$/ {print ""; next} on {exit}' \
  "$source_dir/doc/suites.md" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' >"$work/shown"
cmp -s "$work/shown" "$source_dir/editors/git/pre-commit" ||
  fail "doc/suites.md's hook differs from editors/git/pre-commit: $(diff "$work/shown" "$source_dir/editors/git/pre-commit")"
exit $failed
