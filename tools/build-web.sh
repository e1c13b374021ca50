#!/usr/bin/env bash
# Builds the web site into build-web/site/ (installing what is missing on a Debian machine):
# index.html (the show), play.html (the player), the JavaScript, the WebAssembly twice (with
# WebAssembly SIMD in simd/, without it for browsers that lack it), the show's data and the
# icon from the native build (built first when missing), the app manifest and the service
# worker, whose cache is named by a hash of everything it serves.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
web_dir=${KORVAI_WEB_BUILD_DIR:-$root/build-web}
native_dir=${KORVAI_BUILD_DIR:-$root/build}

"$root/tools/install-missing.sh" emscripten node-acorn
# Emscripten's tools run on Debian's python3 and find acorn among Debian's node packages.
if [[ -x /usr/bin/python3 ]]; then export EMSDK_PYTHON=/usr/bin/python3; fi
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

icon=$native_dir/dist/icons/256x256/korvai.png
if [[ ! -f $native_dir/data/korvai.s3m ]]; then
  "$root/tools/setup.sh"
fi
if [[ ! -f $icon ]]; then cmake --build "$native_dir" --target korvai_dist >/dev/null; fi

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# The plain build, and the one whose loops the compiler may turn into SIMD (and whose wide
# loops are written with it): both keep every sample and pixel (no fast-math; WebAssembly has
# no fused multiply-add to contract into). The SIMD one copies and fills memory with
# WebAssembly's own instructions (bulk memory, which every browser with SIMD has) rather
# than with loops and calls into JavaScript.
emcmake cmake -S "$root" -B "$web_dir/wasm" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG" "${launcher[@]}" >/dev/null
emcmake cmake -S "$root" -B "$web_dir/wasm-simd" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O3 -msimd128 -mbulk-memory -DNDEBUG" "${launcher[@]}" >/dev/null
cmake --build "$web_dir/wasm" -j"$(nproc)" --target korvai_web
cmake --build "$web_dir/wasm-simd" -j"$(nproc)" --target korvai_web

site=$web_dir/site
rm -rf "$site"
mkdir -p "$site/data" "$site/simd"
cp "$root"/src/web/site/* "$site/"
cp "$web_dir/wasm/src/web/korvai.js" "$web_dir/wasm/src/web/korvai.wasm" "$site/"
cp "$web_dir/wasm-simd/src/web/korvai.js" "$web_dir/wasm-simd/src/web/korvai.wasm" "$site/simd/"
cp "$native_dir"/data/korvai.s3m "$native_dir"/data/korvai.000 "$native_dir"/data/korvai.001 \
  "$site/data/"
cp "$icon" "$site/icon-256.png"
# The service worker's version: its cache is named by the hash of every file it keeps, so a
# new build is a new worker, which the browser installs on the next visit.
mapfile -t files < <(cd "$site" && find . -type f ! -name sw.js | sed 's|^\./||' | LC_ALL=C sort)
version=$(cd "$site" && sha256sum "${files[@]}" | sha256sum | cut -c1-16)
list=$(printf "  '%s',\n" "${files[@]}")
VERSION=$version LIST=$list awk \
  '{ gsub(/@VERSION@/, ENVIRON["VERSION"]); if ($0 ~ /@FILES@/) print ENVIRON["LIST"]; else print }' \
  "$root/src/web/site/sw.js" >"$site/sw.js"
echo "korvai: the site is in $site (tools/serve-web.sh serves it)" >&2
