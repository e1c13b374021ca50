#!/usr/bin/env bash
# tmux drives a live korvai-play on two real modules with SDL's dummy audio: each key does
# what it says and the status line shows it; q puts the terminal back as it was. PLAY names
# the program, FETCH the module fetch script, CACHE its cache folder.
set -uo pipefail
fail() { echo "FAIL: $*" >&2; tmux kill-session -t "$session" 2>/dev/null; exit 1; }
command -v tmux >/dev/null || { echo "tmux is not installed; skipped"; exit 0; }
"$FETCH" "$CACHE" || { echo "FAIL: no real modules could be fetched" >&2; exit 1; }
work=$(mktemp -d)
session="korvai-keys-$$"
trap 'tmux kill-session -t "$session" 2>/dev/null; rm -rf "$work"' EXIT
mod="$CACHE/modules/tecnoballz-data--area2-game.mod"
s3m="$CACHE/modules/pachi-data--credits.s3m"
tmux new-session -d -s "$session" -x 200 -y 8 \
  "stty -g >$work/before; SDL_AUDIODRIVER=dummy '$PLAY' '$mod' '$s3m'; echo \$? >$work/code; stty -g >$work/after; sleep 60"
screen() { tmux capture-pane -p -t "$session" | grep -v '^$' | tail -n 1; }
# Sends a key and waits until the status line shows the words.
expect() {
  local key=$1 words=$2
  [[ -n "$key" ]] && tmux send-keys -t "$session" "$key"
  for _ in $(seq 40); do
    [[ "$(screen)" == *"$words"* ]] && return 0
    sleep 0.1
  done
  fail "after '$key' the status line lacks '$words': $(screen)"
}
expect "" "1/2 area2-game | order 0/30"
expect Right "| order 1/30"
expect Left "| order 0/30"
expect 2 "| muted 2 |"
expect 2 "Sound Blaster 16 | vol"
expect + "vol 110%"
expect - "vol 100%"
expect Space "| paused |"
paused=$(screen)
sleep 0.5
[[ "$(screen)" == "$paused" ]] || fail "the song moved while paused: $paused / $(screen)"
expect Space "| h keys"
expect h "keys: Space pause"
expect h "| h keys"
expect n "2/2 Crystal Dragon"
expect p "1/2 area2-game"
tmux send-keys -t "$session" q
for _ in $(seq 40); do [[ -s "$work/after" ]] && break; sleep 0.1; done
[[ "$(cat "$work/code" 2>/dev/null)" == 0 ]] || fail "q: exit code $(cat "$work/code" 2>/dev/null)"
cmp -s "$work/before" "$work/after" || fail "the terminal was not put back"
echo "keys: all passed"
