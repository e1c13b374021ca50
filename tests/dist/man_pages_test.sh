#!/usr/bin/env bash
# The man pages against the programs: every option --help lists has its entry in the page's
# OPTIONS, every entry there is an option the program takes, the pages render without a
# warning, and --version tells the project's version as the pages and the package do.
# KORVAI and PLAY name the programs, PAGES the folder of the configured pages.
set -uo pipefail
fail=0

# Options in --help: the first names on each option line ("  -h,--help", "  --data DIR").
help_options() {
  "$1" --help | grep -E '^ +-' | sed -E 's/^ +//; s/ .*//' | tr ',' '\n' | sort -u
}

# Options in the page: the tag line after each .TP in the OPTIONS section.
page_options() {
  awk '/^\.SH /{ in_options = ($2 == "OPTIONS") } in_options && tag { print } { tag = /^\.TP/ }' "$1" |
    sed 's/\\-/-/g' | grep -oE '(^|[ "])--?[a-zA-Z0-9][a-zA-Z0-9-]*' | tr -d ' "' | sort -u
}

check() {
  local program=$1 page=$2
  local name
  name=$(basename "$program")
  local in_help in_page
  in_help=$(help_options "$program")
  in_page=$(page_options "$page")
  [[ -n "$in_help" ]] || { echo "FAIL: no options read from $name --help" >&2; fail=1; }
  local missing stale
  missing=$(comm -23 <(echo "$in_help") <(echo "$in_page"))
  stale=$(comm -13 <(echo "$in_help") <(echo "$in_page"))
  if [[ -n "$missing" ]]; then
    echo "FAIL: $(basename "$page") does not describe:" "${missing//$'\n'/ }" >&2
    fail=1
  fi
  if [[ -n "$stale" ]]; then
    echo "FAIL: $(basename "$page") describes options $name does not take:" "${stale//$'\n'/ }" >&2
    fail=1
  fi
  # The page's footer carries the project's version, which --version must tell as well.
  local version
  version=$(sed -n 's/^\.TH .*"korvai \([^"]*\)".*/\1/p' "$page")
  if [[ "$("$program" --version)" != "$name $version" ]]; then
    echo "FAIL: $name --version is not '$name $version' as the package says" >&2
    fail=1
  fi
  # Every card --sound takes, from the one table the programs read, has its entry.
  local card
  for card in $("$program" --help | grep -oE -- '--sound [a-z0-9|-]+' | cut -d' ' -f2 | tr '|' ' '); do
    if ! grep -qE "^\.BR? ${card//-/\\\\-}( |$)" "$page"; then
      echo "FAIL: $(basename "$page") does not describe the card $card" >&2
      fail=1
    fi
  done
  # groff's warnings are what man and lintian would show as broken formatting.
  local warnings
  warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 "$page" 2>&1)
  if [[ -n "$warnings" ]]; then
    echo "FAIL: $(basename "$page") does not render cleanly: $warnings" >&2
    fail=1
  fi
}

check "$KORVAI" "$PAGES/korvai.6"
check "$PLAY" "$PAGES/korvai-play.1"
exit $fail
