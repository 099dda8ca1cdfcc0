#!/usr/bin/env bash
# Instructions per output sample of the decoder, counted by valgrind's
# callgrind (repeatable on a busy machine, unlike timings). Every stream is
# decoded to 24 kHz as the loader does; only the decoding is counted, not the
# building or reading of the stream.
#
#   scripts/callgrind.sh [BUILD_DIR]   (a Release build with -DTAVIMO_BUILD_BENCH=ON;
#                                       tavimo-decode-once and tavimo-encode-wav built)
#
# Streams:
#  - synthetic: a fixed 10 s stream per internal rate, voiced-heavy and
#    unvoiced-heavy with a few lost packets; "lossy" is the 24 kHz voiced one
#    with 45 % of its packets lost and no copies (heavy concealment).
#  - speech: text-to-speech read by two voices, made here at benchmark time
#    (the codec's tables may be retrained, so coded files are not kept):
#    espeak-ng's en-us voice (the voice to tune on) and flite's rms voice
#    (held out: measure on it, never tune on it), resampled with sox and
#    coded by tavimo-encode-wav at fixed settings (24 kHz at 32 kbit/s,
#    16 kHz at 24 kbit/s, one frame per packet). "lossy" drops 45 % of the
#    24 kHz packets (a fixed pattern) for heavy concealment. Skipped with a
#    note when espeak-ng, flite or sox is missing (scripts/setup.sh --bench).
#
# Set TAVIMO_CALLGRIND_KEEP=DIR to keep the callgrind output files and the
# speech files there (for callgrind_annotate).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build-bench}"
DRIVER="$BUILD/bin/tavimo-decode-once"
ENCODER="$BUILD/bin/tavimo-encode-wav"
if [ ! -x "$DRIVER" ]; then
  echo "callgrind.sh: $DRIVER not found; build with -DTAVIMO_BUILD_BENCH=ON first" >&2
  exit 1
fi
command -v valgrind >/dev/null || { echo "callgrind.sh: valgrind is not installed" >&2; exit 1; }

OUT="${TAVIMO_CALLGRIND_KEEP:-$(mktemp -d)}"
mkdir -p "$OUT"
cleanup() { if [ -z "${TAVIMO_CALLGRIND_KEEP:-}" ]; then rm -rf "$OUT"; fi; }
trap cleanup EXIT

# count NAME ARGS...: one decode under callgrind, one table row.
count() {
  local name="$1" rate="$2" kind="$3"
  shift 3
  local file="$OUT/callgrind.$name"
  local samples ir
  samples=$(valgrind --tool=callgrind --toggle-collect=RunDecode --callgrind-out-file="$file" \
    "$DRIVER" "$@" 2>/dev/null)
  ir=$(awk '/^(summary|totals):/ { print $2; exit }' "$file")
  printf '%-10s %-30s %10d %14d %12.1f\n' "$rate" "$kind" "$samples" "$ir" \
    "$(awk -v a="$ir" -v b="$samples" 'BEGIN { print a / b }')"
}

printf '%-10s %-30s %10s %14s %12s\n' "rate" "stream" "samples" "instructions" "per sample"
for kind in voiced unvoiced; do
  for rate in 8 12 16 24; do
    count "$rate.$kind" "$rate kHz" "synthetic $kind" "$rate" "$kind" 10
  done
done
count "24.lossy" "24 kHz" "synthetic voiced, lossy" 24 lossy 10

# Speech: the same text read by both voices.
TEXT="The quick brown fox jumps over the lazy dog. She sells sea shells by the sea shore, \
and the shells she sells are surely sea shells. We will meet at the station at half past \
seven tomorrow morning, so please do not be late. How much wood would a woodchuck chuck \
if a woodchuck could chuck wood?"
missing=()
for tool in espeak-ng flite sox; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if [ ! -x "$ENCODER" ]; then missing+=("$ENCODER"); fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "(speech streams skipped: ${missing[*]} missing; bash scripts/setup.sh --bench)"
  exit 0
fi
espeak-ng -v en-us -s 160 -w "$OUT/espeak.wav" "$TEXT"
flite -voice rms -t "$TEXT" -o "$OUT/rms.wav"
for voice in espeak rms; do
  label="speech $voice"
  if [ "$voice" = rms ]; then label="speech rms (held out)"; fi
  for rate in 24 16; do
    bitrate=$([ "$rate" = 24 ] && echo 32000 || echo 24000)
    sox -q "$OUT/$voice.wav" -r "${rate}000" -b 16 -c 1 "$OUT/$voice$rate.wav"
    "$ENCODER" "$OUT/$voice$rate.wav" "$OUT/$voice$rate.slk" --rate "$rate" --bitrate "$bitrate" \
      --frames 1 >/dev/null
    count "$voice$rate" "$rate kHz" "$label" --file "$OUT/$voice$rate.slk"
  done
  count "${voice}24.lossy" "24 kHz" "$label, lossy" --file "$OUT/${voice}24.slk" --lose 45
done
