#!/usr/bin/env bash
# Installs what building and testing korvai needs on a Debian machine, then configures and
# builds into build/ (or $KORVAI_BUILD_DIR). Safe to run again: it only installs what is
# missing and rebuilds what changed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${KORVAI_BUILD_DIR:-$root/build}
build_type=${KORVAI_BUILD_TYPE:-Release}

packages=(
  cmake g++ make pkg-config
  libsdl2-dev libpng-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev libopenmpt-dev
  ffmpeg openmpt123 sox
  groff-base man-db appstream desktop-file-utils file
  clang-format shellcheck
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "korvai: installing ${missing[*]}" >&2
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo=sudo; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
