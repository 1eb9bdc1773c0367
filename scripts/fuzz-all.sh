#!/usr/bin/env bash
# Runs every libFuzzer target for a fixed time (make fuzz-all), a few at once
# at low priority, each through scripts/fuzz.sh in one shared build tree. Each
# target's output goes to BUILD_DIR/<target>.log; a crashing or invariant-
# breaking input is written there as <target>-crash-*. Ends with one line per
# target: its result, the runs made and the corpus it grew to.
#
#   scripts/fuzz-all.sh [--seconds N] [--parallel N] [--build-dir DIR]
#
# Defaults: 600 s a target, 4 at a time, build-fuzz. Exits 77 (skipped) when
# clang's libFuzzer is missing, 1 when any target failed.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$ROOT/build-fuzz
RUN_SECONDS=600
PARALLEL=4
NICENESS=10
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) RUN_SECONDS=$2; shift 2 ;;
    --parallel) PARALLEL=$2; shift 2 ;;
    --build-dir) BUILD_DIR=$2; shift 2 ;;
    *) echo "usage: $0 [--seconds N] [--parallel N] [--build-dir DIR]" >&2; exit 2 ;;
  esac
done
TARGETS=(link modetext settings telnet neturl csv simreaders)
mkdir -p "$BUILD_DIR"

# Every target built first, one build at a time, so the runs start together
# and their time is fuzzing.
status=0
bash "$ROOT/scripts/fuzz.sh" --build-only --build-dir "$BUILD_DIR" > "$BUILD_DIR/build.log" 2>&1 ||
  status=$?
if [ "$status" -ne 0 ]; then
  tail -n 30 "$BUILD_DIR/build.log"
  exit "$status"
fi

start=$(date +%s)
for target in "${TARGETS[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$PARALLEL" ]; do wait -n || true; done
  echo "fuzz-all: $target for $RUN_SECONDS s"
  rm -f "$BUILD_DIR/$target.status"
  # Each run's exit status in a file: wait -n has already reaped some.
  (
    code=0
    nice -n "$NICENESS" bash "$ROOT/scripts/fuzz.sh" --target "$target" --build-dir "$BUILD_DIR" \
      --seconds "$RUN_SECONDS" > "$BUILD_DIR/$target.log" 2>&1 || code=$?
    echo "$code" > "$BUILD_DIR/$target.status"
  ) &
done
wait

failed=0
for target in "${TARGETS[@]}"; do
  result=passed
  if [ "$(cat "$BUILD_DIR/$target.status" 2>/dev/null)" != 0 ]; then
    result=FAILED
    failed=1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD_DIR/$target.log" | grep -o '[0-9]*$' || true)
  corpus=$(find "$BUILD_DIR/corpus-$target" -type f | wc -l)
  crash=$(ls "$BUILD_DIR/$target"-crash-* "$BUILD_DIR/$target"-timeout-* 2>/dev/null | head -n 1 || true)
  echo "fuzz-all: $target: $result, ${runs:-?} runs, corpus $corpus inputs${crash:+, input $crash}"
done
echo "fuzz-all: $(( $(date +%s) - start )) s"
exit "$failed"
