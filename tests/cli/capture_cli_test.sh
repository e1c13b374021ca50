#!/usr/bin/env bash
# korvai's captures for sharing: --size, --fps 60 with and without --blend, --lossless and
# --crt, checked through ffprobe and ffmpeg's own decoders. The lossless video's frames are
# the PNGs of --frames, pixel for pixel; the sound's first sample is at the video's time 0
# and in step with the song's rows. KORVAI names the program, DATA the show's data.
set -uo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() { "$KORVAI" --headless --data "$DATA" "$@" >/dev/null 2>"$work/log" || fail "korvai $*: $(cat "$work/log")"; }
# "width,height,frames" of the video stream, and a stream's duration.
video() {
  ffprobe -v error -select_streams v:0 -count_packets \
    -show_entries stream=width,height,nb_read_packets -of csv=p=0 "$1"
}
duration() { ffprobe -v error -select_streams "$2" -show_entries stream=duration -of csv=p=0 "$1"; }

# Sizes and frame counts: 60 frames a second take six of every seven, and the video is as
# long as the sound and the end text, within a frame, at either rate.
run --escape-at 1.5 --record "$work/70.mp4"
run --escape-at 1.5 --size 1280x960 --fps 60 --record "$work/60.mp4"
run --escape-at 1.5 --size 1280x960 --fps 60 --blend --crt --record "$work/blend.mp4"
IFS=, read -r w h n70 <<<"$(video "$work/70.mp4")"
[[ "$w,$h" == 640,400 ]] || fail "the default size is ${w}x$h"
for name in 60 blend; do
  IFS=, read -r w h n60 <<<"$(video "$work/$name.mp4")"
  [[ "$w,$h" == 1280,960 ]] || fail "$name: ${w}x$h"
  (( n60 * 70 >= n70 * 60 - 70 && n60 * 70 <= n70 * 60 + 70 )) || fail "$name: $n60 frames for $n70 at 70"
  rate=$(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 "$work/$name.mp4")
  [[ $rate == 60/1 ]] || fail "$name: $rate frames a second"
done
for name in 70 60; do
  v=$(duration "$work/$name.mp4" v:0)
  a=$(duration "$work/$name.mp4" a:0)
  awk -v v="$v" -v a="$a" 'BEGIN { d = v - a - 3; exit !(d > -1/60 && d < 1/60) }' ||
    fail "$name: video $v s against sound $a s and 3 s of end text"
done

# Lossless at a size, with and without the look: the video's frames are the PNGs --frames
# wrote, in order, each shown from its time until the next (frames of every scene: Escape
# held from the start). Compared through each frame's checksum, runs of the same frame as one.
hashes() {  # the checksum of each 320x240 RGB frame of the raw file, a run of equal ones once
  split -b $((320 * 240 * 3)) -d -a 4 "$1" "$work/part."
  md5sum "$work"/part.* | cut -d' ' -f1 | uniq
  rm -f "$work"/part.*
}
for look in "" --crt; do
  rm -rf "$work/frames" "$work/l.mkv"
  run --escape-at 0 --size 320x240 $look --lossless --frames "$work/frames" --record "$work/l.mkv"
  codecs=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$work/l.mkv" | tr '\n' ' ')
  [[ $codecs == "ffv1 flac " ]] || fail "lossless$look: $codecs"
  count=$(find "$work/frames" -name "*.png" | wc -l)
  (( count >= 15 )) || fail "only $count frames"
  ffmpeg -v error -i "$work/l.mkv" -f rawvideo -pix_fmt rgb24 "$work/video.rgb" || fail "decode"
  ffmpeg -v error -framerate 70 -i "$work/frames/%06d.png" -f rawvideo -pix_fmt rgb24 \
    "$work/frames.rgb" || fail "decode the PNGs"
  hashes "$work/frames.rgb" >"$work/frames.md5"
  # The video is black until the show's first frame.
  hashes "$work/video.rgb" | sed -n "/^$(head -1 "$work/frames.md5")\$/,\$p" >"$work/video.md5"
  cmp -s "$work/frames.md5" "$work/video.md5" ||
    fail "lossless$look: the video's frames are not the PNGs: $(diff "$work/frames.md5" "$work/video.md5" | head -5)"
  rm -f "$work/video.rgb" "$work/frames.rgb"
done

# Sync: a click at a known time. The test module's first note moved from row 0 to row 19
# (its row 0 event and end bytes become four empty rows), so the song is silent until then.
# The UltraSound's timer plays a row at the tick after the one that shows it as the position,
# 2.5 / 125 s later: the note falls then, after the first frame that shows its row (--trace),
# within a frame. The lossless sound is exact; the default AAC has the same start (the join
# cuts its encoder's lead).
mkdir "$work/click"
cp "$DATA/korvai.000" "$DATA/korvai.001" "$work/click/"
cp "$HERE/tiny.s3m" "$work/click/korvai.s3m"
printf '\0\0\0\0' | dd of="$work/click/korvai.s3m" bs=1 seek=194 conv=notrunc status=none
# The first sample louder than a whisper, in seconds.
onset() {
  ffmpeg -v quiet -i "$1" -map 0:a -ac 1 -ar 48000 -f s16le - |
    od -An -v -td2 -w2 | awk '$1 > 300 || $1 < -300 { printf "%.5f", (NR - 1) / 48000; exit }'
}
for file in sync.mkv sync.mp4; do
  options=(--record "$work/$file")
  [[ $file == *.mkv ]] && options+=(--lossless)
  "$KORVAI" --headless --data "$work/click" --sound gus --escape-at 3.5 --trace "${options[@]}" \
    >/dev/null 2>"$work/trace" || fail "$file: $(tail -3 "$work/trace")"
  start=$(ffprobe -v error -select_streams a:0 -show_entries stream=start_time -of csv=p=0 "$work/$file")
  awk -v s="$start" 'BEGIN { exit !(s == 0) }' || fail "$file: the sound starts at $start s"
done
row=$(awk '$2 == "position" && $3 == 0 && $4 == 19 { print $1; exit }' "$work/trace")
exact=$(onset "$work/sync.mkv")
aac=$(onset "$work/sync.mp4")
[[ -n $row && -n $exact && -n $aac ]] || fail "no row 19 (${row:-none}) or no note (${exact:-none}, ${aac:-none})"
awk -v a="$exact" -v r="$row" 'BEGIN { t = r + 0.02; exit !(a > t - 1/70 - 0.002 && a <= t + 0.002) }' ||
  fail "the note at $exact s, its row shown at $row s"
awk -v a="$aac" -v e="$exact" 'BEGIN { d = a - e; exit !(d > -0.002 && d < 0.002) }' ||
  fail "the AAC sound's note at $aac s, the lossless one's at $exact s"
echo "korvai captures: all passed"
