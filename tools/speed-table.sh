#!/usr/bin/env bash
# Prints the speed table for every module in a folder: korvai-play rendering a WAV against
# xmp and openmpt123 rendering at like settings, whole processes, each measured by the wall
# clock and by its CPU time (user + system, the children's rusage as the shell's `time`
# reports it). Each module's runs are interleaved, one of each command per round, so that
# its ratios share the machine's state; a warm-up round, then the best of ROUNDS (5) for
# each command and each clock. A ratio above 1 means korvai-play is the faster.
#
#   tools/speed-table.sh MODULE_DIR [BUILD_DIR]      (needs xmp and openmpt123)
#
# The twenty songs of the table that no test uses: tools/fetch-speed-modules.sh fetches them.
#
# Columns, each by wall and by CPU time: sb16/xmp (korvai-play --sound sb16 against
# xmp -f 22050 -m -i nearest, xmp's fastest setting), sb16/openmpt (the same against
# openmpt123 at 22050 Hz mono, nearest), gus/xmp (korvai-play --sound gus against xmp's
# defaults: 44.1 kHz stereo, spline). Then the median and the worst module of each column.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:?usage: $0 MODULE_DIR [BUILD_DIR]}
build=${2:-$root/build}
rounds=${ROUNDS:-5}
play=$build/src/korvai-play
for tool in xmp openmpt123; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (apt-get install $tool)" >&2; exit 1; }
done
[[ -x $play ]] || { echo "$0: no $play; build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run of a command: appends "wall cpu" in seconds to the file. The WAV files of the
# run before are removed first, outside the clock, so that no program pays for freeing the
# pages of a file that another wrote.
measure() {
  local file=$1
  shift
  rm -f "$work"/*.wav
  local TIMEFORMAT='%3R %3U %3S'
  { time "$@" >/dev/null 2>&1; } 2>"$work/time"
  awk '{ printf "%s %.3f\n", $1, $2 + $3 }' "$work/time" >>"$file"
}

header() { printf '%-40s %17s %17s %17s\n' "$@"; }
header "" "sb16/xmp" "sb16/openmpt" "gus/xmp"
header module "wall   cpu" "wall   cpu" "wall   cpu"
rows=$work/rows
: >"$rows"
for module in "$dir"/*; do
  [[ -f $module ]] || continue
  # A file korvai-play refuses has no row.
  "$play" --sound sb16 --wav "$work/probe.wav" --force "$module" >/dev/null 2>&1 || continue
  commands=(
    "$play --force --sound sb16 --wav $work/a.wav $module"
    "xmp -f 22050 -m -i nearest -o $work/b.wav $module"
    "openmpt123 --batch -q --force --samplerate 22050 --channels 1 --filter 1 --no-float -o $work/c.wav $module"
    "$play --force --sound gus --wav $work/d.wav $module"
    "xmp -o $work/e.wav $module"
  )
  rm -f "$work"/t*
  for ((round = 0; round <= rounds; ++round)); do
    for i in "${!commands[@]}"; do
      # shellcheck disable=SC2086 # each command is split into its words
      if ((round == 0)); then measure "$work/warm" ${commands[i]}; else measure "$work/t$i" ${commands[i]}; fi
    done
  done
  best=()
  for i in "${!commands[@]}"; do
    best+=("$(sort -g -k1,1 "$work/t$i" | head -n 1 | cut -d' ' -f1)")
    best+=("$(sort -g -k2,2 "$work/t$i" | head -n 1 | cut -d' ' -f2)")
  done
  # best: wall and CPU of sb16, xmp nearest, openmpt123, gus, xmp spline.
  awk -v m="$(basename "$module")" -v t="${best[*]}" 'BEGIN {
    split(t, b, " ")
    for (i in b) if (b[i] < 0.001) b[i] = 0.001  # below the clock resolution
    printf "%-40s %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f\n", m,
      b[3] / b[1], b[4] / b[2], b[5] / b[1], b[6] / b[2], b[9] / b[7], b[10] / b[8]
  }' | tee -a "$rows"
done
[[ -s $rows ]] || { echo "$0: no module in $dir could be played" >&2; exit 1; }
labels=("" "" "sb16/xmp wall" "sb16/xmp cpu" "sb16/openmpt wall" "sb16/openmpt cpu"
        "gus/xmp wall" "gus/xmp cpu")
for column in 2 3 4 5 6 7; do
  sort -g -k"$column","$column" "$rows" | awk -v c="$column" -v label="${labels[column]}" '
    { v[NR] = $c; name[NR] = $1 }
    END {
      median = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%-18s median %.2f, worst %.2f (%s)\n", label, median, v[1], name[1]
    }'
done
