// The Controller BASIC extension: starts basic --lsp for .bas files (the
// checker's problems as you type, go to a SUB, its CALLs, the outline,
// hover, completion, rename, quick fixes, formatting). The grammar, the
// task and the problem matchers of `basic --check` come with package.json.
"use strict";

const vscode = require("vscode");
const { LanguageClient } = require("vscode-languageclient/node");
const { serverOptions } = require("./server");

let client;

function activate(context) {
  const config = vscode.workspace.getConfiguration("ctlbasic");
  if (!config.get("server.enable", true)) return undefined;
  const options = serverOptions(config.get("server.path", "basic"), config.get("server.indent", 2));
  client = new LanguageClient("ctlbasic", "Controller BASIC", options, {
    documentSelector: [
      { scheme: "file", language: "ctlbasic" },
      { scheme: "untitled", language: "ctlbasic" },
    ],
  });
  context.subscriptions.push(client);
  return client.start();
}

function deactivate() {
  return client === undefined ? undefined : client.stop();
}

module.exports = { activate, deactivate };
