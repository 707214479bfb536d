#!/usr/bin/env bash
# The headless mode writes a 960 x 640 screenshot of the chosen frame.
set -euo pipefail
bin=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export XDG_DATA_HOME="$out/data"  # a save of its own
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$out}  # where none is set, the sound client keeps its files here, not in TMPDIR
"$bin" --headless --frames 120 --screenshot-dir "$out/shots" --screenshot-frames 60
png="$out/shots/frame_00060.png"
[ -f "$png" ] || { echo "no screenshot at $png"; ls -la "$out/shots" || true; exit 1; }
# PNG header: width and height are big-endian at bytes 16..23.
size=$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ')
[ "$size" = " 0 0 3 192 0 0 2 128" ] || { echo "unexpected size bytes:$size"; exit 1; }
echo "ok: $png is 960x640"
