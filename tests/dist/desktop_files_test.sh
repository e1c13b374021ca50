#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo pass their validators, and the entry names the
# installed program and icon. SOURCE and BUILT name the folders of the entry and the
# configured metainfo.
set -uo pipefail
fail=0
entry="$SOURCE/org.korvai.korvai.desktop"
desktop-file-validate "$entry" || fail=1
appstreamcli validate --no-net --pedantic "$BUILT/org.korvai.korvai.metainfo.xml" || fail=1
grep -qx 'Exec=korvai' "$entry" || { echo "FAIL: the entry does not run korvai" >&2; fail=1; }
grep -qx 'Icon=korvai' "$entry" || { echo "FAIL: the entry's icon is not korvai" >&2; fail=1; }
for size in 32 48 64 128 256; do
  file "$BUILT/icons/${size}x$size/korvai.png" | grep -q "PNG image data, $size x $size" ||
    { echo "FAIL: no ${size}x$size icon" >&2; fail=1; }
done
exit $fail
