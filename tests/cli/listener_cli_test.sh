#!/usr/bin/env bash
# korvai-play as a listener uses it, on real modules: a list with a broken file, --start,
# --loops, --mute and --solo, --stems, and --wav to a pipe. PLAY names the program, FETCH
# the module fetch script, CACHE its cache folder.
set -uo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$FETCH" "$CACHE" || fail "no real modules could be fetched"
mod="$CACHE/modules/tecnoballz-data--area2-game.mod"
s3m="$CACHE/modules/pachi-data--credits.s3m"
tiny="$HERE/tiny.s3m"
[[ -f "$mod" && -f "$s3m" ]] || fail "the modules are not in the cache"
# An S3M's tick at tempo 125 and that of the slowest the tests meet: 2.5 / tempo seconds.
tick=0.02

# A list holding a broken file: reported on one line, the rest played, exit code 1.
printf 'RIFF\x24\0\0\0WAVEfmt ' >"$work/broken.s3m"
out=$(SDL_AUDIODRIVER=dummy timeout 30 "$PLAY" --seconds 0.3 "$tiny" "$work/broken.s3m" "$s3m" 2>&1)
code=$?
[[ $code -eq 1 ]] || fail "a list with a broken file: exit code $code"
[[ $(grep -c "broken.s3m" <<<"$out") -eq 1 ]] || fail "the broken file is not reported once: $out"
grep -q "playing 3/3 .*pachi-data--credits.s3m" <<<"$out" || fail "the file after it was not played: $out"

# --start 3: the trace begins at order 3, row 0.
first=$("$PLAY" --trace --start 3 "$mod" | head -n 1)
[[ "$first" == "0.0000 3 0" ]] || fail "--start 3 began at '$first'"

# --loops 2: the song starts over once, after exactly its first pass on the ideal clock, and
# the render grows by the card's first pass, each within one tick.
again() { awk 'NR == 1 { o = $2; r = $3; next } $2 == o && $3 == r { print $1; exit }'; }
length=$("$PLAY" --info "$mod" | sed -n 's/^Length: *\([0-9]*\):\([0-9.]*\).*/\1 \2/p' |
  awk '{ print $1 * 60 + $2 }')
ideal=$("$PLAY" --trace --loops 2 --sound none "$mod" | again)
card=$("$PLAY" --trace --loops 2 "$mod" | again)
"$PLAY" --wav "$work/once.wav" "$mod" 2>/dev/null || fail "--wav"
"$PLAY" --loops 2 --wav "$work/twice.wav" "$mod" 2>/dev/null || fail "--loops 2 --wav"
once=$(soxi -D "$work/once.wav")
twice=$(soxi -D "$work/twice.wav")
awk -v l="$length" -v i="$ideal" -v c="$card" -v a="$once" -v b="$twice" -v t=$tick 'BEGIN {
  d = b - a; exit !(l > 60 && (i - l) ^ 2 <= t ^ 2 && (d - c) ^ 2 <= t ^ 2) }' ||
  fail "--loops 2: first pass $length s (--info), starts over at $ideal s (ideal) and $card s (card), render $once -> $twice s"

# --mute 2 differs from the full render by channel 2's sound only: what --solo 2 renders.
for args in "" "--mute 2" "--solo 2"; do
  # shellcheck disable=SC2086
  "$PLAY" --seconds 8 $args --wav "$work/m${args// /}.wav" "$mod" 2>/dev/null || fail "--wav $args"
done
rest=$(sox -m -v 1 "$work/m.wav" -v -1 "$work/m--mute2.wav" -v -1 "$work/m--solo2.wav" -n stat 2>&1 |
  awk '/^(Maximum|Minimum) amplitude/ { v = $3 < 0 ? -$3 : $3; if (v > m) m = v } END { print m }')
alone=$(sox "$work/m--solo2.wav" -n stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }')
# One step of the mixer's 8-bit volume table is the largest rounding left.
awk -v r="$rest" -v a="$alone" 'BEGIN { exit !(r <= 0.005 && a > 0.005) }' ||
  fail "--mute 2 leaves $rest besides channel 2 (channel 2 alone: RMS $alone)"

# --stems: the mix and one WAV per channel, all the same length.
"$PLAY" --seconds 5 --stems "$work/stems" "$s3m" 2>/dev/null || fail "--stems"
channels=$("$PLAY" --info "$s3m" | sed -n 's/^Channels: *\([0-9]*\) played.*/\1/p')
count=$(find "$work/stems" -maxdepth 1 -name 'channel[0-9][0-9].wav' | wc -l)
[[ -f "$work/stems/mix.wav" && $count -eq $channels ]] || fail "$count stems for $channels channels"
lengths=$(for f in "$work"/stems/*.wav; do soxi -s "$f"; done | sort -u)
[[ $(wc -l <<<"$lengths") -eq 1 && $lengths -gt 0 ]] || fail "stems of lengths $lengths"

# --wav - to a pipe: sox reads it; progress stays off standard output.
stat=$("$PLAY" --seconds 3 --wav - "$s3m" 2>/dev/null | sox -t wav - -n stat 2>&1) ||
  fail "--wav - | sox: $stat"
awk '/^Length \(seconds\)/ { exit !($3 > 2.9 && $3 < 3.5) }' <<<"$stat" || fail "--wav -: $stat"
echo "listener: all passed"
