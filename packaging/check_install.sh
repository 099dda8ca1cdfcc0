#!/usr/bin/env bash
# Installs a built tree into a scratch prefix and checks that everything a
# user's system needs is there and works from there.
#   check_install.sh BUILD_DIR gui|nogui [ICON_SIZE...]
# ICON_SIZE: the sizes in pixels of the icons the build installs (gui only).
set -euo pipefail
BUILD="$1"
KIND="$2"
shift 2
ICON_SIZES=("$@")
if [ "$KIND" = gui ] && [ "${#ICON_SIZES[@]}" -eq 0 ]; then
  echo "check_install.sh: gui needs the icon sizes" >&2
  exit 2
fi
PREFIX="$(mktemp -d)"
trap 'rm -rf "$PREFIX"' EXIT
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null

files=(
  bin/tavimo-cli
  share/man/man1/tavimo-cli.1.gz
  share/bash-completion/completions/tavimo-cli
  share/zsh/vendor-completions/_tavimo-cli
  share/mime/packages/tavimo.xml
)
if [ "$KIND" = gui ]; then
  files+=(bin/tavimo share/man/man1/tavimo.1.gz share/applications/tavimo.desktop
          share/bash-completion/completions/tavimo)
  for size in "${ICON_SIZES[@]}"; do
    files+=("share/icons/hicolor/${size}x${size}/apps/tavimo.png")
  done
fi
status=0
for f in "${files[@]}"; do
  if [ ! -s "$PREFIX/$f" ]; then
    echo "FAIL: $f was not installed" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] || exit 1

"$PREFIX/bin/tavimo-cli" --version | grep -q '^tavimo-cli [0-9]'
# The man page renders, and the version in it is the program's.
version="$("$PREFIX/bin/tavimo-cli" --version | cut -d' ' -f2)"
zcat "$PREFIX/share/man/man1/tavimo-cli.1.gz" | grep -q "Tavimo $version"
bash -n "$PREFIX/share/bash-completion/completions/tavimo-cli"
if [ "$KIND" = gui ]; then
  for size in 16 48 256; do
    file "$PREFIX/share/icons/hicolor/${size}x${size}/apps/tavimo.png" | grep -q "PNG image data, $size x $size"
  done
  desktop-file-validate "$PREFIX/share/applications/tavimo.desktop"
fi
echo "installed: ${#files[@]} files"
