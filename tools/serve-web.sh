#!/usr/bin/env bash
# Builds the web site when it is missing and serves it on localhost, printing the URL.
# The port is the first argument, 8080 by default; Ctrl-C stops the server.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
site=${KORVAI_WEB_BUILD_DIR:-$root/build-web}/site
if [[ ! -f $site/index.html ]]; then "$root/tools/build-web.sh"; fi
exec node "$root/tools/web-server.js" "$site" "${1:-8080}"
