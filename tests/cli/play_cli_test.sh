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

# --stereo: the song with its channels panned hard left, right, left, right (a pan table
# added, everything after it three paragraphs on) plays on both sides alike on each Sound
# Blaster by default, and apart on the Pro and the 16 with --stereo. The cards without a
# stereo of their own to switch on say so once, however many files, and play as ever.
python3 - "$song" "$work/hard.s3m" <<'EOF'
import struct, sys
d = bytearray(open(sys.argv[1], 'rb').read())
orders, instruments, patterns = struct.unpack_from('<HHH', d, 32)
at = 96 + orders
paras = list(struct.unpack_from('<%dH' % (instruments + patterns), d, at))
for i in range(instruments):
    header = paras[i] * 16
    struct.pack_into('<H', d, header + 14, struct.unpack_from('<H', d, header + 14)[0] + 3)
struct.pack_into('<%dH' % len(paras), d, at, *[p + 3 for p in paras])
d[53] = 252
table = at + 2 * len(paras)
pans = bytes([0x20, 0x2F] * 16)
first = min(paras) * 16
out = d[:table] + pans + bytes(first + 48 - table - 32) + d[first:]
open(sys.argv[2], 'wb').write(out)
EOF
# "same" when every frame has equal sides, else both sides' RMS.
sides() {
  python3 - "$1" <<'EOF'
import math, struct, sys
d = open(sys.argv[1], 'rb').read()
at = d.index(b'data') + 8
s = struct.unpack_from('<%dh' % ((len(d) - at) // 2), d, at)
left, right = s[0::2], s[1::2]
rms = lambda x: math.sqrt(sum(v * v for v in x) / max(len(x), 1))
print('same' if left == right else 'L %.0f R %.0f' % (rms(left), rms(right)))
EOF
}
for card in sbpro sb16; do
  "$PLAY" --sound $card --wav "$work/mono-$card.wav" "$work/hard.s3m" 2>/dev/null || fail "$card render"
  [[ "$(sides "$work/mono-$card.wav")" == same ]] || fail "$card without --stereo is not mono"
  msg=$("$PLAY" --sound $card --stereo --wav "$work/stereo-$card.wav" "$work/hard.s3m" 2>&1) ||
    fail "$card --stereo: $msg"
  [[ "$(sides "$work/stereo-$card.wav")" == L* ]] || fail "$card --stereo plays both sides alike"
done
[[ "$msg" == *"at 22222 Hz"* ]] || fail "the 16 in stereo is not at 22222 Hz: $msg"
msg=$("$PLAY" --sound sbpro --stereo --wav "$work/pro.wav" --force "$song" 2>&1)
[[ "$msg" == *"at 22727 Hz"* ]] || fail "the Pro in stereo is not at 22727 Hz: $msg"
for card in sb gus; do
  msg=$("$PLAY" --sound $card --stereo --wav "$work/st-$card" "$song" "$song" 2>&1) ||
    fail "$card --stereo: $msg"
  [[ $(grep -c -- "--stereo" <<< "$msg") -eq 1 ]] || fail "$card --stereo says why not once: $msg"
  "$PLAY" --sound $card --wav "$work/plain-$card.wav" "$song" 2>/dev/null
  cmp -s "$work/plain-$card.wav" "$work/st-$card/tiny.wav" ||
    fail "$card --stereo changes what it plays"
done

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
