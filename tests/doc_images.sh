#!/usr/bin/env bash
# The pictures of README.md, made again from the example programs:
# doc/images/panel.png, the panel of the heater example stopped at a
# breakpoint in tmux, and doc/images/report.png, the report page of the
# sump example's suite, each drawn by headless chromium.
#   tests/doc_images.sh SOURCE_DIR BASIC [OUT_DIR]
# OUT_DIR is SOURCE_DIR/doc/images by default, CHROMIUM the browser; the test runs it into a
# scratch folder and checks that each picture is a PNG of its size.
set -u
source_dir=$1
basic=$2
out=${3:-$source_dir/doc/images}
work=$(mktemp -d "${TMPDIR:-/tmp}/basic-doc-images.XXXXXX") || exit 1
socket=$work/tmux.socket
trap 'tmux -S "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$out" || fail "cannot make $out"
cp -r "$source_dir/examples" "$work/examples"

shot() {  # shot PAGE PNG WIDTH HEIGHT
  "${CHROMIUM:-chromium}" --headless --no-sandbox --disable-gpu --hide-scrollbars \
    --user-data-dir="$work/profile" --window-size="$3,$4" \
    --screenshot="$2" "file://$1" >"$work/chromium.log" 2>&1 ||
    fail "chromium --screenshot $1: $(tail -c 400 "$work/chromium.log")"
  [ "$(head -c 8 "$2" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$2 is no PNG"
}

# The report of a suite with a failure.
(cd "$work/examples" && "$basic" --test --report=sump.html sump.bas >/dev/null)
[ -s "$work/examples/sump.html" ] || fail "no report page"
shot "$work/examples/sump.html" "$out/report.png" 1100 1080

# The panel: the switch on, stopped at the breakpoint on line 9, then
# stepped twice.
tmux -S "$socket" -f /dev/null new-session -d -x 110 -y 36 -c "$work/examples" \
  "TERM=xterm-256color '$basic' --panel --set=input1=1 --set=temp1=18.5 --break=9 heater.bas" ||
  fail "tmux did not start"
for _ in $(seq 1 200); do
  tmux -S "$socket" capture-pane -p >"$work/pane.txt" 2>/dev/null
  grep -q 'paused: breakpoint at line 9' "$work/pane.txt" && break
  sleep 0.1
done
grep -q 'paused: breakpoint' "$work/pane.txt" || fail "the panel did not stop at its breakpoint: $(cat "$work/pane.txt")"
# Two steps: the line prints, and its line break follows.
tmux -S "$socket" send-keys s
sleep 0.3
tmux -S "$socket" send-keys s
for _ in $(seq 1 100); do
  tmux -S "$socket" capture-pane -p >"$work/pane.txt"
  grep -q 'after a step | line 11' "$work/pane.txt" && break
  sleep 0.1
done
grep -q 'after a step | line 11' "$work/pane.txt" || fail "the panel did not step: $(cat "$work/pane.txt")"
tmux -S "$socket" send-keys q
python3 - "$work/pane.txt" "$work/pane.html" <<'PY'
import html, sys
text = open(sys.argv[1], encoding="utf-8").read().rstrip("\n")
open(sys.argv[2], "w", encoding="utf-8").write(
    "<!doctype html><meta charset=utf-8><body style='margin:0;background:#1e1e1e'>"
    "<pre style='margin:0;padding:12px;color:#e0e0e0;font:14px/1.25 DejaVu Sans Mono,monospace'>"
    + html.escape(text) + "</pre>")
PY
shot "$work/pane.html" "$out/panel.png" 950 690
echo "pictures in $out"
