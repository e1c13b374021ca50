#!/usr/bin/env bash
# Rewrites tests/guard/render_hashes.txt from what the current build renders: every real
# module's WAV on each card and the show's frames and WAV. Run it only after a change that
# alters a render on purpose, and say in the commit which renders changed and why.
#
#   tools/update-render-hashes.sh [BUILD_DIR]     (default: build/)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" -j2 --target render_guard_tests
file=$root/tests/guard/render_hashes.txt
"$build/tests/render_guard_tests" --write-hashes "$file.new" >/dev/null
if [[ -f $file ]] && cmp -s "$file" "$file.new"; then
  rm "$file.new"
  echo "render hashes unchanged"
  exit 0
fi
echo "render hashes changed:"
diff "$file" "$file.new" | grep '^[<>]' || true
mv "$file.new" "$file"
