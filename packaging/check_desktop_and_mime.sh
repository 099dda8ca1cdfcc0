#!/usr/bin/env bash
# Checks the desktop integration as the desktop sees it: the .desktop file
# validates and opens one file with the player, and the voice file type is
# recognised by its tag and its names in a private XDG_DATA_HOME -- without
# taking real AMR files, which keep their own type.
#   check_desktop_and_mime.sh PACKAGING_SOURCE_DIR
set -euo pipefail
SRC="$1"
for tool in desktop-file-validate update-mime-database xdg-mime mimetype; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done

desktop-file-validate "$SRC/tavimo.desktop"
grep -qx 'Exec=tavimo %f' "$SRC/tavimo.desktop"
grep -qx 'MimeType=audio/x-tavimo-voice;' "$SRC/tavimo.desktop"

TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
mkdir -p "$TMP/data/mime/packages" "$TMP/files"
cp "$SRC/tavimo-voice.xml" "$TMP/data/mime/packages/tavimo.xml"
XDG_DATA_HOME="$TMP/data" update-mime-database "$TMP/data/mime"

voice() { printf '\002#!SILK_V3\003\000abc'; }
voice > "$TMP/files/voice.slk"
voice > "$TMP/files/voice.aud"
voice > "$TMP/files/voice.amr"
voice > "$TMP/files/voice-without-extension"
printf 'cut short' > "$TMP/files/cut.aud"
printf '#!AMR\n\074\110\365\037\000\000' > "$TMP/files/real.amr"

status=0
expect() {
  local got
  got="$(XDG_DATA_HOME="$TMP/data" XDG_DATA_DIRS=/usr/local/share:/usr/share \
         xdg-mime query filetype "$TMP/files/$1")"
  if [ "$got" = "$2" ]; then
    echo "ok: $1 is $got"
  else
    echo "FAIL: $1 is $got, expected $2" >&2
    status=1
  fi
}
expect voice.slk audio/x-tavimo-voice
expect voice.aud audio/x-tavimo-voice
expect voice.amr audio/x-tavimo-voice
expect voice-without-extension audio/x-tavimo-voice
expect cut.aud audio/x-tavimo-voice
expect real.amr audio/AMR
exit "$status"
