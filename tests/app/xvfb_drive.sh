# Sourced by the scripts that drive the game in a window under Xvfb. The caller
# sets `out` (its scratch folder; the game logs to $out/log) and `pid` (the game).
# Their servers run with -noreset: one that resets when its last client leaves
# drops every connection not yet set up, such as the game's when an xdotool poll
# ends at that moment, and the game cannot open its window.

# Waits for a line in the game's log: up to TENTHS tenths of a second (default 10 minutes).
waitfor() {
  for _ in $(seq 1 "${2:-6000}"); do grep -q "$1" "$out/log" && return 0; sleep 0.1; done
  [ -n "${2:-}" ] || echo "timed out waiting for: $1"
  return 1
}

# Finds the game's window, moved to the screen's corner, as `win`; ends the script when
# the game ends first or no window comes.
findwindow() {
  win=""
  for _ in $(seq 1 6000); do
    win=$(xdotool search --name Kesklunge 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "the game ended before its window showed:"; cat "$out/log"; exit 1; }
    sleep 0.1
  done
  [ -n "$win" ] || { kill "$pid"; echo "no window"; exit 1; }
  xdotool windowmove --sync "$win" 0 0
}
