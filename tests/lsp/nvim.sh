#!/bin/sh
# A real client: headless Neovim (its built-in LSP client) on basic --lsp.
# For every trap program of tests/lint/ the diagnostics Neovim receives are
# those --check prints (line, column, severity, name; an error without a
# name is a syntax error, and one about the whole file stands on line 1); in pumps_broken.bas
# a definition from "call stop_pumps" moves the cursor to its SUB line.
#
#   sh nvim.sh BASIC_BINARY SOURCE_DIR
set -u
LC_ALL=C
export LC_ALL
basic=$1
case $basic in
  /*) ;;
  *) basic=$(pwd)/$basic ;;
esac
source=$(cd "$2" && pwd) || exit 2
here=$source/tests/lsp
scratch=$(mktemp -d "${TMPDIR:-/tmp}/nvim_lsp.XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT
failed=0
export BASIC="$basic" HOME="$scratch" XDG_CONFIG_HOME="$scratch" XDG_DATA_HOME="$scratch" XDG_STATE_HOME="$scratch"
for program in "$source"/tests/lint/*.bas; do
  name=$(basename "$program" .bas)
  cp "$program" "$scratch/$name.bas"
  (cd "$scratch" && "$basic" --check "$name.bas" 2>&1 >/dev/null) |
    sed -n -e 's/^[^:]*:\([0-9]*\):\([0-9]*\): \(error\|warning\): .*\[\([a-z-]*\)\]$/\1:\2:\3:\4/p' \
      -e 't' -e 's/^[^:]*:\([0-9]*\):\([0-9]*\): error: .*$/\1:\2:error:syntax/p' \
      -e 't' -e 's/^[^:]*: error: .*$/1:1:error:syntax/p' |
    sed 's/:error:/:1:/; s/:warning:/:2:/' | sort >"$scratch/$name.want"
  call_line= call_column=
  if [ "$name" = pumps_broken ]; then
    call_line=$(grep -n 'call stop_pumps' "$program" | head -1 | cut -d: -f1)
    call_column=$(($(sed -n "${call_line}p" "$program" | sed 's/call stop_pumps.*//' | wc -c) + 5))
    sub_line=$(grep -n '^sub stop_pumps' "$program" | cut -d: -f1)
  fi
  (cd "$scratch" && PROGRAM=$name.bas RESULT=$scratch/$name.got CALL_LINE=$call_line CALL_COLUMN=$call_column \
    timeout 60 nvim --headless --clean -n -c "luafile $here/nvim.lua" >/dev/null 2>&1)
  status=$?
  if [ $status -ne 0 ]; then
    echo "FAIL $name: nvim exited with $status: $(cat "$scratch/$name.got" 2>/dev/null)"
    failed=1
    continue
  fi
  grep -v '^cursor' "$scratch/$name.got" | sort >"$scratch/$name.seen"
  if [ ! -s "$scratch/$name.want" ] || ! cmp -s "$scratch/$name.want" "$scratch/$name.seen"; then
    echo "FAIL $name: Neovim's diagnostics are not those of --check"
    diff "$scratch/$name.want" "$scratch/$name.seen"
    failed=1
  else
    echo "ok $name: $(wc -l <"$scratch/$name.seen") diagnostics as --check gives them"
  fi
  if [ -n "$call_line" ]; then
    if grep -qx "cursor $sub_line:5" "$scratch/$name.got"; then
      echo "ok $name: definition of call stop_pumps (line $call_line) is line $sub_line"
    else
      echo "FAIL $name: the definition went to $(grep '^cursor' "$scratch/$name.got"), not line $sub_line column 5"
      failed=1
    fi
  fi
done

# The snippet of editors/nvim/basic.lua, as doc/editors.md shows it, is the
# whole configuration of a Neovim that finds basic on the PATH: a program
# opened gets its filetype and the server's diagnostics.
mkdir "$scratch/bin" "$scratch/snippet"
ln -s "$basic" "$scratch/bin/basic"
awk '/^    -- basic --lsp for \*\.bas files/ {on = 1} on && /^    / {print substr($0, 5); next} on && /^$/ {print ""; next} on {exit}' \
  "$source/doc/editors.md" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' >"$scratch/snippet/shown.lua"
if ! cmp -s "$scratch/snippet/shown.lua" "$source/editors/nvim/basic.lua"; then
  echo "FAIL snippet: doc/editors.md's Neovim snippet differs from editors/nvim/basic.lua"
  diff "$scratch/snippet/shown.lua" "$source/editors/nvim/basic.lua"
  failed=1
fi
printf 'let relay21 = 1\nend\n' >"$scratch/snippet/trap.bas"
(cd "$scratch/snippet" && PATH="$scratch/bin:$PATH" PROGRAM=trap.bas RESULT=$scratch/snippet/got \
  timeout 60 nvim --headless -n -i NONE -u "$source/editors/nvim/basic.lua" -c "luafile $here/nvim_snippet.lua" >/dev/null 2>&1)
if grep -qx '1:2:unknown-name' "$scratch/snippet/got" 2>/dev/null; then
  echo "ok snippet: editors/nvim/basic.lua attaches basic --lsp to a .bas file"
else
  echo "FAIL snippet: editors/nvim/basic.lua gave: $(cat "$scratch/snippet/got" 2>/dev/null)"
  failed=1
fi
exit $failed
