#!/usr/bin/env bash
# What a new user meets in the first hour: option errors, a show without a sound card, and
# messages that say what is wrong. KORVAI and PLAY name the programs, DATA the show's data.
set -uo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
DATA=${DATA:?DATA names the folder of the show data}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
song="$HERE/tiny.s3m"

# Option errors: exit code 2 and one line in the user's words. program|arguments|words
while IFS='|' read -r program args words; do
  [[ -z "$program" || "$program" == \#* ]] && continue
  [[ "$program" == korvai ]] && bin=$KORVAI || bin=$PLAY
  # shellcheck disable=SC2086 # the arguments are split as a shell would
  msg=$("$bin" $args 2>&1 >/dev/null)
  code=$?
  [[ $code -eq 2 ]] || fail "$program $args: exit code $code, expected 2"
  [[ "$msg" == *"$words"* ]] || fail "$program $args: '$msg' lacks '$words'"
  (( ${#msg} < 200 )) || fail "$program $args: a long message: $msg"
done <<TABLE
korvai-play|--seconds 0 $song|'0' is out of range: a number of seconds above 0
korvai-play|--seconds -5 $song|'-5' is out of range
korvai-play|--seconds abc $song|'abc' is not a number of seconds
korvai-play|--sound adlib $song|'adlib' is not a sound card
korvai-play|--wav $song|no module named
korvai-play||no module named
korvai-play|--bogus $song|unknown option --bogus
korvai-play|--trace --info $song|cannot be used together
korvai-play|--mute 3-1 $song|a range runs from the lower channel up, such as 1-3
korvai-play|--start 5 --trace $song|has 2 orders, 0 to 1
korvai-play|--start 2 --wav $work/start.wav $song|has 2 orders, 0 to 1
korvai-play|--solo 0 $song|channels are numbered 1 to 32
korvai|--escape-at abc|'abc' is not a time in seconds
korvai|--escape-at -1|'-1' is out of range
korvai|--scale 0|'0' is out of range
korvai|--data $work/none|there is no folder
korvai|show.mp4|unexpected show.mp4
TABLE
# Channels the song has not: one warning, and the song still plays.
msg=$("$PLAY" --mute 2,7-8 --trace "$song" 2>&1 >/dev/null) || fail "--mute past the song's channels"
[[ "$msg" == *"has 1 channel; channels 2,7,8 are not in it"* ]] || fail "no warning: $msg"
(( $(grep -c warning <<<"$msg") == 1 )) || fail "warned more than once: $msg"
"$KORVAI" --help >/dev/null || fail "--help"
"$PLAY" --version >/dev/null || fail "--version"

# No sound card, or one BLASTER names unreadably: the song runs on the ideal clock and the
# show reaches its end text, in silence; the unreadable variable is named once.
data="$work/data"
mkdir "$data"
cp "$DATA/korvai.s3m" "$DATA/korvai.000" "$DATA/korvai.001" "$data/"
for run in "--sound none" "BLASTER=garbage" "ULTRASND=nonsense"; do
  if [[ "$run" == --* ]]; then
    # shellcheck disable=SC2086
    out=$(timeout 120 "$KORVAI" --headless --data "$data" $run 2>"$work/err")
  else
    out=$(env -u BLASTER -u ULTRASND "$run" timeout 120 "$KORVAI" --headless --data "$data" 2>"$work/err")
  fi
  code=$?
  [[ $code -eq 0 && "$out" == *"qev player ........ rodi / u-kot"* ]] ||
    fail "$run: exit code $code, no end text"
  if [[ "$run" != --* ]]; then
    grep -qx "korvai: ${run%%=*}=\"${run#*=}\" cannot be read; the show runs silent" "$work/err" ||
      fail "$run: no warning: $(cat "$work/err")"
  fi
done
msg=$(BLASTER=garbage "$PLAY" --wav "$work/x.wav" "$song" 2>&1)
[[ $? -eq 1 && "$msg" == *'BLASTER="garbage" cannot be read'* && "$msg" != *"--sound none"* ]] ||
  fail "korvai-play with a garbled BLASTER: $msg"

# A broken module says the same when played as under --info.
{ head -c 950 /dev/zero; printf '\x01\x00'; head -c 128 /dev/zero; printf 'M.K.'; head -c 100 /dev/zero; } >"$work/cut.mod"
info=$("$PLAY" --info "$work/cut.mod" 2>&1)
played=$(SDL_AUDIODRIVER=dummy "$PLAY" "$work/cut.mod" 2>&1)
[[ $? -eq 1 ]] || fail "a broken module played"
why="the file ends before the data its header announces"
[[ "$info" == *"$why"* && "$played" == *"$why"* ]] || fail "broken module: '$info' / '$played'"

# Files that are not modules are refused by name, played or described. file|words
sox -n -r 8000 -c 1 "$work/w_sb.wav" synth 0.2 sine 440 2>/dev/null ||
  printf 'RIFF\x24\0\0\0WAVEfmt \x10\0\0\0' >"$work/w_sb.wav"
cp "$DATA/korvai.000" "$work/picture.pcx"
printf '\x89PNG\r\n\x1a\n%01000d' 0 >"$work/picture.png"
echo "these are notes, not music" >"$work/notes.txt"
: >"$work/empty.mod"
while IFS='|' read -r file words; do
  for mode in --info --seconds; do
    args=("$mode")
    [[ $mode == --seconds ]] && args+=(0.2)
    msg=$(SDL_AUDIODRIVER=dummy "$PLAY" "${args[@]}" "$work/$file" 2>&1 >/dev/null)
    [[ $? -eq 1 && "$msg" == *"$words"* ]] || fail "$mode $file: $msg"
  done
done <<'TABLE'
w_sb.wav|a WAV sound file, not a module
picture.png|a PNG picture, not a module
picture.pcx|a PCX picture, not a module
notes.txt|a text file, not a module
empty.mod|an empty file, not a module
cut.mod|the file ends before the data its header announces
TABLE
# Arguments swapped: the module is never written, and nothing else is either.
cp "$song" "$work/hs3.s3m"
before=$(md5sum <"$work/hs3.s3m")
for force in "" --force; do
  # shellcheck disable=SC2086
  "$PLAY" $force --wav "$work/hs3.s3m" "$work/w_sb.wav" >/dev/null 2>&1 && fail "swapped arguments $force"
done
[[ "$(md5sum <"$work/hs3.s3m")" == "$before" ]] || fail "the module was written over"

# A data folder with only the module: the program's own line, and the missing file named.
mkdir "$work/only"
cp "$DATA/korvai.s3m" "$work/only/"
out=$("$KORVAI" --headless --data "$work/only" 2>"$work/err")
[[ $? -eq 2 && "$out" == *"Runtime error 2"* ]] || fail "missing picture: $out"
grep -q "korvai.000 not found" "$work/err" || fail "the missing picture is not named: $(cat "$work/err")"

# Without a display: our hint alone, naming the video render most people want.
msg=$(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR "$KORVAI" --data "$data" 2>&1)
[[ $? -eq 1 && "$msg" == *"--headless --record show.mp4"* && $(wc -l <<<"$msg") -eq 1 ]] ||
  fail "no-display hint: $msg"

# --loop stops at --seconds.
start=$SECONDS
SDL_AUDIODRIVER=dummy timeout 20 "$PLAY" --loop --seconds 1 "$song" >/dev/null 2>&1 ||
  fail "--loop --seconds 1 did not end by itself"
(( SECONDS - start <= 4 )) || fail "--loop --seconds 1 played for $((SECONDS - start)) s"
echo "usage: all passed"
