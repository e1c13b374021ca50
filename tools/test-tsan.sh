#!/usr/bin/env bash
# The live paths under the thread sanitizer: builds korvai and korvai-play with it (the tsan
# preset, into build-tsan/ or $KORVAI_TSAN_BUILD_DIR), then runs the show in a window on SDL's
# dummy drivers on both card families, and korvai-play live, each ending by Ctrl-C as a user
# ends them. Any report of the sanitizer fails the run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KORVAI_TSAN_BUILD_DIR:-$root/build-tsan}
data=${KORVAI_BUILD_DIR:-$root/build}/data

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKORVAI_SANITIZE=thread \
  -DKORVAI_TESTS=OFF -DKORVAI_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target korvai korvai-play >/dev/null

log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TSAN_OPTIONS="halt_on_error=1 exitcode=66"
status=0
run() {
  local name=$1 seconds=$2
  shift 2
  local code=0
  timeout -s INT -k 60 "$seconds" "$@" >"$log/$name.out" 2>"$log/$name.err" || code=$?
  # 124: ended by the Ctrl-C, as meant; the sanitizer ends a run with 66.
  if [[ $code -ne 0 && $code -ne 124 ]] || grep -q ThreadSanitizer "$log/$name.err"; then
    echo "FAIL: $name under the thread sanitizer (exit $code)" >&2
    cat "$log/$name.err" >&2
    status=1
  fi
}
for card in gus sb16; do
  run "korvai-$card" 20 "$build/src/korvai" --data "$data" --sound "$card"
done
run korvai-play-gus 8 "$build/src/korvai-play" --sound gus --loop "$root/tests/cli/tiny.s3m"
[[ $status -eq 0 ]] && echo "tsan: 3 passed, 0 failed"
exit "$status"
