#!/usr/bin/env bash
# korvai --record: the show to a video with its sound through ffmpeg, and the errors on the
# way. The encoders' own files live in a private folder under TMPDIR, never beside the
# user's, and nothing outlives the run. KORVAI names the program, DATA a folder with the two
# pictures.
set -uo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$DATA/korvai.000" "$DATA/korvai.001" "$work/"
cp "$HERE/tiny.s3m" "$work/korvai.s3m"
export TMPDIR="$work/tmp"
mkdir "$TMPDIR"
# Nothing of the recorder's own is left in TMPDIR, and no encoder runs on.
clean() {
  [[ -z "$(ls -A "$TMPDIR")" ]] || fail "$1: left in TMPDIR: $(ls -AR "$TMPDIR")"
  ! pgrep -f "ffmpeg.*$TMPDIR" >/dev/null || fail "$1: an encoder runs on"
}

# Escape held from the start runs the whole show in a few seconds of machine time. Files of
# the user's with names a recorder might pick for its own are left alone.
for name in show.mp4.picture.mkv show.mp4.sound.m4a .show.mp4.tmp; do echo "$name" >"$work/$name"; done
msg=$("$KORVAI" --headless --data "$work" --escape-at 0 --record "$work/show.mp4" 2>&1 >/dev/null) ||
  fail "record: $msg"
[[ "$msg" == *"recorded $work/show.mp4"* ]] || fail "no closing line: $msg"
streams=$(ffprobe -v error -show_entries stream=codec_type,width,height -of csv=p=0 "$work/show.mp4")
[[ "$streams" == *"video,640,400"* && "$streams" == *audio* ]] || fail "streams: $streams"
for name in show.mp4.picture.mkv show.mp4.sound.m4a .show.mp4.tmp; do
  [[ "$(cat "$work/$name")" == "$name" ]] || fail "the user's $name was touched"
done
clean "a recording"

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
for _ in $(seq 50); do compgen -G "$TMPDIR/*/picture.mkv" >/dev/null && break; sleep 0.1; done
sleep 0.5
kill -INT -- -"$pid"
wait "$pid"
code=$?
[[ $code -eq 0 ]] || fail "Ctrl-C during --record: exit code $code: $(cat "$work/cut.log")"
streams=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$work/cut.mp4")
[[ "$streams" == *video* && "$streams" == *audio* ]] || fail "Ctrl-C left no playable video: $streams"
ffmpeg -v error -i "$work/cut.mp4" -f null - || fail "the cut video does not decode"
clean "Ctrl-C"

# SIGTERM ends the run: the encoders stop, their folder goes, and the file that was there
# stays as it was, for the default recording and for a large lossless one.
for entry in "--record|mp4|" "a lossless recording|mkv|--size 1280x960 --lossless"; do
  IFS='|' read -r what ext options <<<"$entry"
  read -ra opts <<<"$options"
  echo "an old video" >"$work/old.$ext"
  "$KORVAI" --headless --data "$work" --force "${opts[@]}" --record "$work/old.$ext" \
    >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 50); do compgen -G "$TMPDIR/*/picture.mkv" >/dev/null && break; sleep 0.1; done
  sleep 0.3
  kill -TERM "$pid"
  wait "$pid"
  code=$?
  [[ $code -eq 143 ]] || fail "SIGTERM during $what: exit code $code"
  [[ "$(cat "$work/old.$ext")" == "an old video" ]] || fail "SIGTERM during $what cost the old video"
  sleep 0.2
  clean "SIGTERM during $what"
done

# A show that stops on a run-time error (a module cut short: read error 100) records
# nothing and says so.
mkdir "$work/cut"
cp "$work/korvai.000" "$work/korvai.001" "$work/cut/"
head -c 3000 "$DATA/korvai.s3m" >"$work/cut/korvai.s3m"
msg=$("$KORVAI" --headless --data "$work/cut" --record "$work/r.mp4" 2>&1 >/dev/null)
code=$?
[[ $code -eq 100 && "$msg" == *"r.mp4 not written"* && "$msg" != *recorded* ]] ||
  fail "a run-time error: exit code $code: $msg"
[[ ! -e "$work/r.mp4" ]] || fail "a run-time error left a video"
clean "a run-time error"
echo "korvai --record: all passed"
