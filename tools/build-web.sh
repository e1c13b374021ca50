#!/usr/bin/env bash
# Builds the web site into build-web/site/ (installing what is missing on a Debian machine):
# index.html (the show), play.html (the player), the JavaScript and WebAssembly, and the
# show's data from the native build (built first when missing).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
web_dir=${KORVAI_WEB_BUILD_DIR:-$root/build-web}
native_dir=${KORVAI_BUILD_DIR:-$root/build}

"$root/tools/install-missing.sh" emscripten node-acorn
# Emscripten's tools run on Debian's python3 and find acorn among Debian's node packages.
if [[ -x /usr/bin/python3 ]]; then export EMSDK_PYTHON=/usr/bin/python3; fi
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

if [[ ! -f $native_dir/data/korvai.s3m ]]; then
  "$root/tools/setup.sh"
fi

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
emcmake cmake -S "$root" -B "$web_dir/wasm" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" "${launcher[@]}" >/dev/null
cmake --build "$web_dir/wasm" -j"$(nproc)" --target korvai_web

site=$web_dir/site
rm -rf "$site"
mkdir -p "$site/data"
cp "$root"/src/web/site/* "$site/"
cp "$web_dir/wasm/src/web/korvai.js" "$web_dir/wasm/src/web/korvai.wasm" "$site/"
cp "$native_dir"/data/korvai.s3m "$native_dir"/data/korvai.000 "$native_dir"/data/korvai.001 \
  "$site/data/"
echo "korvai: the site is in $site (tools/serve-web.sh serves it)" >&2
