#!/usr/bin/env bash
# Builds korvai (installing what is missing) and runs the show. Arguments go to korvai,
# e.g. tools/run-show.sh --fullscreen, or --headless --frames out/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh"
exec "${KORVAI_BUILD_DIR:-$root/build}/src/korvai" "$@"
