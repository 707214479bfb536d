#!/usr/bin/env bash
# The sprite scene through the present path, headless, in a window (under
# xvfb-run) and in a window that takes the copying path, in interleaved rounds;
# prints each round's frame times in ms per sprite count.
#   bench/sprite_scene.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
build=${1:-build}
rounds=${2:-3}
bin=$build/bench/bench_sprite_present
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed"; exit 1; }
frame_times() {
  "$@" --benchmark_min_time=1 --benchmark_format=csv 2>/dev/null |
    awk -F, '/BM_SpritePresentFrame/ { split($1, n, "/"); printf " %s:%.2f", n[2], $3 }'
}
for r in $(seq "$rounds"); do
  echo "round $r headless:$(frame_times "$bin")"
  for mode in window copy; do
    echo "round $r $mode: $(frame_times env -u WAYLAND_DISPLAY xvfb-run -a -s "-screen 0 1280x800x24" "$bin" --$mode)"
  done
done
