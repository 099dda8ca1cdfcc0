#!/usr/bin/env bash
# Makes the bundled speech samples: a short Mandarin message (samples/sample.slk,
# the file `tavimo-cli` without arguments and scripts/run.sh convert) and a
# short English one (samples/sample_en.slk), spoken by Debian's synthesisers
# (no recording of a person), then encoded at the encoder's default settings.
# Both are pinned by tests (tests/silk/test_trained_tables.cpp): they must
# decode the same for as long as the trained tables stay.
#
#   bash samples/make_samples.sh [BUILD_DIR]
#
# Step 1 writes BUILD_DIR/samples/speech_zh.wav and speech_en.wav (default
# BUILD_DIR: build) and checks that each lasts 3 to 8 seconds. Step 2 runs
#   tavimo-cli encode -f WAV -o samples/sample.slk (and samples/sample_en.slk)
# with BUILD_DIR/bin/tavimo-cli; it fails with a clear message while the
# converter has no encode command. Both steps are deterministic for a given
# set of installed packages.
#
# Voices: Mandarin by espeak-ng (the cmn-latn-pinyin voice with the f3
# variant, reading pinyin, which Debian's espeak-ng pronounces as Mandarin),
# English by festival's cmu_us_slt_arctic_hts voice. Neither is the held-out
# voice of the quality benchmark (flite's rms, and espeak-ng's m8 variant for
# Mandarin). Needs espeak-ng, festival and festvox-us-slt-hts:
# bash scripts/setup.sh --train.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
OUT="$BUILD/samples"
mkdir -p "$OUT"

# 你好，这是一条语音消息。我们下午三点在图书馆见面吧。
ZH_PINYIN="ni3 hao3, zhe4 shi4 yi4 tiao2 yu3 yin1 xiao1 xi5. wo3 men5 xia4 wu3 san1 dian3 zai4 tu2 shu1 guan3 jian4 mian4 ba5."
EN_TEXT="Hello, this is a voice message. The weather is lovely today, so let's meet at the library at three this afternoon."

for tool in espeak-ng text2wave sox; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "make_samples: $tool is missing; run: bash scripts/setup.sh --train" >&2
    exit 1
  fi
done

espeak-ng -b 1 -v cmn-latn-pinyin+f3 -s 160 -w "$OUT/speech_zh.wav" "$ZH_PINYIN"
printf '%s\n' "$EN_TEXT" > "$OUT/speech_en.txt"
text2wave -eval "(voice_cmu_us_slt_arctic_hts)" "$OUT/speech_en.txt" -o "$OUT/speech_en.wav"
rm -f "$OUT/speech_en.txt"

for f in speech_zh speech_en; do
  seconds="$(soxi -D "$OUT/$f.wav")"
  if ! python3 -c "import sys; sys.exit(0 if 3 <= float(sys.argv[1]) <= 8 else 1)" "$seconds"; then
    echo "make_samples: $f.wav lasts $seconds s, outside 3 to 8 s" >&2
    exit 1
  fi
  echo "make_samples: $OUT/$f.wav ($seconds s)"
done

CLI="$BUILD/bin/tavimo-cli"
if [ ! -x "$CLI" ] || ! "$CLI" --help 2>/dev/null | grep -Eq '^[[:space:]]+encode[[:space:]]'; then
  echo "make_samples: cannot encode: $CLI has no 'encode' command yet." >&2
  echo "make_samples: the WAV files are in $OUT; samples/*.slk were not made." >&2
  exit 1
fi
for pair in speech_zh:sample speech_en:sample_en; do
  f="${pair%%:*}"
  name="${pair#*:}"
  "$CLI" encode -f "$OUT/$f.wav" -o "$ROOT/samples/$name.slk"
  echo "make_samples: samples/$name.slk"
done
