#!/bin/sh
# Runs one golden program through the built basic and compares its console
# output byte for byte with the expected output.
#
#   sh run_golden.sh BASIC_BINARY GOLDEN_DIR NAME
#
# The files of the golden program NAME, all in GOLDEN_DIR:
#
#   NAME.bas   The BASIC program. basic runs from inside GOLDEN_DIR and gets
#              the relative name NAME.bas as its first word, so the line
#              "Loading file NAME.bas" does not depend on where the tree is.
#   NAME.gen   Used instead of NAME.bas for texts made at test time (very
#              large programs, a missing file, a directory). A shell snippet,
#              run by sh inside a fresh scratch directory with the single
#              argument NAME.bas; it writes that file (or writes nothing, or
#              makes a directory of that name). basic then runs from inside
#              the scratch directory, again with the relative name NAME.bas.
#   NAME.out   The expected console output (standard output), byte for
#              byte: every CR and LF as printed, the ESC echo included. These
#              files are binary for git (.gitattributes).
#   NAME.args  Optional. One line of command-line words that follow the file
#              name (start date, start time, anything further), split on
#              blanks. When its first word is NOFILE, basic runs with no
#              arguments at all (the usage path) and the other words are
#              ignored.
#   NAME.in    Optional. The bytes given on standard input (key presses,
#              ESC is byte 0x1b, and the key for the closing pause).
#              Without it standard input is /dev/null.
#
# Before the comparison the hexadecimal address after "code pointer = " of a
# state dump is replaced by XXXX, in the actual and in the expected output.
# The run is wrapped in "timeout 20", so a program that never ends fails
# instead of hanging, and basic must exit with status 0 on every path.
# Exit status: 0 when the output matches, 1 when it does not, 2 on a usage
# error or a missing file.

set -u
LC_ALL=C
export LC_ALL

if [ $# -ne 3 ]; then
  echo "usage: sh run_golden.sh BASIC_BINARY GOLDEN_DIR NAME" >&2
  exit 2
fi
basic=$1
name=$3
case $basic in
  /*) ;;
  *) basic=$(pwd)/$basic ;;
esac
if [ ! -x "$basic" ]; then
  echo "run_golden.sh: $basic is not an executable" >&2
  exit 2
fi
dir=$(cd "$2" && pwd) || exit 2
expected=$dir/$name.out
if [ ! -f "$expected" ]; then
  echo "run_golden.sh: no expected output $expected" >&2
  exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/golden.XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' HUP INT TERM

# Where basic runs, and what it loads.
if [ -f "$dir/$name.gen" ]; then
  rundir=$scratch/run
  mkdir "$rundir" || exit 2
  if ! (cd "$rundir" && sh "$dir/$name.gen" "$name.bas"); then
    echo "FAIL $name: the generator $name.gen failed"
    exit 1
  fi
elif [ -f "$dir/$name.bas" ]; then
  rundir=$dir
else
  echo "run_golden.sh: neither $name.bas nor $name.gen in $dir" >&2
  exit 2
fi

input=/dev/null
if [ -f "$dir/$name.in" ]; then
  input=$dir/$name.in
fi

# The command-line words: NAME.bas, then the words of NAME.args.
set --
if [ -f "$dir/$name.args" ]; then
  words=$(sed -n 1p "$dir/$name.args")
  set -f
  # shellcheck disable=SC2086 # splitting on blanks is the point
  set -- $words
  set +f
fi
if [ "${1-}" = NOFILE ]; then
  set --
else
  set -- "$name.bas" "$@"
fi

actual=$scratch/actual
(cd "$rundir" && exec timeout 20 "$basic" "$@" <"$input") >"$actual" 2>"$scratch/stderr"
status=$?

mask() {
  sed 's/code pointer = [0-9a-fA-F][0-9a-fA-F]*/code pointer = XXXX/' "$1" >"$2"
}
mask "$actual" "$scratch/actual.masked"
mask "$expected" "$scratch/expected.masked"

failed=no
if [ "$status" -eq 124 ]; then
  echo "FAIL $name: basic did not end within 20 seconds"
  failed=yes
elif [ "$status" -ne 0 ]; then
  echo "FAIL $name: basic exited with status $status, expected 0"
  failed=yes
fi
if ! cmp -s "$scratch/expected.masked" "$scratch/actual.masked"; then
  echo "FAIL $name: the console output differs from $name.out"
  cmp "$scratch/expected.masked" "$scratch/actual.masked"
  echo "--- expected (masked)"
  echo "+++ actual (masked)"
  diff "$scratch/expected.masked" "$scratch/actual.masked"
  failed=yes
fi
if [ "$failed" = yes ]; then
  if [ -s "$scratch/stderr" ]; then
    echo "standard error of basic:"
    cat "$scratch/stderr"
  fi
  exit 1
fi
echo "ok $name"
exit 0
