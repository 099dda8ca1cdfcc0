#!/usr/bin/env bash
# Listens to the player on a busy machine: plays a 37.5-second message with
# `tavimo FILE` through a private PulseAudio server while two processes keep
# both cores busy, records what the server played, lines the recording up
# with `tavimo-cli decode` of the same file and counts the gaps (stretches of
# silence the player let in because it fed the server too late).
#
#   bash scripts/listen_test.sh [BUILD_DIR]    # default: build
#
# TAVIMO_LISTEN_KEEP=1 keeps the recording, the reference and the logs.
# Exits 0 when the whole message was heard, sample for sample, without a
# gap; 1 otherwise. The server runs in its own runtime folder and socket, so
# a sound server of the user's is never touched; everything it starts, it
# stops.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
BIN="$BUILD/bin"
REPEATS="${TAVIMO_LISTEN_REPEATS:-0}"  # copies of the sample; 0: as many as make about 37.5 s

for tool in pulseaudio pactl parec python3; do
  command -v "$tool" >/dev/null || { echo "listen test: $tool is missing (bash scripts/setup.sh)" >&2; exit 1; }
done
if [ ! -x "$BIN/tavimo" ] || [ ! -x "$BIN/tavimo-cli" ]; then
  cmake --build "$BUILD" -j2 --target tavimo tavimo-cli
fi

WORK="$(mktemp -d "${TMPDIR:-/tmp}/tavimo-listen.XXXXXX")"
PIDS=()
cleanup() {
  local pid
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    pid="${PIDS[$i]}"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "${TAVIMO_LISTEN_KEEP:-}" ]; then echo "listen test: files kept in $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

# The message: the bundled sample's packets over and over.
if [ "$REPEATS" -le 0 ]; then
  "$BIN/tavimo-cli" decode "$ROOT/samples/sample.slk" "$WORK/sample.wav" >/dev/null 2>&1
  REPEATS=$(python3 -c "import os,sys; print(max(1, round(37.5 / ((os.path.getsize(sys.argv[1]) - 46) / 48000))))" "$WORK/sample.wav")
fi
python3 - "$ROOT/samples/sample.slk" "$WORK/long.slk" "$REPEATS" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
packets, pos = [], 10
while pos + 2 <= len(data):
    (n,) = struct.unpack_from("<h", data, pos)
    if n < 0 or pos + 2 + n > len(data):
        break
    packets.append(data[pos:pos + 2 + n])
    pos += 2 + n
open(sys.argv[2], "wb").write(data[:10] + b"".join(packets) * int(sys.argv[3]))
EOF
"$BIN/tavimo-cli" decode "$WORK/long.slk" "$WORK/reference.wav" >/dev/null 2>&1
SECONDS_LONG=$(python3 -c "import os,sys; print((os.path.getsize(sys.argv[1]) - 46) / 48000)" "$WORK/reference.wav")

# A private sound server: its own runtime folder, socket and home, a sink
# that runs at the message's own format, and nothing else.
mkdir -p "$WORK/runtime" "$WORK/home"
chmod 700 "$WORK/runtime"
export XDG_RUNTIME_DIR="$WORK/runtime" PULSE_RUNTIME_PATH="$WORK/runtime/pulse"
export HOME="$WORK/home" PULSE_SERVER="unix:$WORK/runtime/native"
unset DISPLAY PULSE_LATENCY_MSEC
HOME="$WORK/home" pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --system=false --log-target=file:"$WORK/pulse.log" \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$WORK/runtime/native" \
  -L "module-null-sink sink_name=listen rate=24000 channels=1 format=s16le" &
PIDS+=($!)
for _ in $(seq 50); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.2
done
pactl info >/dev/null 2>&1 || { echo "listen test: the sound server did not start" >&2; cat "$WORK/pulse.log" >&2; exit 1; }

parec -d listen.monitor --format=s16le --rate=24000 --channels=1 --raw >"$WORK/recorded.raw" &
PIDS+=($!)
# Recording has begun once the server's silence reaches the file.
for _ in $(seq 100); do
  [ "$(stat -c %s "$WORK/recorded.raw")" -gt 9600 ] && break
  sleep 0.1
done
for _ in 1 2; do
  bash -c 'while :; do :; done' &
  PIDS+=($!)
done
sleep 0.5

QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=pulseaudio "$BIN/tavimo" "$WORK/long.slk" 2>"$WORK/tavimo.log" &
PIDS+=($!)
# The message, the start of the sound server and some room for gaps.
python3 -c "import time,sys; time.sleep(float(sys.argv[1]) + 6)" "$SECONDS_LONG"

python3 - "$WORK/reference.wav" "$WORK/recorded.raw" <<'EOF'
import sys
ref = open(sys.argv[1], "rb").read()[46:]
rec = open(sys.argv[2], "rb").read()
rate = 24000
window = 2 * 480  # 20 ms of sound that must match to count as found

def find(haystack, needle, start):
    """First even byte offset >= start where needle occurs, or -1."""
    at = haystack.find(needle, start)
    while at >= 0 and at % 2:
        at = haystack.find(needle, at + 1)
    return at

first = next((i for i in range(0, len(ref), 2) if ref[i:i + 2] != b"\0\0"), None)
if first is None:
    sys.exit("listen test: the reference is silent")
# Where the message begins in the recording; should its first 20 ms be hit
# by a gap, the first 20 ms found later on count as one.
gaps, added, lost, longest = 0, 0, 0, 0
r = first
i = find(rec, ref[r:r + window], 0)
while i < 0 and r + window < min(len(ref), first + 48000):
    r += window
    i = find(rec, ref[r:r + window], 0)
if i < 0:
    print(f"listen test: the start of the message was not heard ({len(rec) / 2 / rate:.1f} s recorded)")
    sys.exit(1)
if r > first:
    gaps, lost, longest = 1, (r - first) // 2, (r - first) // 2
while r < len(ref):
    step = min(window, len(ref) - r)
    if rec[i:i + step] == ref[r:r + step]:
        i, r = i + step, r + step
        continue
    if rec[i:i + 2] == ref[r:r + 2]:
        i, r = i + 2, r + 2
        continue
    if i >= len(rec):
        print(f"listen test: the recording ends {(r - first) / 2 / rate:.2f} s into the message")
        sys.exit(1)
    # A gap: silence let in, sound skipped, or both. The recording goes on
    # with the message at the first place where its next sound is found.
    # (The sound between two gaps may be shorter than the window.)
    j, k = i, -1
    while j < len(rec):
        while j < len(rec) and rec[j:j + 2] == b"\0\0":
            j += 2
        end = rec.find(b"\0" * 8, j, j + window)
        needle = rec[j:end if end >= 0 else j + window]
        if len(needle) >= 64:
            k = find(ref, needle, r)
            break
        j += max(len(needle), 2)
    if k < 0:
        print(f"listen test: after {(r - first) / 2 / rate:.2f} s of the message the recording "
              f"no longer matches it anywhere ({gaps} gaps before)")
        sys.exit(1)
    gaps += 1
    added += (j - i) // 2
    lost += (k - r) // 2
    longest = max(longest, (j - i) // 2, (k - r) // 2)
    i, r = j, k
ms = lambda samples: samples * 1000 // rate
print(f"listen test: {len(ref) / 2 / rate:.2f} s message, {gaps} gaps "
      f"({ms(added)} ms of silence let in, {ms(lost)} ms of sound lost, longest {ms(longest)} ms)")
sys.exit(0 if gaps == 0 else 1)
EOF
