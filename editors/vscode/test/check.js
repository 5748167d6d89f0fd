// What can be tested of the extension without VS Code (npm test BASIC):
// the manifest, the bundle (built by npm run build) and its exports, the
// server's command line, and a session with basic --lsp through the
// JSON-RPC library that the language client itself uses.
"use strict";

const assert = require("assert");
const cp = require("child_process");
const fs = require("fs");
const Module = require("module");
const path = require("path");

const root = path.join(__dirname, "..");
const basic = process.argv[2];
assert.ok(basic, "usage: node test/check.js BASIC_BINARY");

// The manifest.
const manifest = JSON.parse(fs.readFileSync(path.join(root, "package.json"), "utf8"));
assert.strictEqual(manifest.main, "./dist/extension.js");
assert.deepStrictEqual(manifest.activationEvents, ["onLanguage:ctlbasic"]);
assert.ok(manifest.dependencies["vscode-languageclient"], "the language client is a dependency");
assert.ok(manifest.engines.vscode, "an engines.vscode range");
const properties = manifest.contributes.configuration.properties;
for (const name of ["ctlbasic.server.enable", "ctlbasic.server.path", "ctlbasic.server.indent"]) {
  assert.ok(properties[name], `setting ${name}`);
}
assert.ok(manifest.contributes.languages[0].extensions.includes(".bas"));

// The bundle: vscode stays outside it, the client is inside, and loading
// it with a stand-in for vscode gives activate and deactivate.
const bundle = path.join(root, manifest.main);
const text = fs.readFileSync(bundle, "utf8");
assert.ok(text.includes('require("vscode")'), "vscode is not bundled");
assert.ok(!text.includes('require("vscode-languageclient'), "the language client is bundled");
const stand_in = new Proxy(function () {}, { get: (target, key) => (key === "__esModule" ? false : stand_in), apply: () => stand_in, construct: () => stand_in });
const load = Module._load;
Module._load = function (request, ...rest) {
  return request === "vscode" ? stand_in : load.call(this, request, ...rest);
};
const extension = require(bundle);
Module._load = load;
assert.strictEqual(typeof extension.activate, "function");
assert.strictEqual(typeof extension.deactivate, "function");
assert.strictEqual(extension.deactivate(), undefined, "nothing to stop before activation");

// The server's command line from the settings.
const { serverOptions } = require("../src/server");
const cases = [
  [["basic", 2], { command: "basic", args: ["--lsp"] }],
  [["/opt/bin/basic", 4], { command: "/opt/bin/basic", args: ["--lsp", "--indent=4"] }],
  [["", 0], { command: "basic", args: ["--lsp", "--indent=0"] }],
  [[undefined, 99], { command: "basic", args: ["--lsp"] }],
];
for (const [given, expected] of cases) assert.deepStrictEqual(serverOptions(...given), expected, JSON.stringify(given));

// A session with the server, as the client starts it.
const rpc = require("vscode-jsonrpc/node");
const options = serverOptions(basic, 4);
const child = cp.spawn(options.command, options.args, { stdio: ["pipe", "pipe", "inherit"] });
const connection = rpc.createMessageConnection(new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
const diagnostics = new Promise((resolve) => connection.onNotification("textDocument/publishDiagnostics", resolve));
connection.listen();
const uri = "file:///scratch/tank.bas";
(async () => {
  const init = await connection.sendRequest("initialize", { processId: process.pid, rootUri: null, capabilities: {} });
  assert.strictEqual(init.capabilities.textDocumentSync.change, 2, "incremental sync");
  assert.ok(init.capabilities.documentFormattingProvider);
  await connection.sendNotification("initialized", {});
  await connection.sendNotification("textDocument/didOpen", {
    textDocument: { uri, languageId: "ctlbasic", version: 1, text: "DO\nIF input1 = 1\nLET a=1\nENDIF\nLOOP\nEND\n" },
  });
  const published = await diagnostics;
  assert.deepStrictEqual(published.diagnostics.map((d) => [d.range.start.line, d.range.start.character, d.code]), [[2, 4, "unknown-name"]]);
  const actions = await connection.sendRequest("textDocument/codeAction", {
    textDocument: { uri }, range: published.diagnostics[0].range, context: { diagnostics: published.diagnostics },
  });
  const fix = actions.find((a) => a.title.startsWith("Put blanks"));
  assert.strictEqual(fix.edit.changes[uri][0].newText, "LET a = 1");
  await connection.sendNotification("textDocument/didChange", {
    textDocument: { uri, version: 2 }, contentChanges: [{ range: { start: { line: 2, character: 0 }, end: { line: 2, character: 7 } }, text: "LET a = 1" }],
  });
  const edits = await connection.sendRequest("textDocument/formatting", { textDocument: { uri }, options: { tabSize: 4, insertSpaces: true } });
  assert.strictEqual(edits[0].newText, "do\n    if input1 = 1\n        let a = 1\n    endif\nloop\nend\n");
  await connection.sendRequest("shutdown");
  await connection.sendNotification("exit");
  const status = await new Promise((resolve) => child.on("exit", resolve));
  assert.strictEqual(status, 0, "exit status 0 after shutdown and exit");
  connection.dispose();
  console.log("ok vscode extension: manifest, bundle, server options, a session with basic --lsp");
})().catch((error) => {
  console.error(error);
  child.kill();
  process.exit(1);
});
