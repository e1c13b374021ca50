#!/usr/bin/env bash
# An output replaces a file only when it is complete. A render killed half-way (SIGTERM,
# SIGKILL, or Ctrl-C where Ctrl-C ends the program) or failing (at the file-size limit)
# leaves the old file byte for byte; one that ends, Ctrl-C included where Ctrl-C finishes,
# leaves a complete new file; nothing else is left in the folder. Two renders to one file
# each write a whole one. A render that would never end is refused before it starts.
# KORVAI and PLAY name the programs, DATA the folder of the show's data.
set -uo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
DATA=${DATA:?DATA names the folder of the show data}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
pid=
trap '[[ -n "$pid" ]] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT
song="$HERE/tiny.s3m"
out="$work/out"
mkdir "$out"
# Longer than what is written before the kill, so that a splice of new and old would show.
head -c 3000000 /dev/urandom >"$work/old"

# Waits until process $1 holds a new file in $out (not the target) of at least 1 MB.
wait_grown() {
  local fd link size
  for _ in $(seq 1000); do
    for fd in /proc/"$1"/fd/*; do
      link=$(readlink "$fd" 2>/dev/null) || continue
      [[ "$link" == "$out/"* && "$link" != "$out/out.wav" ]] || continue
      size=$(stat -L -c %s "$fd" 2>/dev/null) || continue
      ((size >= 1000000)) && return 0
    done
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.01
  done
  return 1
}

# Whether the file is a whole WAV file: its header's sizes say the file's length.
complete_wav() {
  python3 - "$1" <<'EOF'
import struct, sys
b = open(sys.argv[1], 'rb').read()
ok = (len(b) > 44 and b[:4] == b'RIFF' and b[8:16] == b'WAVEfmt ' and
      struct.unpack('<I', b[4:8])[0] == len(b) - 8 and struct.unpack('<I', b[40:44])[0] == len(b) - 44)
sys.exit(0 if ok else 1)
EOF
}

# program  signal (none: let it end)  what the file is afterwards: old, new, or either
while IFS='|' read -r program signal expect; do
  [[ -z "$program" || "$program" == \#* ]] && continue
  rm -rf "$out" && mkdir "$out"
  cp "$work/old" "$out/out.wav"
  length=(--seconds 5)
  [[ "$signal" != none ]] && length=(--loop --seconds 100000)
  case $program in
    play) cmd=("$PLAY" --force --wav "$out/out.wav" "${length[@]}" "$song") ;;
    show) cmd=("$KORVAI" --headless --data "$DATA" --force --wav "$out/out.wav") ;;
  esac
  # Job control gives the run a process group of its own, as a terminal gives the
  # foreground, so that SIGINT reaches it as Ctrl-C would.
  set -m
  "${cmd[@]}" >/dev/null 2>"$work/log" &
  pid=$!
  set +m
  if [[ "$signal" != none ]]; then
    wait_grown "$pid" || fail "$program: no new file grew before $signal: $(cat "$work/log")"
    kill -"$signal" -- -"$pid"
  fi
  wait "$pid"
  code=$?
  pid=
  what="$program $signal"
  [[ "$(ls -A "$out")" == out.wav ]] || fail "$what left files behind: $(ls -A "$out")"
  if cmp -s "$work/old" "$out/out.wav"; then
    got=old
  elif complete_wav "$out/out.wav"; then
    got=new
    [[ $code -eq 0 ]] || fail "$what: a new file, but exit code $code"
  else
    fail "$what: out.wav is neither the old file nor a complete new one (exit code $code)"
  fi
  [[ "$expect" == either || "$got" == "$expect" ]] || fail "$what: the $got file, expected the $expect"
done <<'TABLE'
play|TERM|old
play|KILL|old
play|INT|either
play|none|new
show|TERM|old
show|KILL|old
# korvai takes Ctrl-C as Escape held: the show hurries to its end and the file is whole.
show|INT|new
show|none|new
TABLE

# A failed write: at the file-size limit (1 MiB here) the render fails, says why, and the
# old file stays.
rm -rf "$out" && mkdir "$out"
cp "$work/old" "$out/out.wav"
msg=$(
  trap '' XFSZ
  ulimit -f 1024
  "$PLAY" --force --wav "$out/out.wav" --loop --seconds 600 "$song" 2>&1 >/dev/null
)
code=$?
[[ $code -eq 1 && "$msg" == *"file too large"* && "$msg" == *"already there is kept"* ]] ||
  fail "file-size limit: exit code $code: $msg"
cmp -s "$work/old" "$out/out.wav" || fail "the file-size limit cost the old file"
[[ "$(ls -A "$out")" == out.wav ]] || fail "the failed render left files: $(ls -A "$out")"

# Two renders to one file at once: both say they wrote it, and it is one of them, whole.
rm -rf "$out" && mkdir "$out"
"$PLAY" --wav "$out/short.wav" --loop --seconds 100 "$song" 2>/dev/null
"$PLAY" --wav "$out/long.wav" --loop --seconds 200 "$song" 2>/dev/null
"$PLAY" --force --wav "$out/same.wav" --loop --seconds 100 "$song" 2>"$work/a.log" &
first=$!
"$PLAY" --force --wav "$out/same.wav" --loop --seconds 200 "$song" 2>"$work/b.log" ||
  fail "second render"
wait "$first" || fail "first render: $(cat "$work/a.log")"
grep -q "wrote" "$work/a.log" || fail "the first render did not say it wrote"
grep -q "wrote" "$work/b.log" || fail "the second render did not say it wrote"
cmp -s "$out/same.wav" "$out/short.wav" || cmp -s "$out/same.wav" "$out/long.wav" ||
  fail "two renders at once left a file that is neither"
[[ $(find "$out" -mindepth 1 | wc -l) -eq 3 ]] || fail "two renders left files: $(ls -A "$out")"

# A render that would never end asks for its length; binary is not written to a terminal.
while IFS='|' read -r args words; do
  read -ra argv <<<"$args"
  msg=$("$PLAY" "${argv[@]}" "$song" 2>&1 >/dev/null)
  code=$?
  [[ $code -eq 2 && "$msg" == *"$words"* ]] || fail "$args: exit code $code: $msg"
done <<TABLE
--loop --wav $out/x.wav|--loop with --wav would render for ever; give its length with --seconds
--loops 0 --wav $out/x.wav|--loops 0 with --wav
--loops 0 --stems $out/stems|--loops 0 with --stems
TABLE
[[ ! -e "$out/x.wav" && ! -e "$out/stems" ]] || fail "a refused render wrote something"
if command -v script >/dev/null; then
  msg=$(script -qec "'$PLAY' --wav - '$song'" /dev/null 2>&1)
  code=$?
  [[ $code -eq 2 && "$msg" == *"standard output, which is a terminal"* && "$msg" != *RIFF* ]] ||
    fail "--wav - on a terminal: exit code $code: $msg"
fi
echo "replacing outputs: all passed"
