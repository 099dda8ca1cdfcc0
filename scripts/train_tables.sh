#!/usr/bin/env bash
# Trains the decoder's statistical tables from synthetic speech and writes
# them to silk/data/trained_tables.txt. Never run by the build or CI (the
# committed table file is what builds); tools/train/README.md describes the
# method step by step.
#
#   bash scripts/train_tables.sh [--corpus DIR] [--work DIR] [--rounds N] [--jobs N] [--out FILE]
#
#   --corpus DIR  the speech corpus (default build/corpus); its training set is
#                 made with tools/speech/make_corpus.py when missing
#   --work DIR    build tree and round outputs (default build/train-tables)
#   --rounds N    at most N rounds of coding and re-estimation (default 6)
#   --jobs N      encoder threads (default: the number of cores; the result
#                 does not depend on it)
#   --out FILE    where the settled tables go (default silk/data/trained_tables.txt)
#
# Each round builds tavimo-train-tables with the previous round's tables
# compiled in (-DTAVIMO_TRAINED_TABLES), codes the whole training set with
# them, and re-estimates the tables from what the encoder saw. The rounds
# stop when the tables have settled: from one round to the next the mean bits
# per frame change by less than 0.5 % and the weighted NLSF distance and the
# normalised LTP error by less than 2 %. The tables of the last round that was
# measured are the result; WORK/curve.tsv holds the figures of every round.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CORPUS="$ROOT/build/corpus"
WORK="$ROOT/build/train-tables"
ROUNDS=6
JOBS="$(nproc)"
OUT="$ROOT/silk/data/trained_tables.txt"
while [ $# -gt 0 ]; do
  case "$1" in
    --corpus) CORPUS="$2"; shift 2 ;;
    --work) WORK="$2"; shift 2 ;;
    --rounds) ROUNDS="$2"; shift 2 ;;
    --jobs) JOBS="$2"; shift 2 ;;
    --out) OUT="$2"; shift 2 ;;
    -h|--help) sed -n '2,23p' "$0"; exit 0 ;;
    *) echo "train_tables.sh: unknown option '$1'" >&2; exit 2 ;;
  esac
done

START_TIME=$(date +%s)
if [ ! -f "$CORPUS/train/manifest.tsv" ]; then
  echo "train_tables: making the training speech in $CORPUS" >&2
  python3 "$ROOT/tools/speech/make_corpus.py" "$CORPUS" --set train
fi

mkdir -p "$WORK"
BUILD="$WORK/build"
cp "$ROOT/tools/train/start_tables.txt" "$WORK/tables-0.txt"
cp "$WORK/tables-0.txt" "$WORK/current.txt"
GEN=()
if command -v ninja >/dev/null 2>&1; then GEN=(-G Ninja); fi
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" "${GEN[@]}" -DCMAKE_BUILD_TYPE=Release -DTAVIMO_BUILD_GUI=OFF \
    -DTAVIMO_BUILD_TESTS=OFF -DTAVIMO_TRAINED_TABLES="$WORK/current.txt" >/dev/null
fi

# Figures of a round's tables (the "all settings" line of its figures file):
# bits per frame, NLSF distance, LTP error.
figures() { awk -F'\t' '$1 == 0 { print $4, $5, $7 }' "$1"; }
settled() {  # previous current
  python3 - "$1" "$2" <<'PY'
import sys
a = [float(x) for x in sys.argv[1].split()]
b = [float(x) for x in sys.argv[2].split()]
limits = [0.005, 0.02, 0.02]
sys.exit(0 if all(abs(y - x) <= l * abs(x) for x, y, l in zip(a, b, limits)) else 1)
PY
}

printf 'round\trate_khz\tbit_rate\tframes\tbits_per_frame\tnlsf_distance\tnlsf_bits\tltp_error\tltp_bits\tpitch_bits\tgain_bits\tsegsnr_db\n' > "$WORK/curve.tsv"
RESULT=""
# The header every round's table file starts with.
cat > "$WORK/header.txt" <<HDR
# Statistical tables of the Tavimo SILK decoder, trained from speech.
#
# Made by scripts/train_tables.sh (tools/train, method in tools/train/README.md):
# the synthetic training speech of tools/speech (text-to-speech voices only,
# never the held-out set) coded by Tavimo's encoder at the four internal rates
# and several bit rates, the codebooks and symbol statistics re-estimated from
# what the encoder saw, round after round until they settled. The entries the
# bitstream format fixes stand at their places; the resampler kernel is kept.
#
# These tables are the format of every voice file Tavimo's encoder writes:
# changing them makes every such file decode as noise. Do not edit by hand.
#
# Format: '#' starts a comment; "[name]" starts a table; values are decimal
# integers separated by whitespace or commas. Multi-dimensional tables are
# row-major.
HDR
PREVIOUS=""
for ((r = 0; r < ROUNDS; ++r)); do
  cp "$WORK/tables-$r.txt" "$WORK/current.txt"
  cmake --build "$BUILD" -j"$JOBS" --target tavimo-train-tables >/dev/null
  FRESH=()
  if [ "$r" -eq 0 ]; then FRESH=(--fresh); fi
  echo "train_tables: round $((r + 1)): coding with tables-$r.txt" >&2
  "$BUILD/bin/tavimo-train-tables" --corpus "$CORPUS/train" --tables "$WORK/tables-$r.txt" \
    --out "$WORK/tables-$((r + 1)).txt" --figures "$WORK/figures-$r.tsv" --log "$WORK/estimate-$((r + 1)).log" \
    --header "$WORK/header.txt" --jobs "$JOBS" "${FRESH[@]}" >/dev/null
  awk -v r="$r" 'NR > 1 { print r "\t" $0 }' "$WORK/figures-$r.tsv" >> "$WORK/curve.tsv"
  CURRENT="$(figures "$WORK/figures-$r.tsv")"
  echo "train_tables: tables-$r: bits/frame, NLSF distance, LTP error: $CURRENT" >&2
  RESULT="$WORK/tables-$r.txt"
  if [ -n "$PREVIOUS" ] && settled "$PREVIOUS" "$CURRENT"; then
    echo "train_tables: settled after $r rounds of re-estimation" >&2
    break
  fi
  PREVIOUS="$CURRENT"
done
if [ "$RESULT" = "$WORK/tables-0.txt" ]; then
  echo "train_tables: no round was trained" >&2
  exit 1
fi
cp "$RESULT" "$OUT"
echo "train_tables: $(basename "$RESULT") -> $OUT ($(( $(date +%s) - START_TIME )) s)" >&2
