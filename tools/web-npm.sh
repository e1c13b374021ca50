#!/usr/bin/env bash
# Installs the node packages that tests/web/package.json pins (the web tests' browser driver,
# the JavaScript lint) into build-web/npm/, installing npm first when missing, and prints the
# folder of node_modules. Quiet and quick when they are there already.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
npm_dir=${KORVAI_WEB_BUILD_DIR:-$root/build-web}/npm

if ! command -v npm >/dev/null; then "$root/tools/install-missing.sh" npm; fi
mkdir -p "$npm_dir"
if ! cmp -s "$root/tests/web/package.json" "$npm_dir/package.json" ||
   [[ ! -f $npm_dir/node_modules/.installed ]]; then
  cp "$root/tests/web/package.json" "$npm_dir/package.json"
  (cd "$npm_dir" && npm install --no-package-lock --no-audit --no-fund --loglevel=error \
     --cache "$npm_dir/cache" >/dev/null)
  touch "$npm_dir/node_modules/.installed"
fi
echo "$npm_dir/node_modules"
