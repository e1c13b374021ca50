#!/usr/bin/env bash
# Builds korvai with its tests (installing what is missing) and runs them.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh"
ctest --test-dir "${KORVAI_BUILD_DIR:-$root/build}" --output-on-failure -j"$(nproc)"
# The live show and player under the thread sanitizer.
"$root/tools/test-tsan.sh"
# The web pages in headless chromium against the native build.
"$root/tools/test-web.sh"
