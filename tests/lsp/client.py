"""A scripted client of basic --lsp: frames messages, reads the answers.

Used by the language server's tests (tests/lsp/scripted.py) and its
benchmark (perf/bench_lsp.py).
"""
import json
import os
import select
import subprocess
import time


class Client:
    def __init__(self, basic, *args):
        self.process = subprocess.Popen([basic, "--lsp", *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        self.buffer = b""
        self.next_id = 1
        self.notes = []  # notifications received, in order

    def send_raw(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def send(self, message):
        body = json.dumps(message).encode()
        self.send_raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)

    def read(self, timeout=10):
        """The next message from the server, or None after timeout seconds."""
        deadline = time.monotonic() + timeout
        while True:
            head = self.buffer.find(b"\r\n\r\n")
            if head >= 0:
                length = None
                for field in self.buffer[:head].split(b"\r\n"):
                    name, _, value = field.partition(b":")
                    if name.strip().lower() == b"content-length":
                        length = int(value)
                if length is None:
                    raise AssertionError("a message without Content-Length: %r" % self.buffer[:head])
                if len(self.buffer) >= head + 4 + length:
                    body = self.buffer[head + 4:head + 4 + length]
                    self.buffer = self.buffer[head + 4 + length:]
                    return json.loads(body)
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if not ready:
                return None
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                return None
            self.buffer += chunk

    def request(self, method, params=None, timeout=10):
        """Sends a request and returns its response; notifications that come
        before it are kept in self.notes."""
        number = self.next_id
        self.next_id += 1
        message = {"jsonrpc": "2.0", "id": number, "method": method}
        if params is not None:
            message["params"] = params
        self.send(message)
        while True:
            answer = self.read(timeout)
            if answer is None:
                raise AssertionError("no answer to %s" % method)
            if answer.get("id") == number and "method" not in answer:
                return answer
            self.notes.append(answer)

    def notify(self, method, params=None):
        message = {"jsonrpc": "2.0", "method": method}
        if params is not None:
            message["params"] = params
        self.send(message)

    def wait_note(self, method, timeout=10, uri=None):
        """The next notification of that method (kept ones first)."""
        for i, note in enumerate(self.notes):
            if note.get("method") == method and (uri is None or note["params"].get("uri") == uri):
                return self.notes.pop(i)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            answer = self.read(deadline - time.monotonic())
            if answer is None:
                break
            if answer.get("method") == method and (uri is None or answer["params"].get("uri") == uri):
                return answer
            self.notes.append(answer)
        raise AssertionError("no %s within %ss" % (method, timeout))

    def initialize(self, encodings=None):
        capabilities = {}
        if encodings is not None:
            capabilities["general"] = {"positionEncodings": encodings}
        answer = self.request("initialize", {"processId": None, "rootUri": None, "capabilities": capabilities})
        self.notify("initialized", {})
        return answer

    def open(self, uri, text, version=1):
        self.notify("textDocument/didOpen",
                    {"textDocument": {"uri": uri, "languageId": "ctlbasic", "version": version, "text": text}})
        return self.wait_note("textDocument/publishDiagnostics", uri=uri)

    def finish(self):
        """shutdown and exit; the exit status."""
        self.request("shutdown")
        self.notify("exit")
        self.process.stdin.close()
        return self.process.wait(timeout=10)
