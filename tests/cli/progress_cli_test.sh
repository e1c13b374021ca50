#!/usr/bin/env bash
# Long renders show how far they are on a terminal (tmux here): the percentage, the speed
# against real time and the time left, redrawn in place on one line, which ends before
# anything else is said; written anywhere else, nothing of it. KORVAI and PLAY name the
# programs, DATA the show's data.
set -uo pipefail
session="korvai-progress-$$"
fail() { echo "FAIL: $*" >&2; tmux kill-session -t "$session" 2>/dev/null; exit 1; }
command -v tmux >/dev/null || { echo "tmux is not installed; skipped"; exit 0; }
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'tmux kill-session -t "$session" 2>/dev/null; rm -rf "$work"' EXIT
line='[0-9]+%, [0-9.]+x real time, [0-9]+:[0-9]{2} left'

# Runs the command in a fresh terminal; waits until the progress line shows figures, then
# until the command ends; leaves the screen in $work/screen.
watch() {
  local name=$1
  shift
  tmux kill-session -t "$session" 2>/dev/null
  rm -f "$work/code"
  tmux new-session -d -s "$session" -x 160 -y 20 "$*; echo \$? >$work/code; sleep 60"
  local seen=""
  for _ in $(seq 1800); do
    if [[ -z $seen ]] && tmux capture-pane -p -t "$session" | grep -Eq "$line"; then seen=yes; fi
    [[ -f $work/code ]] && break
    sleep 0.1
  done
  [[ -f $work/code && $(cat "$work/code") == 0 ]] || fail "$name: did not finish well"
  [[ -n $seen ]] || fail "$name: no progress figures: $(tmux capture-pane -p -t "$session")"
  tmux capture-pane -p -t "$session" >"$work/screen"
}

watch "korvai --record" "'$KORVAI' --headless --data '$DATA' --escape-at 25 --record '$work/show.mp4'"
# One progress line, redrawn in place, then the closing lines each on a line of its own.
grep -Eq "^korvai: $line *\$" "$work/screen" || fail "korvai: the line: $(cat "$work/screen")"
(( $(grep -c 'real time' "$work/screen") == 1 )) || fail "korvai: more than one line: $(cat "$work/screen")"
grep -q '^korvai: recorded ' "$work/screen" || fail "korvai: no closing line: $(cat "$work/screen")"

# korvai-play renders far faster than real time: an hour of the show's song on the
# UltraSound takes long enough to show figures.
watch "korvai-play --wav" "'$PLAY' --sound gus --loops 0 --seconds 4000 --wav /dev/null '$DATA/korvai.s3m'"
grep -Eq "^korvai-play: $line *\$" "$work/screen" || fail "korvai-play: the line: $(cat "$work/screen")"
grep -q '^korvai-play: wrote /dev/null' "$work/screen" || fail "korvai-play: $(cat "$work/screen")"
# In a list, each module's line says which it is.
cp "$HERE/tiny.s3m" "$work/a.s3m"
cp "$HERE/tiny.s3m" "$work/b.s3m"
tmux kill-session -t "$session"
rm -f "$work/code"
tmux new-session -d -s "$session" -x 160 -y 20 \
  "'$PLAY' --wav '$work/out' '$work/a.s3m' '$work/b.s3m'; echo \$? >$work/code; sleep 60"
for _ in $(seq 600); do [[ -f $work/code ]] && break; sleep 0.1; done
tmux capture-pane -p -t "$session" >"$work/screen"
for n in 1 2; do
  name=$([[ $n == 1 ]] && echo a || echo b)
  grep -Eq "^korvai-play: $name.s3m \($n of 2\): [0-9]+%" "$work/screen" ||
    fail "korvai-play: module $n's line: $(cat "$work/screen")"
done

# Not a terminal: the closing lines only.
"$KORVAI" --headless --data "$DATA" --escape-at 2 --force --record "$work/show.mp4" >/dev/null \
  2>"$work/err" || fail "korvai to a file"
"$PLAY" --sound gus --loops 0 --seconds 3000 --wav /dev/null "$DATA/korvai.s3m" 2>>"$work/err" ||
  fail "korvai-play to a file"
! grep -q $'\r\\|real time' "$work/err" || fail "progress where no terminal is: $(cat -A "$work/err")"
echo "progress lines: all passed"
