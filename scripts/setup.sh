#!/usr/bin/env bash
# Installs the Debian packages Tavimo needs. Safe to run again: only missing
# packages are installed.
#
#   bash scripts/setup.sh            # build, run and test (what CI needs)
#   bash scripts/setup.sh --bench    # + benchmark peers and tools
#   bash scripts/setup.sh --train    # + the speech synthesisers and texts for table training
#   bash scripts/setup.sh --all      # everything above
#
# Runs as root directly, otherwise through sudo. Without either it lists the
# missing packages and the command that installs them, and exits 1.
set -euo pipefail

BASE=(
  # build
  build-essential cmake ninja-build pkg-config git python3
  libcli11-dev
  libflac-dev libmp3lame-dev libmpg123-dev libsoxr-dev libfftw3-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libsdl2-dev
  # tests, fuzzing and sanitizers
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev valgrind
  sox flac lame mpg123 espeak-ng
  desktop-file-utils shared-mime-info xdg-utils libfile-mimeinfo-perl man-db dpkg-dev file
  pulseaudio pulseaudio-utils
  # what the player needs at run time
  fonts-noto-cjk qt6-translations-l10n
)
BENCH=(speex hyperfine flite)
TRAIN=(espeak-ng festival flite festvox-kallpc16k festvox-kdlpc16k festvox-us-slt-hts
       fortunes fortunes-zh)

PACKAGES=("${BASE[@]}")
for arg in "$@"; do
  case "$arg" in
    --bench) PACKAGES+=("${BENCH[@]}") ;;
    --train) PACKAGES+=("${TRAIN[@]}") ;;
    --all) PACKAGES+=("${BENCH[@]}" "${TRAIN[@]}") ;;
    *) echo "setup: unknown option '$arg' (use --bench, --train or --all)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO=(sudo)
  else
    echo "setup: these Debian packages are missing: ${missing[*]}" >&2
    echo "setup: installing them needs root, and sudo is not available. As root, run:" >&2
    echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
    echo "setup: then run this script again." >&2
    exit 1
  fi
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
