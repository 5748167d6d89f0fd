#!/usr/bin/env bash
# The language server (basic --lsp) on big and hostile input: a document
# of millions of lines, answers that would hold hundreds of thousands of
# items, a message nested ten million deep, headers with a bad
# Content-Length followed by bodies that look like requests, and records
# beside a document that are a FIFO without a writer and links to
# /dev/zero. Each is answered with a clear JSON-RPC error (or a
# window/showMessage), and after each the server still answers a request
# on a small document; at the end shutdown and exit give status 0.
#
#   tests/robustness/lsp_big.sh [--long] [BASIC_BINARY]
#
# BASIC_BINARY is build/basic by default. The short form (what CTest runs)
# sends a document of 3,000,000 lines and a message nested 10,000,000
# deep; --long also sends one of 7,000,000 lines (a body over the 64 MiB a
# message may have), and fills the session with documents near their bound (32 of
# 190,000 lines each, then one more).
#
# Memory: the server runs with its address space limited to 4 GiB (an
# allocation past it ends it: a finding; a sanitizer's build, whose shadow
# memory needs more, runs without the limit), and its peak resident
# memory, read by /usr/bin/time where it exists, must stay under 1 GiB.
#
# A finding is one line "FINDING: ..." saying what was sent and what came
# back (or that nothing came within 120 s, or the server ended); the
# script exits 1 when there was any, 77 when python3 is missing.
set -u
LC_ALL=C
export LC_ALL
cd "$(dirname "$0")/../.." || exit 2
long=0
if [ "${1:-}" = --long ]; then
  long=1
  shift
