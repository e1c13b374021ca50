#!/usr/bin/env bash
# Renders the show headless up to the end of the landscape scene and, for the three scenes
# that read the first picture (the warp, the twist, the landscape), writes a contact sheet of
# ten frames each and prints two figures per scene: the mean luminance step between
# neighbouring pixels (frame noise) and the standard deviation of luminance (spread).
#   tools/scene-sheets.sh OUT_DIR [DATA_DIR]
# DATA_DIR holds korvai.s3m, korvai.000 and korvai.001 (default: the build's data). The frames
# stay in OUT_DIR/frames; the sheets are OUT_DIR/scene-2.png .. scene-4.png.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KORVAI_BUILD_DIR:-$root/build}
out=${1:?usage: tools/scene-sheets.sh OUT_DIR [DATA_DIR]}
data=${2:-$build/data}
figures="$build/tools/frame-figures"
[[ -x "$figures" ]] || { echo "build $figures first (cmake --build build)" >&2; exit 1; }

mkdir -p "$out"
rm -rf "$out/frames"
# The scenes follow the music: hold Escape a second into order 14, when the bars begin.
bars_at=$("$build/src/korvai-play" --trace --sound none "$data/korvai.s3m" |
  awk '$2 == 14 && $3 == 0 && !seen { print $1; seen = 1 }')
"$build/src/korvai" --headless --data "$data" --frames "$out/frames" --trace \
  --escape-at "$(awk -v t="$bars_at" 'BEGIN { print t + 1.5 }')" 2> "$out/trace.txt" > /dev/null

# Frame n is presented 1/70 s after frame n - 1, the first as the first scene starts.
start_of() { awk -v s="$1" '$2 == "scene" && $3 == s && $5 == 1 { print $1; exit }' "$out/trace.txt"; }
t0=$(start_of 1)
frame_at() { awk -v t="$1" -v t0="$t0" 'BEGIN { printf "%d", (t - t0) * 70 + 0.5 }'; }

for scene in 2 3 4; do
  # A few frames' margin either side keeps the neighbouring scenes out.
  first=$(( $(frame_at "$(start_of "$scene")") + 3 ))
  last=$(( $(frame_at "$(start_of $((scene + 1)))") - 3 ))
  count=$(( last - first + 1 ))
  printf 'scene %d: frames %d..%d: ' "$scene" "$first" "$last"
  ffmpeg -loglevel error -start_number "$first" -i "$out/frames/%06d.png" -frames:v "$count" \
    -f rawvideo -pix_fmt rgb24 - | "$figures" 320 400
  # Ten frames spread evenly over the scene, shown at the screen's 4:3.
  picks=""
  for i in $(seq 0 9); do picks+="${picks:++}eq(n\\,$(( (count - 1) * i / 9 )))"; done
  ffmpeg -loglevel error -y -start_number "$first" -i "$out/frames/%06d.png" \
    -frames:v "$count" -vf "select='$picks',scale=320:240:flags=neighbor,tile=5x2" \
    -frames:v 1 -update 1 "$out/scene-$scene.png"
done
