#!/usr/bin/env bash
# tmux watches korvai-play's views on real modules with SDL's dummy audio: the pattern's
# current row is the row the status line gives at the same moment, a muted channel dims, the
# meters give a bar per channel, nothing wraps at 80x24 or larger or after a resize, NO_COLOR
# and a dumb terminal are respected, and q gives the screen back as it was. PLAY names the
# program, FETCH the module fetch script, CACHE its cache folder.
set -uo pipefail
fail() { echo "FAIL: $*" >&2; tmux kill-session -t "$session" 2>/dev/null; exit 1; }
command -v tmux >/dev/null || { echo "tmux is not installed; skipped"; exit 0; }
"$FETCH" "$CACHE" || { echo "FAIL: no real modules could be fetched" >&2; exit 1; }
session="korvai-views-$$"
trap 'tmux kill-session -t "$session" 2>/dev/null' EXIT
mod="$CACHE/modules/tecnoballz-data--area2-game.mod"  # 4 channels
s3m="$CACHE/modules/pachi-data--credits.s3m"          # 12 channels
# Starts a shell at a size, then the player in it with the arguments given.
start() {
  local columns=$1 rows=$2
  shift 2
  tmux kill-session -t "$session" 2>/dev/null
  tmux new-session -d -s "$session" -x "$columns" -y "$rows" \
    "env -i PATH=$PATH TERM=${VIEWS_TERM:-screen} ${VIEWS_ENV:-} PS1='ready> ' bash --norc --noprofile"
  tmux send-keys -t "$session" "clear; echo before-the-player; SDL_AUDIODRIVER=dummy $*; echo after-\$?" Enter
}
pane() { tmux capture-pane -p -t "$session"; }
# Waits until the screen shows the words.
shows() {
  for _ in $(seq 60); do
    pane | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "the screen lacks '$1': $(pane)"
}
# Every line narrower than the terminal, so none has wrapped.
fits() {
  local columns=$1 line
  while IFS= read -r line; do
    ((${#line} < columns)) || fail "at $columns columns a line is ${#line} wide: $line"
  done < <(pane)
}
# The pattern's current row (the line under the header at the middle of the rows above the
# status line) and the status line's row, from one capture.
rows_agree() {
  local rows=$1 screen current status
  screen=$(pane)
  current=$(sed -n "$((2 + (rows - 3) / 2))p" <<<"$screen" | cut -c1-2)
  status=$(tail -n 1 <<<"$screen" | sed -n 's/.* row \([0-9]*\) .*/\1/p')
  [[ -n "$status" && "$((10#$current))" == "$status" ]] ||
    fail "the current row '$current' is not the status line's row '$status': $screen"
}

# The pattern at 80x24, a 4-channel MOD: every channel, the current row as the status line's
# row while it plays and when paused.
start 80 24 "'$PLAY' --view pattern '$mod'"
shows "|4 "
for _ in 1 2 3 4 5; do
  rows_agree 24
  sleep 0.3
done
tmux send-keys -t "$session" Space
shows "| paused |"
rows_agree 24
tmux send-keys -t "$session" Space
fits 80
[[ "$(pane | head -n 1)" == "  |1 "*"|2 "*"|3 "*"|4 "* ]] || fail "the header: $(pane | head -n 1)"
# Muting channel 1 dims its cells and only its own.
[[ "$(tmux capture-pane -p -e -t "$session")" != *$'\e[2m'* ]] || fail "dim before any mute"
tmux send-keys -t "$session" 1
shows "1 muted"
dim=$(tmux capture-pane -p -e -t "$session" | sed -n 5p)
[[ "$dim" == *$'|\e[2m'[.A-G]* ]] || fail "channel 1 is not dim: $(cat -v <<<"$dim")"
[[ "$(grep -o $'\e\[2m' <<<"$dim" | wc -l)" == 1 ]] || fail "more than one dim run: $(cat -v <<<"$dim")"
# The meters: a line and a bar per channel, then the status line alone, then the pattern again.
tmux send-keys -t "$session" v v
shows " 4 01"
meters=$(pane | grep -c '^ [1-4] ')
[[ "$meters" == 4 ]] || fail "$meters meters for 4 channels: $(pane)"
for _ in $(seq 30); do pane | grep -q '█' && break; sleep 0.1; done
pane | grep -q '^ [1-4] .*█' || fail "no meter moves: $(pane)"
tmux send-keys -t "$session" v v
for _ in $(seq 30); do [[ "$(pane | grep -c .)" -le 3 ]] && break; sleep 0.1; done
[[ "$(pane | grep -c .)" -le 3 ]] || fail "the status view keeps more than the status line: $(pane)"
pane | grep -q before-the-player || fail "the screen before the views is lost: $(pane)"
tmux send-keys -t "$session" v v
shows "|4 "
# q gives the screen back, the last status line under what was there.
tmux send-keys -t "$session" q
shows "after-0"
pane | grep -q before-the-player || fail "after q: $(pane)"
pane | grep -q "|1 " && fail "the pattern stays after q: $(pane)"

# A 12-channel S3M at 80x24: five channels of the pattern fit; a meter for each channel.
start 80 24 "'$PLAY' --view meters '$s3m'"
shows "12 "
[[ "$(pane | grep -c '^[ 1][0-9] ')" == 12 ]] || fail "meters of a 12-channel song: $(pane)"
fits 80
tmux send-keys -t "$session" v
shows "|5 "
fits 80
pane | grep -q "|6 " && fail "a sixth channel at 80 columns: $(pane | head -n 1)"
rows_agree 24
# Larger, and a resize each way: all drawn afresh, nothing wrapped or left behind.
tmux resize-window -t "$session" -x 160 -y 40
shows "|11"
sleep 0.3
fits 160
rows_agree 40
tmux resize-window -t "$session" -x 80 -y 24
sleep 0.5
fits 80
pane | grep -q "|6 " && fail "the wider pattern is left behind: $(pane | head -n 1)"
rows_agree 24
tmux send-keys -t "$session" q
shows "after-0"

# NO_COLOR: attributes only, the current row in reverse video.
VIEWS_ENV="NO_COLOR=1" start 80 24 "'$PLAY' --view pattern '$mod'"
shows "|4 "
for _ in $(seq 30); do
  colour=$(tmux capture-pane -p -e -t "$session")
  [[ "$colour" == *$'\e[7m'* ]] && break
  sleep 0.1
done
[[ "$colour" == *$'\e[7m'* ]] || fail "NO_COLOR: no current row: $(cat -v <<<"$colour")"
grep -q $'\e\[3[0-7]m\|\e\[4[0-7]m' <<<"$colour" && fail "NO_COLOR: colour: $(cat -v <<<"$colour")"
tmux send-keys -t "$session" q
shows "after-0"
# A dumb terminal keeps the status line alone.
VIEWS_TERM=dumb start 80 24 "'$PLAY' --view pattern '$mod'"
shows "| order 0/30"
pane | grep -q "|1 " && fail "TERM=dumb drew the pattern: $(pane)"
tmux send-keys -t "$session" q
shows "after-0"
echo "views: all passed"
