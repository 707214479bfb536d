#!/usr/bin/env bash
# Runs a suite under a private X server; 77 (skipped) where Xvfb is missing.
set -euo pipefail
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed"; exit 77; }
exec env -u WAYLAND_DISPLAY xvfb-run -a -s "-screen 0 640x480x24" "$@"