fi
basic=${1:-build/basic}
case $basic in /*) ;; *) basic=$(pwd)/$basic ;; esac
if [ ! -x "$basic" ]; then
  echo "lsp_big.sh: $basic is not an executable (build first, or name it)" >&2
  exit 2
fi
if ! command -v python3 >/dev/null 2>&1; then
  echo "lsp_big.sh: python3 is missing; skipped" >&2
  exit 77
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/basic-lsp-big-XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT

python3 - "$basic" "$scratch" "$long" <<'EOF'
import json
import os
import resource
import select
import subprocess
import sys
import time

basic, scratch, long_form = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
ADDRESS_LIMIT = 4 << 30   # the server's address space
PEAK_LIMIT_KB = 1 << 20   # its peak resident memory: 1 GiB
REPLY_SECONDS = 120       # no answer within this: a hang

findings = []


def finding(text):
    findings.append(text)
    print("FINDING: " + text, flush=True)


with open(basic, "rb") as f:
    sanitized = b"__asan_init" in f.read()


def limit_memory():
    if not sanitized:
        resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_LIMIT, ADDRESS_LIMIT))


peak_file = os.path.join(scratch, "peak")
command = [basic, "--lsp"]
if os.access("/usr/bin/time", os.X_OK):
    command = ["/usr/bin/time", "-f", "%M", "-o", peak_file] + command
server = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          preexec_fn=limit_memory)
buffer = b""
next_id = 100


def send_raw(data):
    try:
        server.stdin.write(data)
        server.stdin.flush()
    except BrokenPipeError:
        pass


def send(message):
    body = json.dumps(message).encode()
    send_raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)


def read():
    """The next message, or None when none came in time or the server ended."""
    global buffer
    deadline = time.monotonic() + REPLY_SECONDS
    while True:
        head = buffer.find(b"\r\n\r\n")
        if head >= 0:
            length = int(buffer[:head].split(b":", 1)[1])
            if len(buffer) >= head + 4 + length:
                body = buffer[head + 4:head + 4 + length]
                buffer = buffer[head + 4 + length:]
                return json.loads(body)
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        ready, _, _ = select.select([server.stdout], [], [], left)
        if not ready:
            return None
        chunk = os.read(server.stdout.fileno(), 1 << 20)
        if not chunk:
            return None
        buffer += chunk


def until(what, match):
    """Messages up to the first that match accepts; None (a finding) when none."""
    while True:
        message = read()
        if message is None:
            finding(what + ": no answer within %d s, or the server ended (status %s)" % (REPLY_SECONDS, server.poll()))
            return None
        if match(message):
            return message


def request(method, params):
    global next_id
    next_id += 1
    send({"jsonrpc": "2.0", "id": next_id, "method": method, "params": params})
    wanted = next_id
    return until(method, lambda m: m.get("id") == wanted)


def open_document(uri, text):
    send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
          "params": {"textDocument": {"uri": uri, "languageId": "ctlbasic", "version": 1, "text": text}}})


def at(uri, line, character):
    return {"textDocument": {"uri": uri}, "position": {"line": line, "character": character}}


def expect_error(what, answer, code, words):
    if answer is None:
        return
    error = answer.get("error")
    if error is None or error.get("code") != code or words not in error.get("message", ""):
        finding("%s: expected error %d saying '%s', got %s" % (what, code, words, json.dumps(answer)[:300]))


SMALL = "file:///nowhere/small.bas"


def still_answers(after):
    answer = request("textDocument/references", at(SMALL, 0, 4))
    if answer is not None and len(answer.get("result") or []) != 2:
        finding("after %s: references on a small document: %s" % (after, json.dumps(answer)[:300]))


answer = request("initialize", {"capabilities": {}})
if answer is None or "result" not in answer:
    finding("initialize: %s" % answer)
open_document(SMALL, "let a = a\nend\n")
until("didOpen of a small document", lambda m: m.get("method") == "textDocument/publishDiagnostics")

# A document of millions of lines: refused, every request says why.
big = "file:///nowhere/big.bas"
for lines in [3000000] + ([7000000] if long_form else []):
    open_document(big, "let a = a\n" * lines)
    if lines > 6000000:
        # Over the 64 MiB a message may have: dropped by its length.
        expect_error("a didOpen of %d lines" % lines, until("a didOpen over 64 MiB", lambda m: "error" in m), -32700,
                     "larger than 64 MiB")
        still_answers("a message of %d lines" % lines)
        continue
    shown = until("didOpen of %d lines" % lines, lambda m: m.get("method") == "window/showMessage")
    if shown is not None and "at most" not in shown["params"]["message"]:
        finding("didOpen of %d lines: %s" % (lines, shown))
    for method in ("textDocument/references", "textDocument/documentHighlight", "textDocument/semanticTokens/full",
                   "textDocument/hover"):
        expect_error("%s on %d lines" % (method, lines), request(method, at(big, 5, 4)), -32803, "lines")
    still_answers("a document of %d lines" % lines)

# Answers of more items than one answer holds.
many = "file:///nowhere/many.bas"
open_document(many, "let a = a\n" * 150000)
until("didOpen of 150000 lines", lambda m: m.get("method") == "textDocument/publishDiagnostics")
for method, items in (("textDocument/references", "references"), ("textDocument/documentHighlight", "highlights"),
                      ("textDocument/semanticTokens/full", "semantic tokens")):
    expect_error("%s of 300000 uses" % method, request(method, at(many, 0, 4)), -32803, "more than 200000 " + items)
still_answers("answers past their bound")

# A message nested ten million deep.
depth = 10000000
send_raw(b"Content-Length: %d\r\n\r\n" % (2 * depth) + b"[" * depth + b"]" * depth)
expect_error("a message nested %d deep" % depth, until("a deep message", lambda m: "error" in m), -32600, "deep")
still_answers("a message nested %d deep" % depth)

# Bad framing: the bodies look like requests, and are dropped.
for header in (b"Content-Length: abc\r\n\r\n", b"Content-Length: -1\r\n\r\n", b"Content-Type: x\r\n\r\n",
               b"Content-Length: 99999999999999999999\r\n\r\n"):
    junk = json.dumps({"jsonrpc": "2.0", "id": 9, "method": "shutdown"}).encode()
    send_raw(header + junk)
    expect_error("header %r" % header, until("header %r" % header, lambda m: "error" in m), -32700, "Content-Length")
    still_answers("header %r" % header)

# Records beside a document that would block or never end.
side = os.path.join(scratch, "side")
os.mkdir(side)
os.mkfifo(os.path.join(side, "fifo.jsonl"))
os.mkfifo(os.path.join(side, "fifo.info"))
os.symlink("/dev/zero", os.path.join(side, "zero.jsonl"))
os.symlink("/dev/zero", os.path.join(side, "zero.info"))
for name in ("fifo", "zero"):
    uri = "file://" + side + "/" + name + ".bas"
    open_document(uri, "let relay2 = 1\nend\n")
    for k in range(3):
        answer = request("textDocument/hover", at(uri, 0, 6))
        if answer is not None and "relay 2" not in json.dumps(answer):
            finding("hover beside %s records: %s" % (name, json.dumps(answer)[:300]))
    send({"jsonrpc": "2.0", "method": "textDocument/didClose", "params": {"textDocument": {"uri": uri}}})
still_answers("records that are a FIFO and /dev/zero")

if long_form:
    # The session full of documents near their bound, then one more.
    for uri in (big, many):
        send({"jsonrpc": "2.0", "method": "textDocument/didClose", "params": {"textDocument": {"uri": uri}}})
    near = "let a = a\n" * 190000
    for k in range(31):
        open_document("file:///nowhere/near%d.bas" % k, near)
        until("didOpen near the bound", lambda m: m.get("method") == "textDocument/publishDiagnostics")
    open_document("file:///nowhere/one_more.bas", "end\n")
    shown = until("one document more than the session holds", lambda m: m.get("method") == "window/showMessage")
    if shown is not None and "documents are open" not in shown["params"]["message"]:
        finding("one document more: %s" % shown)
    still_answers("a full session")

answer = request("shutdown", None)
if answer is None or "result" not in answer:
    finding("shutdown: %s" % answer)
send({"jsonrpc": "2.0", "method": "exit"})
server.stdin.close()
try:
    status = server.wait(timeout=REPLY_SECONDS)
except subprocess.TimeoutExpired:
    server.kill()
    status = server.wait()
if status != 0:
    finding("the server's status after shutdown and exit: %s" % status)
if os.path.exists(peak_file):
    with open(peak_file) as f:
        words = f.read().split()
    peak = int(words[-1]) if words and words[-1].isdigit() else -1
    print("lsp_big.sh: peak resident memory of the server: %d KiB (bound %d KiB)" % (peak, PEAK_LIMIT_KB))
    if peak < 0 or peak > PEAK_LIMIT_KB:
        finding("peak resident memory %d KiB over the bound of %d KiB" % (peak, PEAK_LIMIT_KB))
print("lsp_big.sh: %d findings" % len(findings))
sys.exit(1 if findings else 0)
EOF
