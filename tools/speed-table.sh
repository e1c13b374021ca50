#!/usr/bin/env bash
# Prints the speed table for every module in a folder: korvai-play rendering a WAV against
# xmp and openmpt123 rendering at like settings, whole processes, best of five, each module
# measured in one hyperfine run so that its ratios share the machine's state. A ratio above 1
# means korvai-play is the faster.
#
#   tools/speed-table.sh MODULE_DIR [BUILD_DIR]      (needs hyperfine, xmp, openmpt123)
#
# Columns: sb16 / xmp (korvai-play --sound sb16 against xmp -f 22050 -m -i nearest),
# sb16 / openmpt123 (the same against openmpt123 at 22050 Hz mono, nearest), gus / xmp
# (korvai-play --sound gus against xmp's defaults: 44.1 kHz stereo, spline). Then the
# median and the worst module of each column.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:?usage: $0 MODULE_DIR [BUILD_DIR]}
build=${2:-$root/build}
play=$build/src/korvai-play
for tool in hyperfine xmp openmpt123 jq; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (apt-get install $tool)" >&2; exit 1; }
done
[[ -x $play ]] || { echo "$0: no $play; build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-44s %10s %14s %10s\n' module "sb16/xmp" "sb16/openmpt" "gus/xmp"
rows=$work/rows
: >"$rows"
for module in "$dir"/*; do
  [[ -f $module ]] || continue
  # A file korvai-play refuses has no row.
  "$play" --sound sb16 --wav "$work/probe.wav" --force "$module" >/dev/null 2>&1 || continue
  hyperfine -N -w 1 -r 5 --export-json "$work/run.json" \
    "$play --force --sound sb16 --wav $work/a.wav $module" \
    "xmp -f 22050 -m -i nearest -o $work/b.wav $module" \
    "openmpt123 --batch -q --force --samplerate 22050 --channels 1 --filter 1 --no-float -o $work/c.wav $module" \
    "$play --force --sound gus --wav $work/d.wav $module" \
    "xmp -o $work/e.wav $module" >/dev/null 2>&1
  read -r sb16 xmp_nearest openmpt gus xmp_spline < <(jq -r '[.results[].min] | @tsv' "$work/run.json")
  awk -v m="$(basename "$module")" -v a="$sb16" -v b="$xmp_nearest" -v c="$openmpt" \
      -v d="$gus" -v e="$xmp_spline" \
      'BEGIN { printf "%-44s %10.2f %14.2f %10.2f\n", m, b / a, c / a, e / d }' | tee -a "$rows"
done
[[ -s $rows ]] || { echo "$0: no module in $dir could be played" >&2; exit 1; }
for column in 2 3 4; do
  sort -g -k"$column","$column" "$rows" | awk -v c="$column" '
    { v[NR] = $c; name[NR] = $1 }
    END {
      median = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      label = c == 2 ? "sb16/xmp" : c == 3 ? "sb16/openmpt" : "gus/xmp"
      printf "%-14s median %.2f, worst %.2f (%s)\n", label, median, v[1], name[1]
    }'
done
