#!/usr/bin/env bash
# korvai-play as a user runs it: rendering to WAV, playing live, and the errors on the way.
# PLAY names the program.
set -uo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
song="$HERE/tiny.s3m"

# The first pass to a WAV file: a RIFF header and a closing line naming the file.
msg=$("$PLAY" --wav "$work/out.wav" "$song" 2>&1) || fail "--wav: $msg"
[[ "$(head -c 4 "$work/out.wav")" == RIFF ]] || fail "no WAV written"
[[ "$msg" == *"wrote $work/out.wav"* ]] || fail "no closing line: $msg"
for card in sb sbpro; do
  "$PLAY" --sound "$card" --wav "$work/$card.wav" "$song" 2>/dev/null || fail "--sound $card --wav"
done

# Nothing to render with, nowhere to write, nothing to read: an error and no file.
msg=$("$PLAY" --sound none --wav "$work/none.wav" "$song" 2>&1)
[[ $? -eq 1 && ! -e "$work/none.wav" && "$msg" == *"no sound card"* ]] || fail "--sound none: $msg"
msg=$("$PLAY" --wav "$work/missing/out.wav" "$song" 2>&1)
[[ $? -eq 1 && "$msg" == *"does not exist"* ]] || fail "unwritable WAV: $msg"
msg=$("$PLAY" --wav "$work/x.wav" "$work/missing.s3m" 2>&1)
[[ $? -eq 1 && ! -e "$work/x.wav" && "$msg" == *"cannot load"* ]] || fail "missing module: $msg"
"$PLAY" --sound adlib "$song" >/dev/null 2>&1 && fail "accepted an unknown card"
"$PLAY" --trace --wav "$work/y.wav" "$song" >/dev/null 2>&1 && fail "accepted --trace with --wav"

# A module is read once, in one open, so a named pipe and standard input play as a file does,
# and every way of naming it renders the same bytes.
"$PLAY" --wav "$work/file.wav" "$song" 2>/dev/null || fail "--wav from the file"
mkfifo "$work/fifo.s3m"
cat "$song" > "$work/fifo.s3m" &
timeout 20 "$PLAY" --wav "$work/fifo.wav" "$work/fifo.s3m" 2>/dev/null || fail "--wav from a FIFO"
cmp -s "$work/file.wav" "$work/fifo.wav" || fail "a FIFO renders other bytes than the file"
for input in - /dev/stdin; do
  "$PLAY" --wav "$work/stdin.wav" --force "$input" < "$song" 2>/dev/null || fail "--wav from $input"
  cmp -s "$work/file.wav" "$work/stdin.wav" || fail "$input renders other bytes than the file"
done
msg=$("$PLAY" --info - < "$song") || fail "--info -"
[[ "$msg" == *"standard input"* && "$msg" == *"Channels:"* ]] || fail "--info -: $msg"
if command -v strace >/dev/null; then
  for mode in --info --trace "--wav $work/opens.wav --force" "--stems $work/stems --force"; do
    # shellcheck disable=SC2086  # the mode's words are separate arguments
    opens=$(strace -f -e trace=openat "$PLAY" $mode "$song" 2>&1 >/dev/null | grep -c 'tiny\.s3m"')
    [[ $opens -eq 1 ]] || fail "$mode opened the module $opens times"
  done
fi
# Refused by its size before it is read: a sparse file larger than any module.
truncate -s 40M "$work/huge.mod"
msg=$("$PLAY" --info "$work/huge.mod" 2>&1)
[[ $? -eq 1 && "$msg" == *"more than the 32 MiB"* ]] || fail "huge module: $msg"

# Live, clocked by SDL's dummy audio device, and on the wall clock when there is none.
SDL_AUDIODRIVER=dummy timeout 20 "$PLAY" --seconds 0.5 "$song" >/dev/null 2>&1 ||
  fail "live play on the dummy device"
msg=$(SDL_AUDIODRIVER=no-such-driver timeout 20 "$PLAY" --seconds 0.5 "$song" 2>&1)
[[ $? -eq 0 && "$msg" == *"playing silent on the wall clock"* ]] || fail "live play without audio: $msg"

# SIGTERM, as Ctrl-C, ends a looping play cleanly. (A script's background job starts with
# Ctrl-C ignored, and the player leaves it so.)
SDL_AUDIODRIVER=dummy "$PLAY" --loop "$song" >/dev/null 2>&1 &
pid=$!
sleep 1
kill -TERM $pid
wait $pid || fail "Ctrl-C did not end the play cleanly"
echo "korvai-play CLI: all passed"
