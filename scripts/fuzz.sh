#!/usr/bin/env bash
# Builds the reader link's libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) in a build tree of its own and runs it over
# the seed corpus in fuzz/corpus/link. New inputs it finds go to the build
# tree, not into the source tree; a crashing input is written there as crash-*.
#
#   scripts/fuzz.sh [--build-dir DIR] [--seconds N]
#
# Defaults: build-fuzz, 600 s. Exits 77 (skipped) when clang or its libFuzzer
# runtime is missing.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$ROOT/build-fuzz
RUN_SECONDS=600
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) BUILD_DIR=$2; shift 2 ;;
    --seconds) RUN_SECONDS=$2; shift 2 ;;
    *) echo "usage: $0 [--build-dir DIR] [--seconds N]" >&2; exit 2 ;;
  esac
done

CXX=${FUZZ_CXX:-clang++}
if ! command -v "$CXX" >/dev/null 2>&1; then
  echo "fuzz: $CXX not found, skipped"
  exit 77
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
  > "$probe/p.cpp"
if ! "$CXX" -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1; then
  echo "fuzz: $CXX has no libFuzzer runtime (libclang-rt-dev), skipped"
  exit 77
fi

GENERATOR=()
if command -v ninja >/dev/null 2>&1; then GENERATOR=(-G Ninja); fi
cmake -S "$ROOT/fuzz" -B "$BUILD_DIR" "${GENERATOR[@]}" \
  -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j 2

mkdir -p "$BUILD_DIR/corpus-link"
exec "$BUILD_DIR/bin/fuzz-link" "$BUILD_DIR/corpus-link" "$ROOT/fuzz/corpus/link" \
  -max_total_time="$RUN_SECONDS" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$BUILD_DIR/"
