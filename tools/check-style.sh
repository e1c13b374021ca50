#!/usr/bin/env bash
# Checks that the C++ sources are formatted by the repo's .clang-format, that the shell
# scripts pass shellcheck and that no stray binary is committed: binary files belong to the
# fuzz corpora and crashers and the tests' small fixtures, and nothing committed is large.
# Prints what is off and exits 1; `--fix` reformats the C++ instead.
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

# Binary files (as git tells them from text) outside the places that hold fixtures, and any
# file over 256 KiB: renders and downloads are made at test time, never committed.
fixtures='^(fuzz/corpus|fuzz/crashers|tests)/'
while IFS= read -r file; do
  if [[ ! $file =~ $fixtures ]]; then
    echo "check-style: $file: a binary file outside the fixtures' folders" >&2
    status=1
  fi
done < <(comm -23 <(git ls-files | sort) <(git grep -I --name-only -e '' | sort))
while IFS= read -r file; do
  if [[ -f $file && $(stat -c %s -- "$file") -gt $((256 * 1024)) ]]; then
    echo "check-style: $file: over 256 KiB; make it at test time instead" >&2
    status=1
  fi
done < <(git ls-files)

# The JavaScript of the pages, the web tests and the server, by eslint from the web tests'
# node packages (installed when missing).
mapfile -t javascript < <(git ls-files '*.js' '*.cjs')
node_modules=$(tools/web-npm.sh)
NODE_PATH=$node_modules node "$node_modules/eslint/bin/eslint.js" \
  --config src/web/eslint.config.cjs "${javascript[@]}" || status=1
exit "$status"
