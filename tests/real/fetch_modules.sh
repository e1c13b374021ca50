#!/usr/bin/env bash
# Fetches real modules that nobody here wrote, from Debian's game data packages, into a
# cache: tecnoballz-data holds MOD files, pachi-data S3M files. They are never committed.
#
#   fetch_modules.sh CACHE_DIR
#
# Afterwards CACHE_DIR/modules/ holds a link to every .mod and .s3m file of the packages,
# named PACKAGE--FILE. A complete cache is left alone. Exits nonzero, with the reason on
# standard error, when no package could be fetched.
set -uo pipefail

if [[ $# -ne 1 || -z $1 ]]; then
  echo "usage: $0 CACHE_DIR" >&2
  exit 2
fi
packages=(tecnoballz-data pachi-data)

mkdir -p "$1" || exit 1
cache=$(cd "$1" && pwd) || exit 1
# Test programs running side by side share the cache: one fetches, the others wait for it.
exec 9>"$cache/.lock"
flock 9
modules=$cache/modules
complete=$modules/.complete
[[ -f $complete ]] && exit 0

for tool in apt-get dpkg-deb; do
  if ! command -v "$tool" >/dev/null; then
    echo "fetch_modules: $tool is not available; the real modules come from Debian packages" >&2
    exit 1
  fi
done

have_deb() { compgen -G "$cache/debs/$1_*.deb" >/dev/null; }

# apt-get download writes into the current folder; one package at a time, so that one
# missing package does not cost the other.
download() {
  (cd "$cache/debs" && apt-get download "$1") >"$cache/download-$1.log" 2>&1
}

mkdir -p "$cache/debs"
updated=no
fetched=()
for package in "${packages[@]}"; do
  if ! have_deb "$package"; then
    if ! download "$package" && [[ $updated == no ]] &&
       grep -qE "Unable to locate package|has no installation candidate" \
         "$cache/download-$package.log"; then
      # The package lists are missing or stale; refreshing them needs root.
      updated=yes
      if [[ $(id -u) -eq 0 ]] && apt-get update >"$cache/update.log" 2>&1; then
        download "$package"
      fi
    fi
  fi
  if have_deb "$package"; then
    fetched+=("$package")
  else
    echo "fetch_modules: could not download $package:" >&2
    tail -n 3 "$cache/download-$package.log" | sed 's/^/  /' >&2
  fi
done

if [[ ${#fetched[@]} -eq 0 ]]; then
  echo "fetch_modules: nothing could be fetched (no network or no package lists?)" >&2
  exit 1
fi

rm -rf "$modules"
mkdir -p "$modules"
count=0
for package in "${fetched[@]}"; do
  tree=$cache/extract/$package
  if [[ ! -d $tree ]]; then
    deb=$(compgen -G "$cache/debs/${package}_*.deb" | head -n 1)
    rm -rf "$tree.partial"
    mkdir -p "$tree.partial"
    if ! dpkg-deb -x "$deb" "$tree.partial"; then
      echo "fetch_modules: cannot unpack $deb" >&2
      rm -rf "$tree.partial"
      continue
    fi
    mv "$tree.partial" "$tree"
  fi
  while IFS= read -r -d '' file; do
    name=$package--$(basename "$file")
    # Two files of one package with the same name keep apart by a number.
    n=2
    while [[ -e $modules/$name || -L $modules/$name ]]; do
      name=$package--$n-$(basename "$file")
      n=$((n + 1))
    done
    ln -s "$file" "$modules/$name"
    count=$((count + 1))
  done < <(find "$tree" -type f \( -iname '*.mod' -o -iname '*.s3m' \) -print0 | sort -z)
done

if [[ $count -eq 0 ]]; then
  echo "fetch_modules: the packages hold no .mod or .s3m file" >&2
  exit 1
fi
if [[ ${#fetched[@]} -eq ${#packages[@]} ]]; then
  touch "$complete"
fi
echo "fetch_modules: $count modules in $modules" >&2
exit 0
