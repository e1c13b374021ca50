#!/usr/bin/env bash
# Builds the Debian package korvai_VERSION_ARCH.deb from the build in build/ (or
# $KORVAI_BUILD_DIR) and checks it with lintian, installing what is missing. Prints the
# package's path on standard output.
#   --no-setup   package the build as it stands, without installing or rebuilding first
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${KORVAI_BUILD_DIR:-$root/build}
setup=1
for arg in "$@"; do
  case $arg in
    --no-setup) setup=0 ;;
    *) echo "usage: tools/package.sh [--no-setup]" >&2; exit 2 ;;
  esac
done

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo=sudo; fi
if ((setup)); then "$root/tools/setup.sh" >&2; fi
if ! command -v lintian >/dev/null; then
  echo "korvai: installing lintian" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends lintian >/dev/null
fi

# CPack installs the build into a staging folder (building only what is out of date), and
# dpkg-shlibdeps finds the libraries' packages for Depends.
rm -f "$build_dir"/package/korvai_*.deb
(cd "$build_dir" && cpack --config CPackConfig.cmake >&2)
deb=$(ls "$build_dir"/package/korvai_*.deb)

# Errors fail the package; warnings are shown.
lintian --fail-on error "$deb" >&2
echo "$deb"
