#!/bin/sh
# `cmake --install` of a build tree into a scratch prefix: the program runs
# from there, its man page is there and names every option that --help
# lists, and the editor files are there when the source has them.
#
#   sh install.sh CMAKE BUILD_DIR SOURCE_DIR
set -u
if [ $# -ne 3 ]; then
  echo "usage: sh install.sh CMAKE BUILD_DIR SOURCE_DIR" >&2
  exit 2
fi
cmake=$1
build=$2
source=$3
prefix=$(mktemp -d "${TMPDIR:-/tmp}/install.XXXXXX") || exit 2
trap 'rm -rf "$prefix"' EXIT
failed=0
fail() {
  echo "FAIL $1"
  failed=1
}

"$cmake" --install "$build" --prefix "$prefix" >"$prefix/log" 2>&1 || { cat "$prefix/log"; fail "cmake --install"; }
program=$prefix/bin/basic
page=$prefix/share/man/man1/basic.1
if [ -x "$program" ]; then
  "$program" --version </dev/null | grep -q '^basic ' || fail "the installed basic does not answer --version"
else
  fail "no bin/basic"
fi
if [ -f "$page" ]; then
  head -n 1 "$page" | grep -q '^\.TH BASIC 1' || fail "basic.1 does not begin with .TH BASIC 1"
  for section in SYNOPSIS OPTIONS SCENARIOS 'EXIT STATUS' EXAMPLES; do
    grep -q "^\.SH $section" "$page" || fail "basic.1 has no section $section"
  done
  if [ -x "$program" ]; then
    # The man page spells "--" as "\-\-" and "-" as "\-".
    for option in $("$program" --help </dev/null | grep -o -e '--[a-z][a-z-]*' | sort -u); do
      spelled=$(printf '%s' "$option" | sed 's/-/\\\\-/g')
      grep -q -e "$spelled" "$page" || fail "basic.1 does not name $option"
    done
  fi
  if command -v groff >/dev/null 2>&1; then
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "groff warns about basic.1: $warnings"
  fi
else
  fail "no share/man/man1/basic.1"
fi
if [ -d "$source/editors" ]; then
  [ -n "$(ls -A "$prefix/share/basic/editors" 2>/dev/null)" ] || fail "the editor files are not installed"
fi
[ "$failed" -eq 0 ] && echo "ok cmake --install: bin/basic, share/man/man1/basic.1, the editor files when the source has them"
exit "$failed"
