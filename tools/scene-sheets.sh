#!/usr/bin/env bash
# Renders the whole show headless and measures what a viewer sees of each scene, over the
# picture only (the black border rows that some scenes leave are not counted):
#   scene S: noise N spread D dark P% run R s
# noise:  the mean luminance step between horizontal neighbours (0..255), and
# spread: the standard deviation of luminance, both averaged over six frames of each phase;
# dark:   the largest share, over the scene's phases, of frames that are near black (fewer
#         than 2% of their pixels brighter than luminance 24), every frame counted;
# run:    the longest stretch of consecutive near-black frames, in seconds.
# It also writes a contact sheet per scene, OUT_DIR/scene-S.png: one row per phase of the six
# frames measured, shown at the screen's 4:3.
#   tools/scene-sheets.sh OUT_DIR [DATA_DIR] [SCENE...]
# Then the words' figures of scenes 2 and 4 (build/tools/word-figures DATA_DIR: how far the
# motto words and the greetings stand from the picture drawn under them; build/tools/word-bound
# DATA_DIR gives the most any first picture could make of the motto words' figures).
# DATA_DIR holds korvai.s3m, korvai.000 and korvai.001 (default: the build's data); the scenes
# are 1..7 unless named. The frames stay in OUT_DIR/frames, the trace in OUT_DIR/trace.txt.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KORVAI_BUILD_DIR:-$root/build}
out=${1:?usage: tools/scene-sheets.sh OUT_DIR [DATA_DIR] [SCENE...]}
data=${2:-$build/data}
shift $(($# < 2 ? $# : 2))
scenes=("${@:-1 2 3 4 5 6 7}")
read -r -a scenes <<< "${scenes[*]}"
figures="$build/tools/frame-figures"
words="$build/tools/word-figures"
for tool in "$figures" "$words"; do
  [[ -x "$tool" ]] || { echo "build $tool first (cmake --build build)" >&2; exit 1; }
done

mkdir -p "$out"
rm -rf "$out/frames"
"$build/src/korvai" --headless --data "$data" --frames "$out/frames" --trace \
  2> "$out/trace.txt" > /dev/null
# Frame k is presented at k / 70 s of the trace's clock.
frames=("$out"/frames/*.png)
"$figures" "${frames[@]}" > "$out/figures.txt"

for scene in "${scenes[@]}"; do
  # The phases' spans (the last one taken as 8 s long), then per phase the six measured frames
  # and the near-black count over all its frames; prints the figures and the picks.
  awk -v scene="$scene" -v total="${#frames[@]}" -v picks_file="$out/picks-$scene.txt" '
    BEGIN { n = 0 }
    FNR == NR {
      if ($2 == "scene") { at[n] = $1; sc[n] = $3; n++ }
      next
    }
    { noise[FNR - 1] = $2; spread[FNR - 1] = $4; bright[FNR - 1] = $6 }
    END {
      at[n] = at[n - 1] + 8.0
      for (i = 0; i < n; i++) {
        if (sc[i] != scene) continue
        a = at[i]; b = at[i + 1]
        for (j = 0; j < 6; j++) {
          k = int((a + 0.5 + (b - a - 1.0) * j / 5) * 70)
          if (k >= total) continue
          picks = picks " " k
          if (noise[k] >= 0) { ns += noise[k]; ss += spread[k]; m++ }
        }
        dark = run = best = 0; frames = 0
        last = int(b * 70); if (last > total) last = total
        for (k = int(a * 70) + 1; k < last; k++) {
          frames++
          if (bright[k] < 0.02) { dark++; run++; if (run > best) best = run } else run = 0
        }
        if (frames > 0 && dark / frames > share) share = dark / frames
        if (best / 70 > longest) longest = best / 70
        rows++
      }
      printf "scene %d: noise %.1f spread %.1f dark %.0f%% run %.1f s\n", scene,
        m ? ns / m : -1, m ? ss / m : -1, 100 * share, longest
      print rows picks > picks_file
    }' "$out/trace.txt" "$out/figures.txt"
  read -r rows picks < "$out/picks-$scene.txt"
  rm "$out/picks-$scene.txt"
  sheet=$(mktemp -d)
  i=0
  for k in $picks; do
    ln -s "$(realpath "${frames[$k]}")" "$sheet/$(printf '%03d' "$i").png"
    i=$((i + 1))
  done
  ffmpeg -loglevel error -y -i "$sheet/%03d.png" \
    -vf "scale=320:240:flags=neighbor,tile=6x$rows:padding=4" -frames:v 1 -update 1 \
    "$out/scene-$scene.png"
  rm -r "$sheet"
done
"$words" "$data"
