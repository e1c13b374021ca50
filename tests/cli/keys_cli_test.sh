#!/usr/bin/env bash
# tmux drives a live korvai-play on real modules with SDL's dummy audio: each key does what
# it says and the status line shows it, laid out for the terminal's width; q puts the
# terminal back as it was. Then, in a shell with job control: Ctrl-Z and fg, a start in the
# background, Ctrl-C while a module loads, and the time at a file's end. PLAY names the
# program, FETCH the module fetch script, CACHE its cache folder.
set -uo pipefail
fail() { echo "FAIL: $*" >&2; tmux kill-session -t "$session" 2>/dev/null; exit 1; }
command -v tmux >/dev/null || { echo "tmux is not installed; skipped"; exit 0; }
"$FETCH" "$CACHE" || { echo "FAIL: no real modules could be fetched" >&2; exit 1; }
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
session="korvai-keys-$$"
trap 'tmux kill-session -t "$session" 2>/dev/null; rm -rf "$work"' EXIT
mod="$CACHE/modules/tecnoballz-data--area2-game.mod"
s3m="$CACHE/modules/pachi-data--credits.s3m"
printf 'RIFF\x24\0\0\0WAVEfmt ' >"$work/broken.s3m"
tmux new-session -d -s "$session" -x 200 -y 8 \
  "stty -g >$work/before; SDL_AUDIODRIVER=dummy '$PLAY' '$mod' '$work/broken.s3m' '$s3m'; echo \$? >$work/code; stty -g >$work/after; sleep 60"
screen() { tmux capture-pane -p -t "$session" | grep -v '^$' | tail -n 1; }
# Sends a key (or none) and waits until the last line shows the words.
expect() {
  local key=$1 words=$2
  [[ -n "$key" ]] && tmux send-keys -t "$session" "$key"
  for _ in $(seq 60); do
    [[ "$(screen)" == *"$words"* ]] && return 0
    sleep 0.1
  done
  fail "after '$key' the status line lacks '$words': $(screen)"
}
expect "" "1/3 area2-game | order 0/30"
expect Right "| order 1/30"
expect Left "| order 0/30"
expect 2 "| muted 2 | vol 100% |"
expect 2 "| vol 100% | Sound Blaster 16"
expect + "vol 110%"
expect - "vol 100%"
expect Space "| paused |"
paused=$(screen)
sleep 0.5
[[ "$(screen)" == "$paused" ]] || fail "the song moved while paused: $paused / $(screen)"
# Presses quicker than rows each count: fourteen, sent at once while paused, move fourteen
# orders once the song goes on.
# shellcheck disable=SC2046
tmux send-keys -t "$session" $(printf 'Right %.0s' {1..14})
expect Space "| order 14/30"
[[ "$(screen)" != *paused* ]] || fail "still paused: $(screen)"
# The keys' help stands over the status line, and gives way to it by itself.
expect h "keys:  Space pause  Left/Right order"
expect "" "| h keys"
# The status line fits each width, what matters most kept, with no wrapped copies left.
for columns in 80 40 160; do
  tmux resize-window -t "$session" -x "$columns"
  sleep 0.4
  lines=$(tmux capture-pane -p -t "$session" | grep -v '^$')
  [[ $(grep -c "order " <<<"$lines") -eq 1 ]] || fail "at $columns columns: $lines"
  line=$(tail -n 1 <<<"$lines")
  ((${#line} < columns)) || fail "at $columns columns the line is ${#line} wide: $line"
  [[ "$line" =~ order\ [0-9]+/30\ row\ [0-9]+.*\|\ [0-9]:[0-9]{2}/2:50 ]] ||
    fail "at $columns columns no position or time: $line"
  case $columns in
    40) [[ "$line" != *vol* ]] || fail "at 40 columns the volume crowds in: $line" ;;
    80) [[ "$line" == *"vol 100% | Sound Blaster 16"* ]] || fail "at 80 columns: $line" ;;
    160) [[ "$line" == "1/3 area2-game | "*"| h keys" ]] || fail "at 160 columns: $line" ;;
  esac
