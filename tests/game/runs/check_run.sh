#!/usr/bin/env bash
# Reads a headless run's log and checks what its mode must show, from the run
# report ("run: N s, score S, lives L/M[, juice J][, gap G]", "run: goal",
# "run: game over") and the end of the stage ("globalData: stage N cleared|lost
# with score S").
# Usage: check_run.sh LOG CHECK...
#   score   the score rises during the run
#   hearts  a heart is lost, and one is won back later
#   juice   the juice level rises under the run
#   gap     the chaser's gap stays from 120 to 280 and closes below 280
#   goal    the hero reaches the goal and the stage ends cleared
#   endless the last heart lost ends the run as cleared, with neither goal nor game over
set -euo pipefail
log=$1
shift
grep -q '^run: ' "$log" || { echo "the run reported nothing"; tail -20 "$log"; exit 1; }
fail() { echo "$1"; grep -E '^run: |^globalData: stage' "$log" | tail -15; exit 1; }
# One status line per second: seconds, score, lives, maximum lives, juice, gap (-1 when absent).
status=$(sed -n 's/^run: \([0-9]*\) s, score \([0-9]*\), lives \(-\{0,1\}[0-9]*\)\/\([0-9]*\)\(, juice \([0-9.]*\)\)\{0,1\}\(, gap \([0-9]*\)\)\{0,1\}$/\1,\2,\3,\4,\6,\8/p' "$log" |
  awk -F, '{ print $1, $2, $3, $4, ($5 == "" ? -1 : $5), ($6 == "" ? -1 : $6) }')
[ -n "$status" ] || fail "no status line reads as one"
for check in "$@"; do
  case $check in
    score)
      echo "$status" | awk 'NR == 1 { first = $2 } { last = $2 } END { exit !(last > first) }' ||
        fail "the score never rose" ;;
    hearts)
      echo "$status" | awk 'NR > 1 && $3 < prev { lost = 1 } lost && $3 > prev { won = 1 } { prev = $3 } END { exit !won }' ||
        fail "no heart was lost and won back" ;;
    juice)
      echo "$status" | awk '$5 < 0 { exit 1 } NR == 1 { first = $5 } $5 > top { top = $5 } END { exit !(NR > 0 && top > first + 5) }' ||
        fail "the juice did not rise" ;;
    gap)
      echo "$status" | awk '$6 < 120 || $6 > 280 { exit 1 } $6 < 280 { closed = 1 } END { exit !closed }' ||
        fail "the chaser's gap left 120 to 280 or never closed" ;;
    goal)
      grep -q '^run: goal$' "$log" || fail "the hero never reached the goal"
      grep -q '^globalData: stage [0-9]* cleared with score' "$log" || fail "the goal brought no cleared result" ;;
    endless)
      echo "$status" | awk '{ last = $3 } END { exit !(last <= 0) }' || fail "the run did not lose its last heart"
      grep -q '^globalData: stage [0-9]* cleared with score' "$log" || fail "the last heart brought no result"
      ! grep -q '^run: \(goal\|game over\)$' "$log" || fail "an endless run showed a goal or game over" ;;
    *) echo "unknown check $check"; exit 2 ;;
  esac
done
echo "ok: $*"
