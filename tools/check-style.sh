#!/usr/bin/env bash
# Checks that the C++ sources are formatted by the repo's .clang-format and that the shell
# scripts pass shellcheck. Prints what is off and exits 1; `--fix` reformats the C++ instead.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
mapfile -t scripts < <(git ls-files '*.sh' .ci/run)

if [[ ${1:-} == --fix ]]; then
  clang-format -i "${sources[@]}"
  exit 0
fi

status=0
if ! clang-format --dry-run -Werror "${sources[@]}"; then
  echo "check-style: reformat with tools/check-style.sh --fix" >&2
  status=1
fi
shellcheck "${scripts[@]}" || status=1
exit "$status"
