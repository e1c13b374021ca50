#!/usr/bin/env bash
# Every output of korvai and korvai-play as a user gets them wrong: checked before the run,
# kept unless --force, never an input, and a failure named with its cause and a nonzero exit
# code. KORVAI and PLAY name the programs, DATA the folder of the show's data.
set -uo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
DATA=${DATA:?DATA names the folder of the show data}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
chmod 755 "$work"
data="$work/data"
mkdir "$data"
cp "$DATA/korvai.000" "$DATA/korvai.001" "$data/"
cp "$HERE/tiny.s3m" "$data/korvai.s3m"
song="$data/korvai.s3m"
mkdir -p "$work/folder" "$work/ro"
chmod 555 "$work/ro"
# Root writes anywhere: a read-only folder is tried as nobody.
as_user=()
[[ $(id -u) -eq 0 ]] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)

show() { "${as_user_now[@]}" "$KORVAI" --headless --data "$data" --escape-at 0 "$@"; }
play() { "${as_user_now[@]}" "$PLAY" "$@" "$song"; }

# program  option  output  expected exit code  words the message must hold ("" for none)
while IFS='|' read -r program option out code words; do
  [[ -z "$program" || "$program" == \#* ]] && continue
  as_user_now=()
  [[ "$out" == ro/* ]] && as_user_now=("${as_user[@]}")
  extra=()
  [[ "$option" == *" --force" ]] && extra=(--force) && option=${option% --force}
  rm -f "$work/exists.wav" "$work/exists.mp4"
  : >"$work/exists.wav"
  : >"$work/exists.mp4"
  target="$work/$out"
  [[ "$out" == input ]] && target="$song"
  before=$(md5sum "$song")
  msg=$($program "$option" "$target" "${extra[@]}" 2>&1 >/dev/null)
  got=$?
  [[ $got -eq $code ]] || fail "$program $option $out ${extra[*]}: exit code $got, expected $code: $msg"
  [[ -z "$words" || "$msg" == *"$words"* ]] || fail "$program $option $out: '$msg' lacks '$words'"
  [[ "$(md5sum "$song")" == "$before" ]] || fail "$program $option $out: the module was written"
done <<'TABLE'
# A folder that is not there, a folder, a read-only folder.
show|--wav|nodir/out.wav|1|/nodir does not exist
show|--wav|folder|1|is a folder
show|--wav|ro/out.wav|1|permission denied
show|--frames|exists.wav|1|is a file, not a folder
show|--frames|ro/frames|1|permission denied
show|--record|nodir/show.mp4|1|does not exist
show|--record|ro/show.mp4|1|permission denied
play|--wav|nodir/out.wav|1|does not exist
play|--wav|folder|1|is a folder
play|--wav|ro/out.wav|1|permission denied
# An existing file is kept, and replaced with --force.
show|--wav|exists.wav|1|exists already; --force
show|--wav --force|exists.wav|0|
show|--record|exists.mp4|1|exists already; --force
play|--wav|exists.wav|1|exists already; --force
play|--wav --force|exists.wav|0|
# The input itself, --force or not.
show|--wav --force|input|1|
play|--wav --force|input|1|
# A name that says another kind.
show|--wav|out.mp3|1|--wav writes .wav files only
play|--wav|out.mp3|1|--wav writes .wav files only
TABLE
# Messages name the path: the table's $work is literal, so check one message in full.
msg=$("$PLAY" --wav "$work/nodir/out.wav" "$song" 2>&1)
[[ "$msg" == "korvai-play: $work/nodir/out.wav: the folder $work/nodir does not exist" ]] ||
  fail "message: $msg"
[[ ! -e "$work/ro/out.wav" && ! -e "$work/nodir" ]] || fail "something was written"

# Frames into an existing folder of frames: kept without --force.
"$KORVAI" --headless --data "$data" --escape-at 0 --frames "$work/frames" >/dev/null 2>&1 ||
  fail "--frames into a new folder"
[[ -f "$work/frames/000000.png" ]] || fail "no frames written"
"$KORVAI" --headless --data "$data" --escape-at 0 --frames "$work/frames" >/dev/null 2>&1 &&
  fail "--frames wrote over frames without --force"
"$KORVAI" --headless --data "$data" --escape-at 0 --frames "$work/frames" --force >/dev/null 2>&1 ||
  fail "--frames --force"

# A write that fails during the run ends it with exit code 1 and the cause.
if [[ -w /dev/full ]]; then
  msg=$("$PLAY" --wav /dev/full "$song" 2>&1)
  [[ $? -eq 1 && "$msg" == *"/dev/full: no space left on device"* ]] || fail "full device: $msg"
  [[ -c /dev/full ]] || fail "the failed render removed /dev/full"
fi
echo "outputs: all passed"
