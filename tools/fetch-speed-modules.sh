#!/usr/bin/env bash
# Fetches the modules of the speed table (tools/speed-table.sh) into a cache: twenty songs
# from Debian's game packages that no test here uses, eleven S3M files (8 to 32 channels)
# and nine MOD files (4 to 8 channels). They are never committed.
#
#   tools/fetch-speed-modules.sh [CACHE_DIR]
#
# CACHE_DIR defaults to ${XDG_CACHE_HOME:-~/.cache}/korvai/speed-modules. Afterwards
# CACHE_DIR/modules/ holds a link to each of the twenty files, named PACKAGE--FILE, and the
# script prints that folder: tools/speed-table.sh "$(tools/fetch-speed-modules.sh)".
# Needs apt-get and dpkg-deb; a package that cannot be downloaded leaves its songs out.
set -uo pipefail

cache=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/korvai/speed-modules}
# PACKAGE:PATH of each song inside its package.
songs=(
  bb:usr/share/bb/bb.s3m
  bb:usr/share/bb/bb3.s3m
  gl-117-data:usr/share/games/gl-117/music/stars.s3m
  gweled:usr/share/sounds/gweled/autonom.s3m
  madbomber-data:usr/share/games/madbomber/music/fdn-arab.s3m
  monsterz-data:usr/share/games/monsterz/sound/music.s3m
  njam-data:usr/share/games/njam/data/ritam.s3m
  pathogen:usr/share/pathogen/music.s3m
  penguin-command:usr/share/games/penguin-command/sound/datajack.s3m
  penguin-command:usr/share/games/penguin-command/sound/icefront.s3m
  vectoroids:usr/share/games/vectoroids/music/decision.s3m
  bugsquish:usr/share/games/bugsquish/music/adventures.mod
  circuslinux-data:usr/share/games/circuslinux/data/music/klovninarki.mod
  freedroid-data:usr/share/games/freedroid/sound/dreamfish-sanxion.mod
  freedroid-data:usr/share/games/freedroid/sound/starpaws.mod
  gemdropx:usr/share/games/gemdropx/sounds/22drops.mod
  ironseed-data:usr/share/games/ironseed/sound/CHARGEN.MOD
  ironseed-data:usr/share/games/ironseed/sound/COMBAT.MOD
  ironseed-data:usr/share/games/ironseed/sound/VOID.MOD
  madbomber-data:usr/share/games/madbomber/music/astraltr.mod
)

for tool in apt-get dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing (a Debian system)" >&2; exit 1; }
done
mkdir -p "$cache/debs" "$cache/modules" || exit 1
cache=$(cd "$cache" && pwd)

missing=0
for song in "${songs[@]}"; do
  package=${song%%:*}
  path=${song#*:}
  tree=$cache/extract/$package
  if [[ ! -d $tree ]]; then
    if ! compgen -G "$cache/debs/${package}_*.deb" >/dev/null; then
      (cd "$cache/debs" && apt-get download "$package") >"$cache/download-$package.log" 2>&1 ||
        { echo "$0: cannot download $package (try apt-get update)" >&2; }
    fi
    deb=$(compgen -G "$cache/debs/${package}_*.deb" | head -n 1)
    if [[ -n $deb ]]; then
      rm -rf "$tree.partial"
      mkdir -p "$tree.partial" && dpkg-deb -x "$deb" "$tree.partial" && mv "$tree.partial" "$tree"
    fi
  fi
  if [[ -f $tree/$path ]]; then
    ln -sfn "$tree/$path" "$cache/modules/$package--$(basename "$path")"
  else
    missing=$((missing + 1))
  fi
done
((missing == 0)) || echo "$0: $missing of ${#songs[@]} songs are missing" >&2
((missing < ${#songs[@]})) || exit 1
echo "$cache/modules"
