#!/usr/bin/env bash
# korvai and korvai-play as a user runs them: KORVAI and PLAY name the programs, DATA the
# folder the build wrote the show's data into (korvai.s3m and the two pictures).
set -uo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$DATA/korvai.000" "$DATA/korvai.001" "$work/"

# Pictures but no module: the greeting, the module error line, exit code 1.
out=$("$KORVAI" --headless --data "$work" --frames "$work/frames")
code=$?
[[ $code -eq 1 ]] || fail "exit code $code, expected 1"
# The player's exit handler rings 30 bells at this abnormal end.
expected=$'\n\n----------- kVx produktio, mene pois kun vielä ehdit.\n\n- ODOTA! sillä me laskettelemme papereilla ...\n\n\n- DOVOZI 0.96 ERROR: cannot load KORVAI.S3M ...\n'$(printf '\a%.0s' {1..30})
[[ "$out" == "$expected" ]] || fail "unexpected console text: $out"
[[ -f "$work/frames/000000.png" ]] || fail "the last screen was not written as a frame"

# Run from a folder whose only file is a broken KORVAI.S3M: the folder counts as the show's
# under any letter case, as DOS opens files, so the module error line ends the run.
mkdir "$work/upper"
head -c 100 "$DATA/korvai.s3m" >"$work/upper/KORVAI.S3M"
out=$(cd "$work/upper" && "$KORVAI" --headless)
code=$?
[[ $code -eq 1 ]] || fail "broken KORVAI.S3M: exit code $code, expected 1"
[[ "$out" == *"- DOVOZI 0.96 ERROR: cannot load KORVAI.S3M ..."* ]] ||
  fail "broken KORVAI.S3M: no module error line: $out"

# A folder that does not exist is refused before anything runs.
"$KORVAI" --headless --data "$work/none" >/dev/null 2>&1 && fail "--data accepted a missing folder"

# No display and no --headless: one line that says how to render instead.
msg=$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$KORVAI" --data "$work" 2>&1 >/dev/null)
code=$?
[[ $code -ne 0 ]] || fail "ran without a display"
[[ "$msg" == *"--headless"* ]] || fail "no hint to render headless: $msg"

"$KORVAI" --version | grep -q '^korvai ' || fail "--version"

# With the show's own korvai.s3m the whole show runs on the music: every scene phase from the
# greeting to the end text, which comes as order 22 begins, after about three minutes of
# machine time (a headless run takes far less).
cp "$DATA/korvai.s3m" "$work/"
out=$(timeout 600 "$KORVAI" --headless --data "$work" --trace 2>"$work/trace")
code=$?
[[ $code -eq 0 ]] || fail "full run: exit code $code"
[[ "$out" == *$'credits: code/musik/gfx .... pelkas\n         addit.code ........ nuvo\n         qev player ........ rodi / u-kot' ]] ||
  fail "no end text: $out"
phases=$(grep -c ' scene ' "$work/trace")
[[ $phases -eq 19 ]] || fail "$phases phases traced, expected 19"
# Each scene begins as the music reaches its order: the warp with the drop at order 4, the
# landscape at 11, the plasma at 21.
for cue in "2 phase 1:4" "4 phase 1:11" "7 phase 1:21"; do
  at=$(grep " scene ${cue%%:*}\$" "$work/trace" | cut -d' ' -f1)
  first=$(grep " position ${cue##*:} 0\$" "$work/trace" | head -n 1 | cut -d' ' -f1)
  [[ -n "$at" && -n "$first" ]] || fail "scene ${cue%%:*} or order ${cue##*:} not traced"
  awk -v a="$at" -v b="$first" 'BEGIN { exit !(a >= b && a < b + 1) }' ||
    fail "scene ${cue%%:*} began at $at s, order ${cue##*:} at $first s"
done
last=$(grep ' position ' "$work/trace" | tail -n 1)
[[ "$last" == *" position 21 63" ]] || fail "the show ended at '$last', not with order 21 done"
awk -v t="${last%% *}" 'BEGIN { exit !(t >= 150 && t <= 210) }' ||
  fail "the show's music took ${last%% *} s"

# Escape held from the start hurries every phase through one frame to the end text.
out=$("$KORVAI" --headless --data "$work" --escape-at 0 --trace 2>"$work/trace")
code=$?
[[ $code -eq 0 ]] || fail "hurried run: exit code $code"
phases=$(grep -c ' scene ' "$work/trace")
[[ $phases -eq 19 ]] || fail "$phases phases traced in a hurried run, expected 19"

# The same run twice gives the same frames: headless runs are deterministic.
"$KORVAI" --headless --data "$work" --escape-at 0.5 --frames "$work/a" >/dev/null
"$KORVAI" --headless --data "$work" --escape-at 0.5 --frames "$work/b" >/dev/null
diff -r "$work/a" "$work/b" >/dev/null || fail "two headless runs differ"

# korvai-play: describe, trace, and refuse what it cannot load.
"$PLAY" --info "$HERE/tiny.s3m" | grep -q '^Format: *S3M' || fail "--info"
last=$("$PLAY" --trace --sound none "$HERE/tiny.s3m" | tail -n 1)
[[ "$last" == "15.2400 1 63" ]] || fail "--trace ended at '$last'"
"$PLAY" --info "$work/none.s3m" 2>/dev/null && fail "--info accepted a missing file"
msg=$("$PLAY" --info "$work/korvai.000" 2>&1 >/dev/null)
[[ "$msg" == "korvai-play: "*"cannot load"* ]] || fail "unclear error for a picture: $msg"
