#!/usr/bin/env bash
# Builds the fuzz targets (JSON readers; TMX and TGA readers) with clang and libFuzzer (ASan + UBSan) in their
# own build folder and runs each for a bounded time.
#
#   tests/fuzz/run.sh [seconds-per-target]     (default 60)
#
# New inputs go to build-fuzz/corpus/<target>; crashes to build-fuzz/artifacts/.
# Copy a crasher (or any input worth keeping) into tests/data/json/: the normal
# test suite replays every file there.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_EACH=${1:-60}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKL_FUZZ=ON -DKL_BUILD_TESTS=OFF -DKL_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" --target fuzz_textjson fuzz_cjson
mkdir -p "$BUILD_DIR/artifacts"
status=0
for target in fuzz_textjson fuzz_cjson; do
  corpus="$BUILD_DIR/corpus/$target"
  mkdir -p "$corpus"
  echo "== $target for ${SECONDS_EACH}s"
  "$BUILD_DIR/tests/fuzz/$target" -max_total_time="$SECONDS_EACH" -max_len=8192 -timeout=10 \
    -dict=tests/fuzz/json.dict -artifact_prefix="$BUILD_DIR/artifacts/$target-" \
    -print_final_stats=1 "$corpus" tests/data/json || status=1
done

# The TMX map and TGA image readers.
cmake --build "$BUILD_DIR" --target fuzz_tmx fuzz_tga
for target in fuzz_tmx fuzz_tga; do
  corpus="$BUILD_DIR/corpus/$target"
  mkdir -p "$corpus"
  dict=()
  [ "$target" = fuzz_tmx ] && dict=(-dict=tests/fuzz/tmx.dict)
  echo "== $target for ${SECONDS_EACH}s"
  "$BUILD_DIR/tests/fuzz/$target" -max_total_time="$SECONDS_EACH" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
    "${dict[@]}" -artifact_prefix="$BUILD_DIR/artifacts/$target-" -print_final_stats=1 "$corpus" || status=1
done
exit $status
