#!/bin/sh
# The mutation campaign where it must not be fooled: a --since value that
# git would read as an option, a standard output that cannot be written,
# nothing to mutate under a threshold, a test whose scenario is removed
# while the campaign runs, a temporary folder that is full (a small tmpfs,
# where unshare can mount one), and an ending signal in the middle of a
# campaign, which must leave no temporary folder behind.
# Usage: mutate_guards.sh BASIC SOURCE_DIR
set -u
basic=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
cd "$source" || exit 1

# A program whose arithmetic mutants loop for ever: each runs to its time
# limit (a second at least), so that a campaign of it lasts some seconds.
slow=$scratch/slow
mkdir -p "$slow"
{
  for v in a b c d e f g h; do
    printf 'let %s = 0\ndo while %s < 5\n  let %s = %s + 1\nloop\n' $v $v $v $v
  done
  printf 'print "done"\nend\n'
} >"$slow/count.bas"
printf 'at end expect output "done"\n' >"$slow/count.scenario"

# Waits (at most a minute) until a file matching the pattern exists.
wait_for_file() {
  tries=0
  while [ $tries -lt 600 ]; do
    for found in $1; do
      [ -e "$found" ] && return 0
    done
    sleep 0.1
    tries=$((tries + 1))
  done
  return 1
}

# --since: a value that begins with '-' is refused before git sees it, and
# the program under test is left as it was.
repo=$scratch/repo
mkdir -p "$repo/t" && cp examples/tank.bas "$repo/" && cp examples/tank_weak/*.scenario "$repo/t/"
(cd "$repo" && git init -q && git add . && git -c user.name=t -c user.email=t@t commit -qm one) || fail "git"
cp "$repo/tank.bas" "$scratch/tank.orig"
for value in --output=tank.bas "--output=$scratch/diff.out" -p --no-index; do
  "$basic" --mutate "$repo/tank.bas" --test "$repo/t" "--since=$value" >"$scratch/since.out" 2>"$scratch/since.err"
  status=$?
  [ $status -eq 2 ] || fail "--since=$value: status $status, not 2"
  grep -q "begins with '-'" "$scratch/since.err" || fail "--since=$value says: $(head -c 300 "$scratch/since.err")"
  cmp -s "$repo/tank.bas" "$scratch/tank.orig" || { fail "--since=$value changed the program"; cp "$scratch/tank.orig" "$repo/tank.bas"; }
  [ -e "$scratch/diff.out" ] && fail "--since=$value made git write a file"
done
# A value that is no commit (here a path of the repository) is said to be none.
"$basic" --mutate "$repo/tank.bas" --test "$repo/t" --since=tank.bas >/dev/null 2>"$scratch/since.err"
[ $? -eq 2 ] && grep -q "'tank.bas' is not a commit" "$scratch/since.err" ||
  fail "--since=tank.bas says: $(head -c 300 "$scratch/since.err")"

# Standard output that cannot be written: status 5 and the reason, as
# --ci and --check give.
if [ -w /dev/full ]; then
  for way in "" --mutants-in-children; do
    "$basic" --mutate examples/tank.bas --test examples/tank_weak $way >/dev/full 2>"$scratch/full.err"
    status=$?
    [ $status -eq 5 ] || fail "--mutate ${way:-in process} >/dev/full: status $status, not 5"
    grep -q "^basic: write error: standard output: " "$scratch/full.err" ||
      fail "--mutate >/dev/full says: $(head -c 300 "$scratch/full.err")"
  done
fi

# Nothing to mutate is said as such and meets no threshold: status 0
# without one, 1 with one (even 0 %).
printf 'let a = 1\nprint "done"\nend\n' >"$scratch/plain.bas"
printf 'at end expect output "done"\n' >"$scratch/plain.scenario"
for case in \
  "$repo/tank.bas|--test $repo/t --since=HEAD|no mutant on the lines changed since HEAD" \
  "$scratch/plain.bas|--mutators=timer|the chosen mutators make no mutant"; do
  program=${case%%|*}
  rest=${case#*|}
  words=${rest%%|*}
  why=${rest#*|}
  git -C "$repo" checkout -q -- tank.bas
  # shellcheck disable=SC2086
  "$basic" --mutate "$program" $words >"$scratch/none.out" 2>"$scratch/none.err"
  status=$?
  [ $status -eq 0 ] || fail "nothing to mutate ($words): status $status without a threshold"
  grep -qxF "mutation score: nothing to mutate ($why)" "$scratch/none.out" ||
    fail "nothing to mutate ($words) prints: $(tail -n 1 "$scratch/none.out")"
  grep -q "100.0 %" "$scratch/none.out" && fail "nothing to mutate ($words) is a score of 100 %"
  for threshold in 0 80; do
    # shellcheck disable=SC2086
    "$basic" --mutate "$program" $words --mutation-threshold=$threshold >/dev/null 2>"$scratch/none.err"
    status=$?
    [ $status -eq 1 ] || fail "nothing to mutate ($words) passes --mutation-threshold=$threshold (status $status)"
    grep -q "nothing to mutate" "$scratch/none.err" || fail "no word of nothing to mutate: $(cat "$scratch/none.err")"
  done
done

# A test whose scenario is removed during the campaign cannot run: an
# error of the campaign (status 2, the test named, no score), never a kill.
gone=$scratch/gone
mkdir -p "$gone/tmp"
cp "$slow/count.bas" "$slow/count.scenario" "$gone/"
TMPDIR=$gone/tmp "$basic" --mutate "$gone/count.bas" --mutators=arith --mutants-in-children -j 1 \
  --mutation-threshold=10 >"$gone/out" 2>"$gone/err" &
pid=$!
wait_for_file "$gone/tmp/basic-mutate-*/mutant-*.bas" || fail "no mutant was written"
rm -f "$gone/count.scenario"
wait $pid
status=$?
[ $status -eq 2 ] || fail "a removed scenario: status $status, not 2 ($(tail -n 1 "$gone/out"))"
grep -q "the test $gone/count.scenario could not run on mutant" "$gone/err" ||
  fail "a removed scenario says: $(head -c 300 "$gone/err")"
