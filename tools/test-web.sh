#!/usr/bin/env bash
# Builds the web site and tests its pages in headless chromium against the native build
# (installing chromium, npm and the tests' node packages when missing).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
web_dir=${KORVAI_WEB_BUILD_DIR:-$root/build-web}

"$root/tools/build-web.sh"

need=(chromium ffmpeg)
if ! command -v npm >/dev/null; then need+=(npm); fi
"$root/tools/install-missing.sh" "${need[@]}"

# The tests' node packages, at the versions tests/web/package.json pins, kept in build-web/.
npm_dir=$web_dir/npm
mkdir -p "$npm_dir"
if ! cmp -s "$root/tests/web/package.json" "$npm_dir/package.json" ||
   [[ ! -d $npm_dir/node_modules/puppeteer-core ]]; then
  cp "$root/tests/web/package.json" "$npm_dir/package.json"
  (cd "$npm_dir" && npm install --no-package-lock --no-audit --no-fund --loglevel=error \
     --cache "$npm_dir/cache" >/dev/null)
fi

NODE_PATH=$npm_dir/node_modules exec node --test "$root/tests/web/web_test.js"
