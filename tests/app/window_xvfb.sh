#!/usr/bin/env bash
# The windowed mode runs 300 frames in a real window under Xvfb and exits 0,
# running the terminate path once; SIGTERM there runs it once too and exits 143.
set -euo pipefail
bin=$1
if ! command -v xvfb-run >/dev/null; then
  echo "xvfb-run is not installed"; exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export XDG_DATA_HOME="$out/data"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$out}  # where none is set, the sound client keeps its files here, not in TMPDIR
env -u WAYLAND_DISPLAY xvfb-run -a -s "-screen 0 1280x800x24" \
  "$bin" --frames 300 --screenshot-dir "$out" --screenshot-frames 300 2>"$out/log"
[ -f "$out/frame_00300.png" ] || { echo "no frame 300 screenshot"; exit 1; }
n=$(grep -c "game log basic record 4" "$out/log" || true)
[ "$n" = 1 ] || { echo "the terminate path ran $n times"; cat "$out/log"; exit 1; }
# A blank or one-colour frame compresses to a few kB; the logo screen's card does not.
size=$(stat -c %s "$out/frame_00300.png")
[ "$size" -gt 10000 ] || { echo "frame 300 looks blank ($size bytes)"; exit 1; }
echo "ok: 300 frames in a window"

# The game in a window, stopped by SIGTERM once its main loop runs (its 30th
# frame is on disk; a signal during start-up would meet the default action).
status=0
env -u WAYLAND_DISPLAY xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  "$1" --screenshot-dir "$3" --screenshot-frames 30 2>"$2" & pid=$!
  until [ -f "$3/frame_00030.png" ] || [ "$SECONDS" -ge 600 ]; do  # up to 10 minutes of this shell
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$pid"
  wait "$pid"' _ "$bin" "$out/log2" "$out/shots2" || status=$?
[ "$status" = 143 ] || { echo "exit status $status after SIGTERM, not 143"; cat "$out/log2"; exit 1; }
n=$(grep -c "game log basic record 4" "$out/log2" || true)
[ "$n" = 1 ] || { echo "after SIGTERM the terminate path ran $n times"; cat "$out/log2"; exit 1; }
echo "ok: SIGTERM in a window saves and exits 143"
