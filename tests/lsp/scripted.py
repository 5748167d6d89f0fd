"""The language server through a scripted client, as an editor drives it.

    python3 scripted.py BASIC_BINARY SOURCE_DIR

- the trap programs of tests/lint/ get, on open, exactly the diagnostics
  that --check prints for them (tests/lint/NAME.expected): lines, columns,
  severities, names as codes, messages;
- a change is answered, after the quiet time, by its diagnostics;
- on the realistic program examples/pump_sub.bas: definition, references,
  symbols, hover, completion, rename and formatting;
- the framing survives malformed headers and bodies, a 1 MB binary
  document is answered, nothing but the protocol reaches standard output;
- the exit status is 0 after shutdown and exit, 1 after exit alone or the
  end of the input.
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client import Client  # noqa: E402

basic, source = sys.argv[1], sys.argv[2]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL " + what)


def uri_of(path):
    return "file://" + os.path.abspath(path)


def expected_diagnostics(path):
    """--check's lines as (line, column, severity, code, message), from 0."""
    found = []
    for text in open(path, encoding="utf-8"):
        text = text.rstrip("\n")
        m = re.match(r"^[^:]+:(\d+):(\d+): (error|warning): (.*?)(?: \[([a-z-]+)\])?$", text)
        if m:
            found.append((int(m.group(1)) - 1, int(m.group(2)) - 1, 1 if m.group(3) == "error" else 2,
                          m.group(5) or "syntax", m.group(4)))
            continue
        m = re.match(r"^[^:]+: (error|warning): (.*?)(?: \[([a-z-]+)\])?$", text)
        if m:
            found.append((0, 0, 1 if m.group(1) == "error" else 2, m.group(3) or "syntax", m.group(2)))
    return sorted(found)


# ---- the trap programs ----
client = Client(basic)
client.initialize()
lint = os.path.join(source, "tests", "lint")
traps = sorted(f for f in os.listdir(lint) if f.endswith(".bas"))
check(len(traps) >= 3, "the trap programs are there")
for name in traps:
    path = os.path.join(lint, name)
    text = open(path, "rb").read().decode("utf-8")
    note = client.open(uri_of(path), text)
    got = sorted((d["range"]["start"]["line"], d["range"]["start"]["character"], d["severity"], d["code"],
                  d["message"]) for d in note["params"]["diagnostics"])
    want = expected_diagnostics(os.path.join(lint, name[:-4] + ".expected"))
    check(got == want, "%s: the diagnostics are those of --check\n  got  %s\n  want %s" % (name, got, want))
    check(len(want) > 0, name + ": --check finds something in it")

# A change: its diagnostics come after the quiet time, for its version.
uri = "file:///scratch/change.bas"
client.open(uri, "let a = 1\nend\n")
started = time.monotonic()
client.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 2}, "contentChanges": [
    {"range": {"start": {"line": 0, "character": 8}, "end": {"line": 0, "character": 9}}, "text": "-1"},
    {"range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}}, "text": "if a = 0\n"},
    {"range": {"start": {"line": 1, "character": 0}, "end": {"line": 1, "character": 3}}, "text": "for"}]})
note = client.wait_note("textDocument/publishDiagnostics", uri=uri)
check(note["params"]["version"] == 2, "the diagnostics of a change carry its version")
codes = [d["code"] for d in note["params"]["diagnostics"]]
check("block-pairing" in codes, "the changed text (an IF without ENDIF) is checked: %s" % codes)
print("diagnostics of a change after %.0f ms (quiet time included)" % ((time.monotonic() - started) * 1000))

# ---- a realistic program ----
path = os.path.join(source, "examples", "pump_sub.bas")
text = open(path).read()
lines = text.split("\n")
uri = uri_of(path)
note = client.open(uri, text)
check(note["params"]["diagnostics"] == [], "pump_sub.bas has no diagnostics")
call_line = next(i for i, l in enumerate(lines) if "call fill_tank" in l)
sub_line = next(i for i, l in enumerate(lines) if l.startswith("sub fill_tank"))


def at(line, character, **more):
    params = {"textDocument": {"uri": uri}, "position": {"line": line, "character": character}}
    params.update(more)
    return params


