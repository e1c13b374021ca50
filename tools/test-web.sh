#!/usr/bin/env bash
# Builds the web site and tests its pages in headless chromium against the native build
# (installing chromium, npm and the tests' node packages when missing). The native programs
# and the real modules are taken from $KORVAI_BUILD_DIR (build/ by default), or from
# $KORVAI_NATIVE_DIR and $KORVAI_MODULE_CACHE when set.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${KORVAI_BUILD_DIR:-$root/build}

"$root/tools/build-web.sh"
"$root/tools/install-missing.sh" chromium ffmpeg
node_modules=$("$root/tools/web-npm.sh")

export KORVAI_NATIVE_DIR=${KORVAI_NATIVE_DIR:-$build_dir/src}
export KORVAI_MODULE_CACHE=${KORVAI_MODULE_CACHE:-$build_dir/module-cache/modules}
NODE_PATH=$node_modules exec node --test "$root/tests/web/web_test.js"
