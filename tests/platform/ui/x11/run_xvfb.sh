#!/usr/bin/env bash
# Runs a suite under a private X server; 77 (skipped) where Xvfb is missing.
# -noreset: a server that resets when its last client leaves drops a connection
# opened at that moment.
set -euo pipefail
command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed"; exit 77; }
exec env -u WAYLAND_DISPLAY xvfb-run -a -s "-screen 0 640x480x24 -noreset" "$@"
