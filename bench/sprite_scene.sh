#!/usr/bin/env bash
# The sprite scene through the present path, headless, in a window (under
# xvfb-run) and in a window that takes the copying path, and, where it was built
# (SFML installed), the peer drawing the same scene with SFML's vertex array in a
# window; in interleaved rounds. Prints each round's frame times in ms per sprite
# count (0 sprites: an empty frame, that is the present or swap alone), then the
# medians over the rounds.
#   bench/sprite_scene.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
build=${1:-build}
rounds=${2:-3}
bin=$build/bench/bench_sprite_present
peer=$build/bench/bench_sprite_sfml
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed"; exit 1; }
frame_times() {
  "$@" --benchmark_min_time=1 --benchmark_format=csv 2>/dev/null |
    awk -F, '/BM_/ { split($1, n, "/"); printf " %s:%.2f", n[2], $3 }'
}
in_window() { env -u WAYLAND_DISPLAY xvfb-run -a -s "-screen 0 1280x800x24" "$@"; }
modes="headless window copy"
[ -x "$peer" ] && modes="$modes sfml"
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for r in $(seq "$rounds"); do
  for mode in $modes; do
    case $mode in
      headless) line=$(frame_times "$bin") ;;
      sfml) line=$(frame_times in_window "$peer") ;;
      *) line=$(frame_times in_window "$bin" --$mode) ;;
    esac
    echo "round $r $mode:$line" | tee -a "$results"
  done
done
echo "medians over $rounds rounds (ms per frame):"
awk '{ mode = $3; sub(":", "", mode); if (!(mode in seen)) { seen[mode] = 1; order[++m] = mode }
       for (i = 4; i <= NF; ++i) { split($i, kv, ":"); v[mode, kv[1], ++c[mode, kv[1]]] = kv[2]; if (!((kv[1]) in ns)) { ns[kv[1]] = 1; nl[++k] = kv[1] } } }
     END { for (j = 1; j <= m; ++j) { line = sprintf("  %-8s", order[j]);
             for (q = 1; q <= k; ++q) { key = order[j] SUBSEP nl[q]; if (!(key in c)) continue; n = c[key];
               for (a = 1; a <= n; ++a) x[a] = v[order[j], nl[q], a];
               for (a = 2; a <= n; ++a) for (b = a; b > 1 && x[b-1] > x[b]; --b) { t = x[b]; x[b] = x[b-1]; x[b-1] = t }
               med = n % 2 ? x[(n+1)/2] : (x[n/2] + x[n/2+1]) / 2;
               line = line sprintf(" %s:%.2f", nl[q], med) }
             print line } }' "$results"
