#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz/targets.txt with clang and libFuzzer
# (ASan + UBSan) in their own build folder and runs each for a bounded time.
#
#   tests/fuzz/run.sh [seconds-per-target] [target...]     (default 60, all)
#
# Each target starts from its folder tests/data/<kind> (seeds-*, kept inputs);
# new inputs go to build-fuzz/corpus/<target>, crashes to build-fuzz/artifacts/,
# scratch files to build-fuzz/tmp/ for the length of the run.
# Copy a crasher into tests/data/<kind>/: the normal test suite replays every
# file there through the same target (CTest's fuzz_replay.* tests).
# The JSON seeds and kept inputs are described in tests/data/json/README.md;
# tests/fuzz/make_seeds.py writes the other seeds.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_EACH=${1:-60}
shift || true
JOBS=${FUZZ_JOBS:-2}

declare -A kinds dicts
all=()
while read -r name kind dict _; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  kinds[$name]=$kind
  dicts[$name]=$dict
  all+=("$name")
done < tests/fuzz/targets.txt
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")

# -O1 with line tables only: a sanitizer report needs no more than file and
# line, and the build takes about a tenth less time than at -O2 -g. Unity
# batches as in CI's main build (.ci/build.cmake).
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 \
    -DKL_FUZZ=ON -DKL_BUILD_TESTS=OFF -DKL_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" -j "${FUZZ_BUILD_JOBS:-4}" --target "${targets[@]}"
mkdir -p "$BUILD_DIR/artifacts"
# The targets' scratch files, and libFuzzer's own in fork mode, go to a folder
# of this run that goes with it: a child cut short (time-out, memory limit)
# leaves nothing in the caller's TMPDIR.
mkdir -p "$BUILD_DIR/tmp"
export TMPDIR
TMPDIR=$(mktemp -d "$(cd "$BUILD_DIR/tmp" && pwd)/run.XXXXXX")
trap 'rm -rf "$TMPDIR"' EXIT
: > "$TMPDIR/started"
failed=()
for target in "${targets[@]}"; do
  kind=${kinds[$target]:?unknown target $target}
  corpus="$BUILD_DIR/corpus/$target"
  mkdir -p "$corpus"
  dict=()
  [ "${dicts[$target]}" != - ] && dict=(-dict="tests/fuzz/${dicts[$target]}")
  echo "== $target for ${SECONDS_EACH}s"
  # Fork mode keeps going past an out-of-memory child and uses $JOBS cores;
  # leak checks stay off there (a sanitizer failure during one reports an
  # empty input as the crash).
  if ! "$BUILD_DIR/tests/fuzz/$target" -fork="$JOBS" -detect_leaks=0 -max_total_time="$SECONDS_EACH" \
    -max_len=16384 -timeout=10 -rss_limit_mb=2048 "${dict[@]}" \
    -artifact_prefix="$BUILD_DIR/artifacts/$target-" -print_final_stats=1 "$corpus" "tests/data/$kind"; then
    echo "!! $target failed: see $BUILD_DIR/artifacts/$target-*"
    failed+=("$target")
  fi
done
[ ${#failed[@]} -eq 0 ] && exit 0
# Last, where a log cut to its end still shows them: what failed, and the
# inputs this run kept (CI's machine goes with its artifacts).
echo "!! failed: ${failed[*]}"
find "$BUILD_DIR/artifacts" -type f -newer "$TMPDIR/started" | while read -r file; do
  echo "!! $file, in base64: $(base64 -w0 "$file")"
done
exit 1
