#!/usr/bin/env bash
# scripts/deps installs through sudo when it is not run as root, says
# that installing needs root, and stops with that reason when there is no
# sudo; as root it calls apt-get itself. apt-get and sudo are stand-ins
# that write down how they were called; PATH holds nothing else but what
# the script needs, so every command it looks for is missing.
#
#   tests/deps.sh SOURCE_DIR
set -u
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/deps.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# A folder of commands: the stand-ins, and links to what the script runs.
commands() {
  local dir=$1
  mkdir -p "$dir"
  for tool in bash env id; do ln -s "$(command -v $tool)" "$dir/$tool"; done
  printf '#!%s\necho "apt-get $*" >>"%s/log"\n' "$(command -v bash)" "$work" >"$dir/apt-get"
  chmod 755 "$dir/apt-get"
}
commands "$work/plain"
commands "$work/with-sudo"
printf '#!%s\necho "sudo $*" >>"%s/log"\nexec "$@"\n' "$(command -v bash)" "$work" >"$work/with-sudo/sudo"
chmod 755 "$work/with-sudo/sudo"
cp "$source_dir/scripts/deps" "$work/deps"
chmod 755 "$work/deps"
touch "$work/log"
chmod 666 "$work/log"

# Runs the script as a user who is not root (nobody, when this is root).
as_user() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups env PATH="$1" bash "$work/deps"
  else
    env PATH="$1" bash "$work/deps"
  fi
}

: >"$work/log"
out=$(as_user "$work/with-sudo" 2>&1)
status=$?
[ $status -eq 0 ] || fail "with sudo: status $status: $out"
grep -q '^sudo apt-get update' "$work/log" || fail "with sudo: apt-get update not through sudo: $(cat "$work/log")"
grep -q '^sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq .*cmake' "$work/log" ||
  fail "with sudo: apt-get install not through sudo: $(cat "$work/log")"
case $out in *"needs root"*) ;; *) fail "with sudo: it does not say that installing needs root: $out" ;; esac

: >"$work/log"
out=$(as_user "$work/plain" 2>&1)
status=$?
[ $status -eq 1 ] || fail "without sudo: status $status, not 1"
[ -s "$work/log" ] && fail "without sudo: apt-get was called: $(cat "$work/log")"
case $out in *"needs root"*"no sudo"*) ;; *) fail "without sudo: no reason given: $out" ;; esac

if [ "$(id -u)" -eq 0 ]; then
  : >"$work/log"
  out=$(env PATH="$work/with-sudo" bash "$work/deps" 2>&1)
  status=$?
  [ $status -eq 0 ] || fail "as root: status $status: $out"
  grep -q '^sudo' "$work/log" && fail "as root: sudo was asked: $(cat "$work/log")"
  grep -q '^apt-get install' "$work/log" || fail "as root: apt-get install not called: $(cat "$work/log")"
fi
exit $failed
