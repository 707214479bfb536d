# Sourced by the scripts that drive the game in a window under Xvfb. The caller
# sets `out` (its scratch folder; the game logs to $out/log) and `pid` (the game).
# Their servers run with -noreset: one that resets when its last client leaves
# drops every connection not yet set up, such as the game's when an xdotool poll
# ends at that moment, and the game cannot open its window.

# Lines of the game's log that say a line waited for will not come: an alert
# over the screen takes the touches meant for it. A caller adds its own.
nocome=('pf: alert "')

# Ends the game, then the script, with MESSAGE and the end of the game's log.
giveup() {
  echo "$1"
  tail -20 "$out/log"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  exit 1
}

# Ends the script, saying why, when the game has logged a line of `nocome` or,
# with ENDED set, has ended: then WHAT, waited for, will not come.
cannotcome() {
  local line
  for line in "${nocome[@]}"; do
    grep -qF -- "$line" "$out/log" && giveup "waiting for $1, the game logged: $(grep -F -m1 -- "$line" "$out/log")"
  done
  [ -z "${2:-}" ] || giveup "the game ended while waiting for $1"
}

# Ends the script when WHAT, waited for by other means than the log, will not come.
gameon() {
  local ended=""
  kill -0 "$pid" 2>/dev/null || ended=1
  cannotcome "$1" "$ended"
}

# Waits for a line in the game's log, no longer than it can come (see cannotcome): up to
# TENTHS tenths of a second, else up to 10 minutes, then ends the script.
waitfor() {
  local ended
  for _ in $(seq 1 "${2:-6000}"); do
    ended=""
    kill -0 "$pid" 2>/dev/null || ended=1  # before the look: a line logged as it ended counts
    grep -q "$1" "$out/log" && return 0
    cannotcome "\"$1\"" "$ended"
    sleep 0.1
  done
  [ -n "${2:-}" ] || giveup "timed out waiting for: $1"
  return 1
}

# Finds the game's window, moved to the screen's corner, as `win`; ends the script when
# the game ends first or no window comes.
findwindow() {
  win=""
  for _ in $(seq 1 6000); do
    win=$(xdotool search --name Kesklunge 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    gameon "its window"
    sleep 0.1
  done
  [ -n "$win" ] || giveup "no window"
  xdotool windowmove --sync "$win" 0 0
}
