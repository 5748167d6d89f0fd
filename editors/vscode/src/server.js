// How the extension starts the language server: `basic --lsp` on standard
// input and output, with the indentation the settings ask for.
"use strict";

function serverOptions(path, indent) {
  const args = ["--lsp"];
  if (Number.isInteger(indent) && indent >= 0 && indent <= 16 && indent !== 2) args.push(`--indent=${indent}`);
  return { command: typeof path === "string" && path.trim() !== "" ? path : "basic", args };
}

module.exports = { serverOptions };
