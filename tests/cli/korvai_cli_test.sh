#!/usr/bin/env bash
# korvai as a user runs it: KORVAI=path/to/korvai DATA=folder with the two pictures.
set -uo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$DATA/korvai.000" "$DATA/korvai.001" "$work/"

# Pictures but no module: the greeting, the module error line, exit code 1.
out=$("$KORVAI" --headless --data "$work" --frames "$work/frames")
code=$?
[[ $code -eq 1 ]] || fail "exit code $code, expected 1"
expected=$'\n\n----------- kVx produktio, mene pois kun vielä ehdit.\n\n- ODOTA! sillä me laskettelemme papereilla ...\n\n\n- DOVOZI 0.96 ERROR: cannot load KORVAI.S3M ...'
[[ "$out" == "$expected" ]] || fail "unexpected console text: $out"
[[ -f "$work/frames/000000.png" ]] || fail "the last screen was not written as a frame"

# A folder that does not exist is refused before anything runs.
"$KORVAI" --headless --data "$work/none" >/dev/null 2>&1 && fail "--data accepted a missing folder"

# No display and no --headless: one line that says how to render instead.
msg=$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$KORVAI" --data "$work" 2>&1 >/dev/null)
code=$?
[[ $code -ne 0 ]] || fail "ran without a display"
[[ "$msg" == *"--headless"* ]] || fail "no hint to render headless: $msg"

"$KORVAI" --version | grep -q '^korvai ' || fail "--version"
