#!/usr/bin/env bash
# The main job: install what is needed, build, and convert the bundled sample
# voice file (samples/sample.slk) to build/out/sample.wav.
#   bash scripts/run.sh               the bundled sample
#   bash scripts/run.sh IN OUT        IN converted to OUT (.wav, .flac or .mp3)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ "$#" -ne 0 ] && [ "$#" -ne 2 ]; then
  echo "usage: bash scripts/run.sh [IN OUT]" >&2
  echo "  without arguments: converts the bundled sample to build/out/sample.wav" >&2
  echo "  with IN and OUT: converts IN to OUT; the format follows OUT's extension" >&2
  exit 2
fi
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh" "$ROOT/build" -DCMAKE_BUILD_TYPE=Release
if [ "$#" -eq 2 ]; then
  "$ROOT/build/bin/tavimo-cli" decode "$1" "$2"
else
  "$ROOT/build/bin/tavimo-cli"
fi
