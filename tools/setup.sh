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
  ffmpeg openmpt123 sox strace
  groff-base man-db appstream desktop-file-utils file
  clang-format shellcheck
)

"$root/tools/install-missing.sh" "${packages[@]}"

cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
