#!/usr/bin/env bash
# Speech quality of Tavimo's codec and of Speex on the held-out speech.
#
#   bash bench/quality.sh [--corpus DIR] [--out DIR] [--build DIR] [--seconds S]
#
#   --corpus DIR   the speech corpus (default build/corpus); its held-out set
#                  is made with tools/speech/make_corpus.py when missing
#   --out DIR      work folder for references, coded and decoded files
#                  (default build/quality); the table goes to DIR/quality.md
#   --build DIR    build tree holding tavimo-cli and tavimo-codec-eval
#                  (default build; both are built there when missing)
#   --seconds S    score only the first S seconds of the held-out speech
#
# The held-out files (voices and texts that training never sees) are joined
# into one 16 kHz mono reference. Each row codes it, decodes it and scores
# the result against the reference with tavimo-codec-eval (delay aligned by
# cross-correlation; see tools/codec_eval). The bit rate of every row is
# measured the same way: coded file size * 8 / duration.
#
# Comparison rate: narrowband rows (Tavimo at 8 kHz, Speex narrowband) are
# scored at 8 kHz, where both they and the reference are band-limited to
# 4 kHz; every other row is scored at 16 kHz, the reference's own rate.
# Rows compare fairly within one comparison rate; STOI always works at
# 10 kHz as defined.
#
# Needs speexenc/speexdec and sox: bash scripts/setup.sh --bench.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CORPUS="$ROOT/build/corpus"
OUT="$ROOT/build/quality"
BUILD="$ROOT/build"
SECONDS_LIMIT=""
while [ $# -gt 0 ]; do
  case "$1" in
    --corpus) CORPUS="$2"; shift 2 ;;
    --out) OUT="$2"; shift 2 ;;
    --build) BUILD="$2"; shift 2 ;;
    --seconds) SECONDS_LIMIT="$2"; shift 2 ;;
    -h|--help) sed -n '2,26p' "$0"; exit 0 ;;
    *) echo "quality.sh: unknown option '$1'" >&2; exit 2 ;;
  esac
done

CLI="$BUILD/bin/tavimo-cli"
EVAL="$BUILD/bin/tavimo-codec-eval"

# ---- The codec under test: change these when the command line changes. ----
# our_encode IN.wav OUT.slk RATE_KHZ BITS_PER_S
our_encode() { "$CLI" encode "$1" -o "$2" --rate "$3" --bitrate "$4" >/dev/null; }
# our_decode IN.slk OUT.wav
our_decode() { "$CLI" decode "$1" -o "$2" >/dev/null; }
# True when the encoder exists.
our_available() { "$CLI" --help 2>/dev/null | grep -Eq '^[[:space:]]+encode[[:space:]]'; }
# Rows: internal rate (kHz) : target bit rate (bit/s).
OUR_ROWS="8:8000 8:12000 12:12000 12:16000 16:10000 16:12000 16:16000 16:24000 16:32000 24:24000 24:32000 24:40000"

# ---- Speex rows: mode : quality [: raw]. ----
# Speex runs at its defaults (the encoder's high-pass filter and the
# decoder's perceptual enhancement on), as its users hear it. Both shift the
# phase of the strong 100-300 Hz fundamental of the held-out voice, which
# costs Speex most of its segmental SNR; the "raw" rows turn both off to show
# how much.
SPEEX_ROWS="nb:2 nb:4 nb:6 nb:8 nb:10 nb:10:raw wb:2 wb:4 wb:5 wb:6 wb:7 wb:8 wb:8:raw wb:9 wb:10 uwb:4 uwb:6 uwb:8 uwb:10"

for tool in sox speexenc speexdec python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "quality.sh: $tool is missing; run: bash scripts/setup.sh --bench" >&2
    exit 1
  fi
done

if [ ! -x "$EVAL" ] || [ ! -x "$CLI" ]; then
  echo "quality.sh: building tavimo-cli and tavimo-codec-eval in $BUILD" >&2
  bash "$ROOT/scripts/build.sh" "$BUILD" -DTAVIMO_BUILD_GUI=OFF >/dev/null
fi

if [ ! -f "$CORPUS/heldout/manifest.tsv" ]; then
  echo "quality.sh: making the held-out speech in $CORPUS" >&2
  python3 "$ROOT/tools/speech/make_corpus.py" "$CORPUS" --set heldout
fi

mkdir -p "$OUT"
REF="$OUT/reference_16k.wav"
# The reference: every held-out file in manifest order at 16 kHz, joined.
parts="$OUT/parts"
rm -rf "$parts"
mkdir -p "$parts"
i=0
while IFS=$'\t' read -r file _; do
  [ "$file" = "file" ] && continue
  sox "$CORPUS/$file" -r 16000 -c 1 -b 16 "$parts/$(printf '%05d' "$i").wav"
  i=$((i + 1))
