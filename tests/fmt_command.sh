#!/bin/sh
# basic --fmt as a command: what each mode prints, writes and exits with.
#
#   sh fmt_command.sh BASIC_BINARY
set -u
LC_ALL=C
export LC_ALL
basic=$1
case $basic in
  /*) ;;
  *) basic=$(pwd)/$basic ;;
esac
scratch=$(mktemp -d "${TMPDIR:-/tmp}/fmt_command.XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 2
failed=0
fail() {
  echo "FAIL $1"
  failed=1
}
# expect STATUS STDOUT_FILE STDERR_TEXT -- COMMAND...: runs it and compares.
expect() {
  status=$1 out=$2 err=$3
  shift 4
  "$@" >got.out 2>got.err </dev/null
  actual=$?
  [ "$actual" -eq "$status" ] || fail "$*: status $actual, not $status"
  if [ -n "$out" ]; then cmp -s got.out "$out" || { fail "$*: standard output"; diff "$out" got.out; }; fi
  if [ -n "$err" ]; then grep -qF -- "$err" got.err || fail "$*: standard error lacks '$err': $(cat got.err)"; fi
}

printf 'DO\nIF input1 = 1\nLET relay1 = 1\nENDIF\nLOOP\nEND\n' >messy.bas
printf 'do\n    if input1 = 1\n        let relay1 = 1\n    endif\nloop\nend\n' >wide.want
printf 'do\n  if input1 = 1\n    let relay1 = 1\n  endif\nloop\nend\n' >tidy.bas
printf 'LET a = 1\n' >broken.bas  # no END: left as it is
cp messy.bas keep.bas
chmod 640 messy.bas
ln -s messy.bas link.bas
printf 'messy.bas\n' >list.want
: >empty

expect 0 wide.want "" -- "$basic" --fmt --indent=4 messy.bas
expect 1 list.want "" -- "$basic" --fmt -l messy.bas tidy.bas
expect 0 empty "" -- "$basic" --fmt -l tidy.bas
expect 0 broken.bas "broken.bas: left as it is: the checker reports MISSING END STATEMENT" -- "$basic" --fmt broken.bas
expect 1 "" "" -- "$basic" --fmt -d messy.bas
if command -v patch >/dev/null 2>&1; then
  patch -s -o patched.bas keep.bas <got.out || fail "patch does not take the diff"
  cmp -s patched.bas tidy.bas || fail "the diff does not give the formatted text"
fi
expect 0 empty "" -- "$basic" --fmt -w link.bas
[ -L link.bas ] || fail "-w replaced the symbolic link instead of the file it names"
cmp -s messy.bas tidy.bas || fail "-w did not write the formatted text"
[ "$(stat -c %a messy.bas)" = 640 ] || fail "-w changed the file's mode to $(stat -c %a messy.bas)"
[ -z "$(ls -A | grep fmt-)" ] || fail "-w left a temporary file: $(ls -A)"
expect 2 "" "cannot read the file" -- "$basic" --fmt -w nothing.bas
# Devices that read for ever are not read; a FIFO without a writer is empty.
for device in /dev/zero /dev/full; do
  expect 2 "" "cannot read the file" -- timeout 20 "$basic" --fmt "$device"
done
mkfifo lonely.fifo
expect 0 "" "" -- timeout 20 "$basic" --fmt -l lonely.fifo
expect 2 "" "needs a program file" -- "$basic" --fmt
expect 2 "" "exclude each other" -- "$basic" --fmt -l -w tidy.bas
expect 2 "" "is not a number of blanks" -- "$basic" --fmt --indent=17 tidy.bas
expect 2 "" "exclude each other" -- "$basic" --lsp --fmt tidy.bas
[ $failed -eq 0 ] && echo "ok basic --fmt: modes, statuses, writes"
exit $failed
