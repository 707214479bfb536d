#!/usr/bin/env bash
# Each repetition of bench_run plays the same run from its start: the reports of
# the run that the game logs once a second of play (`run: 12 s, score 8450, ...`)
# are, in each of three repetitions, those of the first, which has some.
set -euo pipefail
bench=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$out}  # where none is set, the sound client keeps its files here, not in TMPDIR
"$bench" --benchmark_repetitions=3 >"$out/table" 2>"$out/log" || { echo "bench_run failed"; tail -20 "$out/log"; exit 1; }
# Each launch logs the game log's basic record 1 once, after its first frame.
awk -v dir="$out" '/^game log basic record 1$/ { n++ } /^run: / { print > (dir "/run" n) }' "$out/log"
[ -s "$out/run1" ] || { echo "the first repetition logged no report of the run"; tail -20 "$out/log"; exit 1; }
for n in 2 3; do
  [ -f "$out/run$n" ] || { echo "repetition $n logged no report of the run"; exit 1; }
  cmp -s "$out/run1" "$out/run$n" || { echo "repetition $n played another run:"; diff "$out/run1" "$out/run$n" || true; exit 1; }
done
echo "ok: three repetitions played the same run ($(wc -l <"$out/run1") reports)"
