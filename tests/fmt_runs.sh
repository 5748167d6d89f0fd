#!/bin/sh
# The formatter never changes a run: every golden program, every example
# and every fixture under tests/fmt/ that the formatter changes (also
# written with CR LF) is run
# before and after `basic --fmt -w`, once as the golden test runs it
# (without options, its .args and .in) where it ends by itself, and once
# in virtual time for 30 simulated seconds with --trace=changes, whose
# causes carry line numbers; standard output and standard error must be
# byte for byte the same. Formatting the result again changes nothing, and
# every fixture must be changed by the formatter (so that the comparison
# is not of a file with itself).
#
#   sh fmt_runs.sh BASIC_BINARY SOURCE_DIR
set -u
LC_ALL=C
export LC_ALL
basic=$1
case $basic in
  /*) ;;
  *) basic=$(pwd)/$basic ;;
esac
source=$(cd "$2" && pwd) || exit 2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/fmt_runs.XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT
failed=0
checked=0
changed=0
fail() {
  echo "FAIL $1"
  failed=1
}

# run DIR NAME ARGS IN PLAIN: both runs of DIR/NAME.bas, outputs in DIR/NAME.*
run() {
  dir=$1 name=$2 args=$3 input=$4 plain=$5
  (
    cd "$dir" || exit 2
    if [ "$plain" = yes ]; then
      # shellcheck disable=SC2086
      timeout 20 "$basic" "$name.bas" $args <"$input" >"$name.plain.out" 2>"$name.plain.err"
      echo $? >"$name.plain.status"
      sed 's/code pointer = [0-9a-fA-Fx]*/code pointer = XXXX/' "$name.plain.out" >"$name.plain.cmp"
    fi
    # shellcheck disable=SC2086
    timeout 60 "$basic" --fast --no-pause --for=30s --trace=changes "$name.bas" $args <"$input" \
      >"$name.trace.out" 2>"$name.trace.err"
    echo $? >"$name.trace.status"
    sed 's/code pointer = [0-9a-fA-Fx]*/code pointer = XXXX/' "$name.trace.out" >"$name.trace.cmp"
  )
}

# check FILE ARGS IN PLAIN MUST_CHANGE
check() {
  file=$1 args=$2 input=$3 plain=$4 must_change=$5
  name=$(basename "$file" .bas)
  n=$((checked + 1))
  mkdir -p "$scratch/$n/before" "$scratch/$n/after"
  cp "$file" "$scratch/$n/before/$name.bas"
  cp "$file" "$scratch/$n/after/$name.bas"
  "$basic" --fmt -w "$scratch/$n/after/$name.bas" 2>/dev/null
  if ! cmp -s "$scratch/$n/before/$name.bas" "$scratch/$n/after/$name.bas"; then
    changed=$((changed + 1))
  elif [ "$must_change" = yes ]; then
    fail "$file: the formatter did not change it"
  fi
  again=$("$basic" --fmt -l "$scratch/$n/after/$name.bas" 2>/dev/null)
  [ -z "$again" ] || fail "$file: formatting the formatted text changes it again"
  run "$scratch/$n/before" "$name" "$args" "$input" "$plain"
  run "$scratch/$n/after" "$name" "$args" "$input" "$plain"
  for kind in trace.cmp trace.err trace.status plain.cmp plain.err plain.status; do
    [ -f "$scratch/$n/before/$name.$kind" ] || continue
    cmp -s "$scratch/$n/before/$name.$kind" "$scratch/$n/after/$name.$kind" ||
      fail "$file: the $kind of the run differs after formatting"
  done
  checked=$n
}

for file in "$source"/tests/golden/*.bas; do
  base=${file%.bas}
  args=
  if [ -f "$base.args" ]; then
    args=$(cat "$base.args")
    case $args in NOFILE*) continue ;; esac
  fi
  input=/dev/null
  [ -f "$base.in" ] && input=$base.in
  check "$file" "$args" "$input" yes no
done
for file in "$source"/examples/*.bas; do
  check "$file" "" /dev/null no no
done
for file in "$source"/tests/fmt/*.bas; do
  # Those the formatter leaves as they are (refused, or their golden the
  # same bytes) have nothing to compare.
  base=${file%.bas}
  [ -f "$base.refused" ] && continue
  [ -f "$base.golden" ] && cmp -s "$file" "$base.golden" && continue
  check "$file" "" /dev/null no yes
  # Written with CR LF, where it holds no carriage return of its own.
  LC_ALL=C grep -q "$(printf '\r')" "$file" && continue
  crlf=$scratch/crlf/$(basename "$file")
  mkdir -p "$scratch/crlf"
  sed 's/$/\r/' "$file" >"$crlf"
  check "$crlf" "" /dev/null no yes
done
echo "$checked programs run before and after formatting, $changed of them changed by it"
exit $failed
