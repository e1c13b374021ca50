#!/usr/bin/env bash
# The Debian package as a user gets it: tools/package.sh builds it from this build and lintian
# passes it; apt-get installs it; the installed korvai runs the show from an empty folder with
# Escape held and ends with the end text; man shows both pages; then the package is removed.
# Needs root or passwordless sudo (exit 77, skipped, without). ROOT names the source tree,
# KORVAI_BUILD_DIR the build.
set -uo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }

sudo=""
if [[ $(id -u) -ne 0 ]]; then
  sudo -n true 2>/dev/null || { echo "SKIP: installing a package needs root or sudo" >&2; exit 77; }
  sudo="sudo -n"
fi
command -v apt-get >/dev/null || { echo "SKIP: no apt-get" >&2; exit 77; }

# One install at a time on this machine; another engineer's run waits here.
# (Opened for reading, so a lock file another user made serves as well.)
lock=/tmp/korvai-package-test.lock
[[ -e $lock ]] || : >"$lock"
exec 9<"$lock"
flock 9 || fail "cannot lock $lock"

deb=$("$ROOT/tools/package.sh" --no-setup) || fail "tools/package.sh"
[[ "$(basename "$deb")" =~ ^korvai_[0-9.]+_[a-z0-9]+\.deb$ ]] || fail "package named $deb"

work=$(mktemp -d)
# shellcheck disable=SC2317  # called by the trap
remove() {
  $sudo apt-get remove -y -qq -o DPkg::Lock::Timeout=120 korvai >/dev/null 2>&1
  rm -rf "$work"
}
trap remove EXIT
# Some images leave man pages out of every package; these two must go in.
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq -o DPkg::Lock::Timeout=120 \
  -o DPkg::Options::=--path-include=/usr/share/man/man6/korvai.6.gz \
  -o DPkg::Options::=--path-include=/usr/share/man/man1/korvai-play.1.gz \
  "$deb" >"$work/apt.log" 2>&1 || fail "apt-get install: $(cat "$work/apt.log")"

program=$(dpkg -L korvai | grep '/bin/korvai$') || fail "korvai is not in the package's bin/"
# From an empty folder with a bare environment: the data comes from share/korvai.
mkdir "$work/empty"
out=$(cd "$work/empty" && env -i PATH=/usr/bin:/bin "$program" --headless --escape-at 0)
code=$?
[[ $code -eq 0 ]] || fail "installed korvai: exit code $code"
[[ "$out" == *$'credits: code/musik/gfx .... pelkas\n         addit.code ........ nuvo\n         qev player ........ rodi / u-kot' ]] ||
  fail "installed korvai: no end text: $out"
[[ -z "$(ls -A "$work/empty")" ]] || fail "installed korvai wrote into the current directory"
"$(dirname "$program")/korvai-play" --info /usr/share/korvai/korvai.s3m | grep -q 'S3M' ||
  fail "installed korvai-play cannot describe the show's song"

for page in 6/korvai 1/korvai-play; do
  text=$(MANWIDTH=80 MANPAGER=cat man "${page%/*}" "${page#*/}" 2>&1) || fail "man $page: $text"
  [[ "$text" == *NAME*"${page#*/}"*OPTIONS* ]] || fail "man $page shows: $text"
done

# The desktop finds the entry, its icon and the metainfo.
[[ -f /usr/share/applications/org.korvai.korvai.desktop ]] || fail "no desktop entry"
# A double click on a module opens korvai-play: the entry claims both module types.
[[ -f /usr/share/applications/org.korvai.korvai-play.desktop ]] || fail "no entry for korvai-play"
for type in audio/x-mod audio/x-s3m; do
  if command -v gio >/dev/null && [[ -f /usr/share/applications/mimeinfo.cache ]]; then
    grep -q "^$type=.*org.korvai.korvai-play.desktop" /usr/share/applications/mimeinfo.cache ||
      fail "$type is not associated with korvai-play"
  fi
done
[[ -f /usr/share/icons/hicolor/48x48/apps/korvai.png ]] || fail "no icon"
[[ -f /usr/share/metainfo/org.korvai.korvai.metainfo.xml ]] || fail "no metainfo"
exit 0