done < "$CORPUS/heldout/manifest.tsv"
if [ -n "$SECONDS_LIMIT" ]; then
  sox "$parts"/*.wav "$REF" trim 0 "$SECONDS_LIMIT"
else
  sox "$parts"/*.wav "$REF"
fi
rm -rf "$parts"
DURATION="$(soxi -D "$REF")"
sox "$REF" -r 8000 "$OUT/reference_8k.wav"
sox "$REF" -r 32000 "$OUT/reference_32k.wav"
echo "quality.sh: held-out reference: $i files, $DURATION s" >&2

kbps() { python3 -c "import os,sys; print('%.2f' % (os.path.getsize(sys.argv[1]) * 8 / float(sys.argv[2]) / 1000))" "$1" "$DURATION"; }

TABLE="$OUT/quality.md"
{
  echo "| codec | mode | kbit/s | scored at | SegSNR (dB) | LSD (dB) | MCD (dB) | STOI |"
  echo "|---|---|---:|---:|---:|---:|---:|---:|"
} > "$TABLE"

# row CODEC MODE CODED_FILE DECODED_WAV COMPARE_RATE
row() {
  local scores
  if ! scores="$("$EVAL" "$REF" "$4" --rate "$5" --tsv 2>"$OUT/eval.log")"; then
    echo "quality.sh: scoring $1 $2 failed: $(cat "$OUT/eval.log")" >&2
    return 1
  fi
  IFS=$'\t' read -r _ _ _ _ _ segsnr lsd mcd stoi <<<"$scores"
  printf '| %s | %s | %s | %s kHz | %s | %s | %s | %s |\n' "$1" "$2" "$(kbps "$3")" "$(($5 / 1000))" \
    "$segsnr" "$lsd" "$mcd" "$stoi" | tee -a "$TABLE" >&2
}

if our_available; then
  for r in $OUR_ROWS; do
    rate="${r%%:*}"
    bits="${r##*:}"
    slk="$OUT/tavimo_${rate}k_${bits}.slk"
    wav="$OUT/tavimo_${rate}k_${bits}.wav"
    # The player holds at most 125 s, so the reference is coded in pieces of
    # 120 s; the pieces' decoded audio is joined again, and the bit rate
    # counts all their bytes.
    rm -f "$OUT"/piece_*
    pieces="$(python3 -c "import math,sys; print(math.ceil(float(sys.argv[1]) / 120))" "$DURATION")"
    for ((k = 0; k < pieces; k++)); do
      sox "$REF" "$OUT/piece_$k.in.wav" trim $((k * 120)) 120
      our_encode "$OUT/piece_$k.in.wav" "$OUT/piece_$k.slk" "$rate" "$bits"
      our_decode "$OUT/piece_$k.slk" "$OUT/piece_$k.wav"
    done
    cat $(for ((k = 0; k < pieces; k++)); do echo "$OUT/piece_$k.slk"; done) > "$slk"
    sox $(for ((k = 0; k < pieces; k++)); do echo "$OUT/piece_$k.wav"; done) "$wav"
    rm -f "$OUT"/piece_*
    compare=16000
    [ "$rate" = 8 ] && compare=8000
    row "Tavimo" "${rate} kHz, target $((bits / 1000)) kbit/s" "$slk" "$wav" "$compare"
  done
else
  echo "quality.sh: skipping Tavimo's rows: '$CLI encode' does not exist yet" >&2
  echo "| Tavimo | (skipped: no encode command yet) | | | | | | |" >> "$TABLE"
fi

for r in $SPEEX_ROWS; do
  IFS=: read -r mode quality raw <<<"$r"
  encflags=()
  decflags=()
  suffix=""
  if [ "$raw" = raw ]; then
    encflags=(--no-highpass)
    decflags=(--no-enh)
    suffix="_raw"
  fi
  case "$mode" in
    nb) flag=--narrowband; in="$OUT/reference_8k.wav"; compare=8000; name="narrowband" ;;
    wb) flag=--wideband; in="$REF"; compare=16000; name="wideband" ;;
    uwb) flag=--ultra-wideband; in="$OUT/reference_32k.wav"; compare=16000; name="ultra-wideband" ;;
  esac
  spx="$OUT/speex_${mode}_q${quality}${suffix}.spx"
  wav="$OUT/speex_${mode}_q${quality}${suffix}.wav"
  speexenc "$flag" --quality "$quality" "${encflags[@]}" "$in" "$spx" 2>/dev/null
  speexdec "${decflags[@]}" "$spx" "$wav" 2>/dev/null
  [ -n "$suffix" ] && name="$name (no high-pass, no enhancement)"
  row "Speex" "$name, quality $quality" "$spx" "$wav" "$compare"
done

echo "quality.sh: table written to $TABLE" >&2
cat "$TABLE"
