#!/usr/bin/env bash
# Runs the tests of the wide loops built for WebAssembly, with SIMD and without, under node:
# the loops the pages run must give what the portable ones give. Builds GoogleTest from
# Debian's sources into build-web/loop-tests/ (once) and the tests beside it.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${KORVAI_WEB_BUILD_DIR:-$root/build-web}/loop-tests
gtest=/usr/src/googletest/googletest

"$root/tools/install-missing.sh" emscripten node-acorn googletest
if [[ -x /usr/bin/python3 ]]; then export EMSDK_PYTHON=/usr/bin/python3; fi
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
mkdir -p "$out"
common=(-std=c++20 -DGTEST_HAS_PTHREAD=0 -I"$gtest/include")
for part in gtest-all gtest_main; do
  if [[ ! -f $out/$part.o ]]; then
    em++ -O2 "${common[@]}" -I"$gtest" -c "$gtest/src/$part.cc" -o "$out/$part.o"
  fi
done
tests=("$root/tests/pc/gf1_synth_test.cpp" "$root/src/pc/gf1_synth.cpp")
for build in "simd:-O3 -msimd128 -mbulk-memory" "plain:-O3"; do
  read -r -a flags <<<"${build#*:}"
  em++ "${flags[@]}" "${common[@]}" -Wall -Wextra -Werror -I"$root/src" "${tests[@]}" \
    "$out/gtest-all.o" "$out/gtest_main.o" -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1 \
    -o "$out/${build%%:*}.js"
  echo "korvai: the loops built ${build%%:*}" >&2
  # Node's own fetch cannot read the module from a path; the runtime then reads the file.
  node --no-experimental-fetch "$out/${build%%:*}.js" --gtest_brief=1
done