column = lines[call_line].index("fill_tank") + 2
answer = client.request("textDocument/definition", at(call_line, column))["result"]
check(answer and answer["range"]["start"] == {"line": sub_line, "character": 4}, "definition: %s" % answer)
answer = client.request("textDocument/references", at(sub_line, 6, context={"includeDeclaration": True}))["result"]
check(sorted(r["range"]["start"]["line"] for r in answer) == [call_line, sub_line], "references: %s" % answer)
relay = next(i for i, l in enumerate(lines) if "let relay2 = 1" in l)
answer = client.request("textDocument/references", at(relay, lines[relay].index("relay2") + 1))["result"]
check(len(answer) == 2, "references of relay2: %s" % answer)
answer = client.request("textDocument/documentSymbol", {"textDocument": {"uri": uri}})["result"]
names = [s["name"] for s in answer]
check(names == ["for c = 1 to 3", "fill_tank"], "symbols: %s" % names)
check([c["name"] for c in answer[1]["children"]] == ["do while ana1 < 30"], "the SUB's children: %s" % answer[1])
answer = client.request("textDocument/hover", at(relay, lines[relay].index("relay2") + 1))["result"]
check("relay 2" in answer["contents"]["value"], "hover of a point: %s" % answer)
answer = client.request("textDocument/hover", at(call_line, column))["result"]
check("line %d" % (sub_line + 1) in answer["contents"]["value"], "hover of a CALL: %s" % answer)
answer = client.request("textDocument/completion", at(call_line, len(lines[call_line])))["result"]
check([i["label"] for i in answer] == ["fill_tank"], "completion after CALL: %s" % answer)
answer = client.request("textDocument/rename", at(call_line, column, newName="refill"))["result"]
edits = answer["changes"][uri]
check(sorted(e["range"]["start"]["line"] for e in edits) == [call_line, sub_line], "rename: %s" % answer)
answer = client.request("textDocument/rename", at(call_line, column, newName="fill tank"))
check("error" in answer, "a rename to two words is refused")
messy = "DO\nIF input1 = 1\nLET relay1 = 1\nENDIF\nLOOP\nEND\n"
client.open("file:///scratch/messy.bas", messy)
answer = client.request("textDocument/formatting", {"textDocument": {"uri": "file:///scratch/messy.bas"},
                                                    "options": {"tabSize": 2, "insertSpaces": True}})["result"]
check(answer and answer[0]["newText"] == "do\n  if input1 = 1\n    let relay1 = 1\n  endif\nloop\nend\n",
      "formatting: %s" % answer)
check(client.finish() == 0, "status 0 after shutdown and exit")

# ---- framing and hostile input ----
client = Client(basic)
client.send_raw(b"Content-Type: text/plain\r\n\r\n")  # no Content-Length
answer = client.read()
check(answer is not None and answer["error"]["code"] == -32700, "a header without Content-Length: %s" % answer)
client.send_raw(b"Content-Length: 12x\r\n\r\n")
answer = client.read()
check(answer is not None and answer["error"]["code"] == -32700, "a bad Content-Length: %s" % answer)
client.send_raw(b"Content-Length: 5\r\n\r\n\x00\xff\xfe{]")
answer = client.read()
check(answer is not None and answer["error"]["code"] == -32700, "a body that is not JSON: %s" % answer)
answer = client.initialize()
check("capabilities" in answer.get("result", {}), "the server goes on after malformed messages")
blob = bytes((i * 7919 + 13) % 256 for i in range(1 << 20)).decode("latin-1")
started = time.monotonic()
note = client.open("file:///scratch/blob.bas", blob)
check("too large" in note["params"]["diagnostics"][0]["message"], "a 1 MB document is one error")
answer = client.request("textDocument/semanticTokens/full", {"textDocument": {"uri": "file:///scratch/blob.bas"}})
check("result" in answer, "the 1 MB document's tokens")
print("a 1 MB binary document opened and tokenised in %.0f ms" % ((time.monotonic() - started) * 1000))
client.notify("exit")
client.process.stdin.close()
check(client.process.wait(timeout=10) == 1, "status 1 after exit without shutdown")
check(client.process.stderr.read() == b"", "nothing on standard error")

client = Client(basic)
client.initialize()
client.process.stdin.close()
check(client.process.wait(timeout=10) == 1, "status 1 at the end of the input without exit")
check(b"before the client's exit notification" in client.process.stderr.read(), "the end of the input without exit told")

print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
