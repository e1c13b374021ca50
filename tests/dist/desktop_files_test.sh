#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo pass their validators, and the entry names the
# installed program and icon. SOURCE and BUILT name the folders of the entry and the
# configured metainfo.
set -uo pipefail
fail=0
entry="$SOURCE/org.korvai.korvai.desktop"
player="$SOURCE/org.korvai.korvai-play.desktop"
desktop-file-validate "$entry" || fail=1
desktop-file-validate "$player" || fail=1
appstreamcli validate --no-net --pedantic "$BUILT/org.korvai.korvai.metainfo.xml" || fail=1
grep -qx 'Exec=korvai' "$entry" || { echo "FAIL: the entry does not run korvai" >&2; fail=1; }
grep -qx 'Icon=korvai' "$entry" || { echo "FAIL: the entry's icon is not korvai" >&2; fail=1; }
# korvai-play is what a double click on a module runs, in a terminal for its keys and status.
grep -qx 'Exec=korvai-play %F' "$player" || { echo "FAIL: the player's entry does not run korvai-play on the files" >&2; fail=1; }
grep -qx 'Terminal=true' "$player" || { echo "FAIL: the player's entry is not in a terminal" >&2; fail=1; }
# The types shared-mime-info gives MOD and S3M files.
for type in audio/x-mod audio/x-s3m; do
  grep -q "^MimeType=.*$type;" "$player" || { echo "FAIL: the player's entry does not take $type" >&2; fail=1; }
  if [[ -f /usr/share/mime/packages/freedesktop.org.xml ]]; then
    grep -q "<mime-type type=\"$type\">" /usr/share/mime/packages/freedesktop.org.xml ||
      { echo "FAIL: shared-mime-info has no $type" >&2; fail=1; }
  fi
done
for size in 32 48 64 128 256; do
  file "$BUILT/icons/${size}x$size/korvai.png" | grep -q "PNG image data, $size x $size" ||
    { echo "FAIL: no ${size}x$size icon" >&2; fail=1; }
done
exit $fail