grep -q "mutation score" "$gone/out" && fail "a campaign with a test that cannot run gives a score: $(tail -n 1 "$gone/out")"

# A full temporary folder (a tmpfs of one page) is named, not blamed on a
# test nor taken for kills: full at once (the coverage of the program as
# it is), and full once that coverage took its one page (the mutants).
if unshare -r -m true 2>/dev/null; then
  mkdir -p "$scratch/tmpfs" "$scratch/small"
  printf 'let a = 0\ndo while a < 5\n  let a = a + 1\nloop\nprint "done"\nend\n' >"$scratch/small/count.bas"
  printf 'at end expect output "done"\n' >"$scratch/small/count.scenario"
  for fill in 1 0; do
    unshare -r -m sh -c '
      mount -t tmpfs -o size=4k none "$1" || exit 99
      [ "$2" -eq 1 ] && dd if=/dev/zero of="$1/fill" bs=4096 count=1 2>/dev/null
      TMPDIR=$1 "$3" --mutate "$4/count.bas" --mutators=arith --mutants-in-children -j 1
    ' sh "$scratch/tmpfs" "$fill" "$basic" "$scratch/small" >"$scratch/tmpfs.out" 2>"$scratch/tmpfs.err"
    status=$?
    [ $status -eq 99 ] && { echo "no tmpfs could be mounted: the full folder is not tried"; break; }
    [ $status -eq 2 ] || fail "a full temporary folder (filled $fill): status $status, not 2: $(tail -n 1 "$scratch/tmpfs.out")"
    grep -q "in the temporary folder .*No space left on device" "$scratch/tmpfs.err" ||
      fail "a full temporary folder (filled $fill) says: $(head -c 300 "$scratch/tmpfs.err")"
    grep -q "fails on the program as it is" "$scratch/tmpfs.err" && fail "a full temporary folder is blamed on the test"
    grep -q "mutation score" "$scratch/tmpfs.out" && fail "a full temporary folder gives a score"
  done
else
  echo "unshare cannot mount a tmpfs here: the full temporary folder is not tried"
fi

# An ending signal in the middle of a campaign: the campaign ends as the
# signal says and leaves nothing in TMPDIR, in process and in children.
# (A background job starts with SIGINT ignored; env puts it back.)
signals="TERM HUP"
if env --default-signal=INT true 2>/dev/null; then signals="INT $signals"; fi
for signal in $signals; do
  for way in in-process --mutants-in-children; do
    tmp=$scratch/sig-$signal$way
    mkdir -p "$tmp"
    flag=$way
    [ "$way" = in-process ] && flag=
    # shellcheck disable=SC2086
    TMPDIR=$tmp env --default-signal=INT "$basic" --mutate "$slow/count.bas" --mutators=arith -j 1 $flag \
      >"$scratch/sig.out" 2>&1 &
    pid=$!
    wait_for_file "$tmp/basic-mutate-*/test-0.info" || fail "SIG$signal $way: no campaign under way"
    [ "$way" = in-process ] || wait_for_file "$tmp/basic-mutate-*/mutant-*.bas"
    sleep 0.3
    kill -s "$signal" $pid
    wait $pid
    status=$?
    case $signal in INT) number=2 ;; HUP) number=1 ;; *) number=15 ;; esac
    [ $status -eq $((128 + number)) ] || fail "SIG$signal $way: status $status, not the end by the signal"
    left=$(ls -A "$tmp")
    [ -z "$left" ] || fail "SIG$signal $way leaves $left in TMPDIR"
  done
done

[ "$failed" -eq 0 ] && echo "ok mutation campaign guards"
exit "$failed"
