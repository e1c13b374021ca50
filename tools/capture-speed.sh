#!/usr/bin/env bash
# The speed of each capture size and mode against its floor, the encoder: korvai --headless
# --record as a whole process, against ffmpeg alone encoding the very pictures that recording
# sends it, read raw from a file, with the same settings (the recorder writes them beside the
# copy when KORVAI_RECORD_PICTURE_COPY names a file). Both are measured here, one after the
# other, so that each ratio shares the machine's state.
#
#   tools/capture-speed.sh [BUILD_DIR] [SECONDS] [BEFORE] [MODES]
#
# SECONDS (default 10) is how much of the show each mode renders before Escape hurries it
# to its end text (0: the whole show); the raw copy of the largest size takes about 0.5 GB a
# second of video. A short part weighs the fixed costs (the machine's start, the encoders'
# starts, the final join) more than the whole show does. BEFORE names another korvai (an
# earlier build, say) timed beside this one on each mode, its figures on a line of their own;
# MODES, a pattern, picks the modes whose names match it. ROUNDS (in the environment, default
# 1) times each of them that many times in turn and keeps each one's best: on a shared
# machine one run says as much about the machine as about the program. Columns: the mode, the video's length, korvai's and ffmpeg's wall-clock
# times and their ratio (korvai / ffmpeg; the aim is 1.2 or less), the same for the processor
# time of each (user and system, with every process it waited for: on a busy machine the
# steadier figure), and korvai's speed against real time.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-10}
before=${3:-}
pattern=${4:-.}
korvai=$build/src/korvai
data=$build/data
[[ -x $korvai ]] || { echo "$0: no $korvai; build first" >&2; exit 1; }
[[ -f $data/korvai.s3m ]] || data=$(dirname "$(find "$build" -name korvai.s3m -print -quit)")
work=$(mktemp -d "${TMPDIR:-/tmp}/capture-speed-XXXXXX")
trap 'rm -rf "$work"' EXIT
escape=()
[[ $seconds == 0 ]] || escape=(--escape-at "$seconds")

# "wall cpu" seconds of a command, its output dropped.
measure() {
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >/dev/null 2>&1
  awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time"
}
# The smaller of two figures ("inf" for none yet).
least() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "inf" || b + 0 < a + 0) ? b : a }'; }
modes=(
  "640x400 70|.mp4|"
  "1280x960 70|.mp4|--size 1280x960"
  "1280x960 60|.mp4|--size 1280x960 --fps 60"
  "1600x1200 60|.mp4|--size 1600x1200 --fps 60"
  "1600x1200 60 blend|.mp4|--size 1600x1200 --fps 60 --blend"
  "1600x1200 60 crt|.mp4|--size 1600x1200 --fps 60 --crt"
  "2880x2160 60|.mp4|--size 2880x2160 --fps 60"
  "640x400 70 lossless|.mkv|--lossless"
  "1600x1200 60 lossless|.mkv|--size 1600x1200 --fps 60 --lossless"
)
printf '%-24s %7s %8s %8s %6s %8s %8s %6s %9s\n' mode video korvai ffmpeg ratio \
  "cpu ours" "cpu ff" ratio "real time"
for entry in "${modes[@]}"; do
  IFS='|' read -r name ext options <<<"$entry"
  [[ $name =~ $pattern ]] || continue
  read -ra opts <<<"$options"
  out=$work/out$ext
  # A run, untimed, for the pictures it sends and the encoder's settings.
  KORVAI_RECORD_PICTURE_COPY=$work/raw "$korvai" --headless --data "$data" "${escape[@]}" \
    "${opts[@]}" --force --record "$work/copy$ext" >/dev/null 2>&1
  length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/copy$ext")
  mapfile -t args <"$work/raw.args"
  for i in "${!args[@]}"; do [[ ${args[$i]} == pipe:0 ]] && args[i]=file:$work/raw; done
  earlier=inf earlier_cpu=inf ours=inf ours_cpu=inf alone=inf alone_cpu=inf
  for ((round = 0; round < ${ROUNDS:-1}; ++round)); do
    if [[ -n $before ]]; then
      read -r wall cpu < <(measure "$before" --headless --data "$data" "${escape[@]}" \
        "${opts[@]}" --force --record "$out")
      earlier=$(least "$earlier" "$wall") earlier_cpu=$(least "$earlier_cpu" "$cpu")
    fi
    read -r wall cpu < <(measure "$korvai" --headless --data "$data" "${escape[@]}" \
      "${opts[@]}" --force --record "$out")
    ours=$(least "$ours" "$wall") ours_cpu=$(least "$ours_cpu" "$cpu")
    cat "$work/raw" >/dev/null  # from the page cache, as the pipe hands them over
    read -r wall cpu < <(measure ffmpeg -hide_banner -loglevel error -nostats -y \
      "${args[@]}" "$work/alone.mkv")
    alone=$(least "$alone" "$wall") alone_cpu=$(least "$alone_cpu" "$cpu")
  done
  rm -f "$work/raw" "$work/alone.mkv" "$work/copy$ext"
  row() {
    printf '%-24s %6.1fs %7.2fs %7.2fs %6.2f %7.2fs %7.2fs %6.2f %8.2fx\n' "$1" "$length" \
      "$2" "$alone" "$(echo "$2 / $alone" | bc -l)" "$3" "$alone_cpu" \
      "$(echo "$3 / $alone_cpu" | bc -l)" "$(echo "$length / $2" | bc -l)"
  }
  [[ -z $before ]] || row "$name (before)" "$earlier" "$earlier_cpu"
  row "$name" "$ours" "$ours_cpu"
done
