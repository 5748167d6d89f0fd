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

# -w writes only a file this user may write, with one name, and keeps its
# owner and group. Each case runs as this user and, when that is root, as
# nobody too (root may write any file; a mode without a write bit still
# refuses it, as it refuses everyone).
# as_user USER COMMAND...: the command as root (USER root) or as nobody.
as_user() {
  who=$1
  shift
  if [ "$who" = root ]; then "$@"; else setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; fi
}
users=$(id -un)
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null 2>&1; then
  chmod 755 "$scratch"
  # Only where nobody can reach the binary and this folder.
  if as_user nobody "$basic" --fmt -l "$scratch/tidy.bas" >/dev/null 2>&1; then
    users="root nobody"
  else
    echo "note: nobody cannot run $basic here: the cases run as root only"
  fi
fi
for who in $users; do
  mkdir "$who.d"
  [ "$who" = nobody ] && chown 65534:65534 "$who.d"
  cp keep.bas "$who.d/ro.bas"
  chmod 444 "$who.d/ro.bas"
  cp keep.bas "$who.d/one.bas"
  ln "$who.d/one.bas" "$who.d/two.bas"
  [ "$who" = nobody ] && chown 65534:65534 "$who.d/ro.bas" "$who.d/one.bas"
  expect 2 "" "ro.bas: not written: it is read-only for this user (mode 0444)" -- as_user "$who" "$basic" --fmt -w "$who.d/ro.bas"
  cmp -s "$who.d/ro.bas" keep.bas || fail "-w as $who rewrote a read-only file"
  expect 2 "" "one.bas: not written: it has 2 names (hard links)" -- as_user "$who" "$basic" --fmt -w "$who.d/one.bas"
  cmp -s "$who.d/two.bas" keep.bas && cmp -s "$who.d/one.bas" keep.bas || fail "-w as $who wrote a hard-linked file"
  [ "$(stat -c %h "$who.d/one.bas")" = 2 ] || fail "-w as $who broke a hard link"
  [ -z "$(ls -A "$who.d" | grep '^\.')" ] || fail "-w as $who left a temporary file: $(ls -A "$who.d")"
done
if [ "$users" = "root nobody" ]; then
  # Root rewrites nobody's file: nobody keeps it, and its mode stays.
  cp keep.bas owned.bas
  chown 65534:65534 owned.bas
  chmod 664 owned.bas
  expect 0 empty "" -- "$basic" --fmt -w owned.bas
  cmp -s owned.bas tidy.bas || fail "-w did not write the formatted text of nobody's file"
  [ "$(stat -c %u:%g:%a owned.bas)" = 65534:65534:664 ] ||
    fail "-w as root made the file $(stat -c %u:%g:%a owned.bas), not 65534:65534:664"
  # nobody may write a file of root's group, but cannot give a new one
  # that group: refused, rather than a file of another group.
  cp keep.bas nobody.d/group.bas
  chown 65534:0 nobody.d/group.bas
  chmod 664 nobody.d/group.bas
  expect 2 "" "group.bas: not written: its owner and group (65534:0) cannot be kept" -- \
    as_user nobody "$basic" --fmt -w nobody.d/group.bas
  cmp -s nobody.d/group.bas keep.bas || fail "-w as nobody rewrote a file whose group it cannot keep"
  [ "$(stat -c %u:%g nobody.d/group.bas)" = 65534:0 ] || fail "-w as nobody changed the group of a file"
fi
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
