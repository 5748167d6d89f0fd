#!/bin/sh
# The VS Code extension without VS Code: in a scratch copy of
# editors/vscode, `npm ci` installs the language client (from the npm
# registry, as package-lock.json pins it), `npm run build` bundles it with
# esbuild, and `npm test` checks the manifest and the bundle and talks to
# basic --lsp through the client's own JSON-RPC library. Skipped (status
# 77) without npm or when the registry cannot be reached.
#
#   sh vscode_extension.sh BASIC_BINARY SOURCE_DIR
set -u
basic=$1
case $basic in
  /*) ;;
  *) basic=$(pwd)/$basic ;;
esac
source=$(cd "$2" && pwd) || exit 2
if ! command -v npm >/dev/null 2>&1 || ! command -v node >/dev/null 2>&1; then
  echo "SKIP: no node and npm"
  exit 77
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vscode.XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/vscode"
(cd "$source/editors/vscode" && tar cf - --exclude=node_modules --exclude=dist .) | (cd "$scratch/vscode" && tar xf -)
cd "$scratch/vscode" || exit 2
export npm_config_cache="$scratch/npm-cache" npm_config_update_notifier=false
if ! npm ci --no-audit --no-fund --loglevel=error >"$scratch/npm.log" 2>&1; then
  cat "$scratch/npm.log"
  echo "SKIP: npm ci could not install the extension's packages"
  exit 77
fi
npm run --silent build || { echo "FAIL: the bundle does not build"; exit 1; }
[ -s dist/extension.js ] || { echo "FAIL: no dist/extension.js"; exit 1; }
# Packaged as doc/editors.md says, without a question: vsce asks one (and
# waits at a terminal) for each warning, so the packaging gives none.
npm run --silent package </dev/null >"$scratch/vsce.log" 2>&1 || {
  cat "$scratch/vsce.log"
  echo "FAIL: the extension does not package"
  exit 1
}
if grep -q 'WARNING' "$scratch/vsce.log"; then
  cat "$scratch/vsce.log"
  echo "FAIL: vsce warns, and at a terminal it would stop to ask"
  exit 1
fi
vsix=$(ls ./*.vsix 2>/dev/null | head -1)
[ -n "$vsix" ] || { echo "FAIL: no .vsix"; exit 1; }
for member in extension/package.json extension/dist/extension.js extension/LICENSE.txt; do
  unzip -l "$vsix" | grep -q " $member\$" || { unzip -l "$vsix"; echo "FAIL: $vsix lacks $member"; exit 1; }
done
echo "ok: packaged as $vsix"
npm test --silent -- "$basic"
