#!/usr/bin/env bash
# Builds and runs every test: a Release build, then the whole suite again in
# an AddressSanitizer + UndefinedBehaviorSanitizer build, then the decoder,
# loader and encoder suites in a Release build on the decoder's plain
# (portable) kernels.
#   bash scripts/test.sh            # all three builds
#   TAVIMO_SKIP_SANITIZE=1 bash scripts/test.sh   # without the sanitizer build
#   TAVIMO_SKIP_PORTABLE=1 bash scripts/test.sh   # without the portable build
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/setup.sh"

export QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER=disk

echo "== Release build and tests =="
bash "$ROOT/scripts/build.sh" "$ROOT/build" -DCMAKE_BUILD_TYPE=Release
ctest --test-dir "$ROOT/build" --output-on-failure -j"$(nproc)"

if [ "${TAVIMO_SKIP_SANITIZE:-0}" != "1" ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests =="
  bash "$ROOT/scripts/build.sh" "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DTAVIMO_SANITIZE=ON
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir "$ROOT/build-asan" --output-on-failure -j"$(nproc)"
fi

if [ "${TAVIMO_SKIP_PORTABLE:-0}" != "1" ]; then
  # The plain forms of the decoder's kernels are what a CPU without SSE2 runs;
  # the golden outputs must come out the same on them, and the encoder's
  # reconstruction must still equal the decoder's output.
  echo "== Portable kernels: Release build, decoder, loader and encoder suites =="
  PORTABLE="$ROOT/build-portable"
  GEN=()
  if command -v ninja >/dev/null 2>&1; then GEN=(-G Ninja); fi
  cmake -S "$ROOT" -B "$PORTABLE" "${GEN[@]}" -DCMAKE_BUILD_TYPE=Release -DTAVIMO_BUILD_GUI=OFF \
    -DCMAKE_CXX_FLAGS=-DTAVIMO_PORTABLE_KERNELS >/dev/null
  cmake --build "$PORTABLE" -j"$(nproc)" --target silk_tests loader_tests encoder_tests
  (cd "$PORTABLE" && ./bin/silk_tests --gtest_brief=1 && ./bin/loader_tests --gtest_brief=1 &&
    ./bin/encoder_tests --gtest_brief=1)
fi
