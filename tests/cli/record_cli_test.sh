#!/usr/bin/env bash
# korvai --record: the show to a video with its sound through ffmpeg, and the errors on the
# way. KORVAI names the program, DATA a folder with the two pictures.
set -uo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$DATA/korvai.000" "$DATA/korvai.001" "$work/"
cp "$HERE/tiny.s3m" "$work/korvai.s3m"

# Escape held from the start runs the whole show in a few seconds of machine time.
msg=$("$KORVAI" --headless --data "$work" --escape-at 0 --record "$work/show.mp4" 2>&1 >/dev/null) ||
  fail "record: $msg"
[[ "$msg" == *"recorded $work/show.mp4"* ]] || fail "no closing line: $msg"
streams=$(ffprobe -v error -show_entries stream=codec_type,width,height -of csv=p=0 "$work/show.mp4")
[[ "$streams" == *"video,640,400"* && "$streams" == *audio* ]] || fail "streams: $streams"
find "$work" -maxdepth 1 \( -name '*.picture.*' -o -name '*.sound.*' \) | grep -q . &&
  fail "temporary files left behind"

# Refused before the show starts: a kind of file it cannot write, a folder that is not
# there, no ffmpeg to run.
"$KORVAI" --headless --data "$work" --record "$work/show.gif" >/dev/null 2>&1 && fail "accepted .gif"
msg=$("$KORVAI" --headless --data "$work" --record "$work/none/show.mp4" 2>&1 >/dev/null)
[[ $? -eq 1 && "$msg" == *"does not exist"* ]] || fail "missing folder: $msg"
msg=$(PATH=/nonexistent "$KORVAI" --headless --data "$work" --record "$work/x.mp4" 2>&1 >/dev/null)
[[ $? -eq 1 && "$msg" == *"ffmpeg"* && ! -e "$work/x.mp4" ]] || fail "without ffmpeg: $msg"
# Ctrl-C in the terminal reaches the whole foreground process group: korvai still finishes
# a playable video with its sound. (Job control gives the background job a group of its own,
# as a terminal gives the foreground.)
set -m
"$KORVAI" --headless --data "$work" --record "$work/cut.mp4" >/dev/null 2>"$work/cut.log" &
pid=$!
set +m
for _ in $(seq 50); do [[ -s "$work/cut.mp4.picture.mkv" ]] && break; sleep 0.1; done
sleep 0.5
kill -INT -- -"$pid"
wait "$pid"
code=$?
[[ $code -eq 0 ]] || fail "Ctrl-C during --record: exit code $code: $(cat "$work/cut.log")"
streams=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$work/cut.mp4")
[[ "$streams" == *video* && "$streams" == *audio* ]] || fail "Ctrl-C left no playable video: $streams"
ffmpeg -v error -i "$work/cut.mp4" -f null - || fail "the cut video does not decode"
echo "korvai --record: all passed"