done
# Right on the last order is the next file; the broken one is passed over both ways.
order=$(screen | sed -n 's/.*| order \([0-9]*\)\/30 .*/\1/p')
[[ -n "$order" ]] || fail "no order in: $(screen)"
# shellcheck disable=SC2046
tmux send-keys -t "$session" $(for ((i = order; i < 30; ++i)); do printf 'Right '; done)
expect "" "3/3 Crystal Dragon"
tmux capture-pane -p -t "$session" | grep -q "broken.s3m" || fail "the broken file was not named"
expect p "1/3 area2-game"
tmux send-keys -t "$session" q
for _ in $(seq 40); do [[ -s "$work/after" ]] && break; sleep 0.1; done
[[ "$(cat "$work/code" 2>/dev/null)" == 1 ]] || fail "q after a broken file: exit code $(cat "$work/code" 2>/dev/null)"
cmp -s "$work/before" "$work/after" || fail "the terminal was not put back"
tmux kill-session -t "$session"

# Killed while it plays, by SIGTERM, a hang-up or a crash, it leaves the terminal as it was.
for signal in TERM HUP SEGV; do
  rm -f "$work/before" "$work/after"
  tmux new-session -d -s "$session" -x 120 -y 8 \
    "stty -g >$work/before; SDL_AUDIODRIVER=dummy '$PLAY' '$s3m'; stty -g >$work/after; sleep 60"
  expect "" "1/1 Crystal Dragon | order 0/21"
  player=$(pgrep -P "$(tmux display -p -t "$session" '#{pane_pid}')" -x "$(basename "$PLAY")")
  [[ -n "$player" ]] || fail "no player process to send SIG$signal"
  kill -s "$signal" "$player"
  for _ in $(seq 40); do [[ -s "$work/after" ]] && break; sleep 0.1; done
  cmp -s "$work/before" "$work/after" || fail "SIG$signal left the terminal changed"
  tmux kill-session -t "$session"
done

# A shell with job control, as a listener has.
tmux new-session -d -s "$session" -x 120 -y 12 \
  "env -i PATH=$PATH TERM=screen PS1='ready> ' bash --norc --noprofile"
run() { tmux send-keys -t "$session" "$1" Enter; }
# Waits until the words show anywhere on the screen.
shows() {
  for _ in $(seq 60); do
    tmux capture-pane -p -t "$session" | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "the screen lacks '$1': $(tmux capture-pane -p -t "$session")"
}
echo_on() {
  run "clear; stty -a | grep -q ' echo ' && echo terminal-\$((6 * 7))"
  shows "terminal-42"
}
run "export SDL_AUDIODRIVER=dummy; clear"
# Ctrl-Z puts the terminal back; after fg the keys act at once, with no Enter.
run "'$PLAY' '$s3m'"
expect "" "1/1 Crystal Dragon | order 0/21"
tmux send-keys -t "$session" C-z
expect "" "ready>"
tmux capture-pane -p -t "$session" | grep -q Stopped || fail "Ctrl-Z did not stop it"
echo_on
run "fg"
expect "" "1/1 Crystal Dragon | order 0/21"
expect Right "| order 1/21"
expect q "ready>"
echo_on
# Started in the background it plays on, without keys, and ends as it should.
run "clear; '$PLAY' --seconds 2 '$s3m' & sleep 1; jobs; wait \$!; echo background-\$?"
shows "background-0"
tmux capture-pane -p -t "$session" | grep -q Running || fail "in the background: $(tmux capture-pane -p -t "$session")"
echo_on
# Ctrl-C while the next file loads (a pipe nobody writes) ends the list; the terminal is sane.
mkfifo "$work/pipe.mod"
run "clear; '$PLAY' --seconds 0.3 '$HERE/tiny.s3m' '$work/pipe.mod'; echo interrupted-\$?"
sleep 1.5
tmux send-keys -t "$session" C-c
shows "interrupted-0"
echo_on
# At its end a file's time does not read past its total, though the last notes play on.
run "clear; '$PLAY' --seconds 2.9 '$HERE/tiny.s3m'; echo ended-\$?"
shows "ended-0"
last=$(tmux capture-pane -p -t "$session" | grep "order " | tail -n 1)
[[ "$last" == *"| 0:02/0:02 |"* ]] || fail "at the end: $last"
echo "keys: all passed"
