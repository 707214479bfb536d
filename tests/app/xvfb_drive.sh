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

# Waits are bounded in real time, not by counting turns: on a busy machine a turn of a
# loop takes far longer than its sleep. deadline SECONDS prints the real time SECONDS
# from now and `before END` says whether it is still before END (microseconds; the
# digits of EPOCHREALTIME, whatever the locale's decimal point).
deadline() { echo $((${EPOCHREALTIME//[!0-9]/} + $1 * 1000000)); }
before() { ((${EPOCHREALTIME//[!0-9]/} < $1)); }

# Runs COMMAND every tenth of a second until it succeeds, for up to SECONDS, and returns 1
# once they are over; ends the script when WHAT, which COMMAND looks for, will not come
# (see cannotcome).
pollfor() {
  local what=$2 end ended
  end=$(deadline "$1")
  shift 2
  while :; do
    ended=""
    kill -0 "$pid" 2>/dev/null || ended=1  # before the look: what came as the game ended counts
    "$@" && return 0
    cannotcome "$what" "$ended"
    before "$end" || return 1
    sleep 0.1
  done
}

# Whether the game's log holds LINE.
inlog() { grep -q "$1" "$out/log"; }

# Waits for a line in the game's log, no longer than it can come (see cannotcome): up to
# SECONDS, else up to 10 minutes, then ends the script.
waitfor() {
  pollfor "${2:-600}" "\"$1\"" inlog "$1" && return 0
  [ -n "${2:-}" ] || giveup "timed out waiting for: $1"
  return 1
}

# Clicks at X Y until COMMAND succeeds, else ends the script after 10 minutes: a click that
# comes before the screen takes touches does nothing. After each it waits up to EACH seconds
# for WHAT, which COMMAND looks for, so that a click handled late is not followed by one that
# lands on the screen it brought.
clickuntil() {
  local x=$1 y=$2 each=$3 what=$4 end
  shift 4
  end=$(deadline 600)
  while before "$end"; do
    "$@" && return 0
    xdotool mousemove --window "$win" "$x" "$y" click 1
    pollfor "$each" "$what" "$@" && return 0
  done
  giveup "no click at $x $y brought $what"
}
# Clicks at X Y once a second until the log says LINE. The log is written while the accepted
# click is handled, and it is read before each new click, so none lands on the next screen.
clicklog() { clickuntil "$1" "$2" 1 "\"$3\"" inlog "$3"; }

# Finds the game's window, moved to the screen's corner, as `win`; ends the script when
# the game ends first or no window comes within 10 minutes.
findwindow() {
  win=""
  pollfor 600 "its window" lookwindow || giveup "no window"
  xdotool windowmove --sync "$win" 0 0
}
lookwindow() {
  win=$(xdotool search --name Kesklunge 2>/dev/null | head -1 || true)
  [ -n "$win" ]
}
