#!/usr/bin/env bash
# Runs the whole test suite several times in a row with CPU hogs beside it, the
# way a busy build machine runs it. Many tests talk to the simulated reader
# within the reader's 120 ms reply window, so this is where a check that leans
# on timing shows itself.
#
#   scripts/test-under-load.sh [--runs N] [--hogs N] [BUILD_DIR]
#
# Stops at the first run that fails and keeps its output; exits 0 only when
# every run passed.
set -euo pipefail

usage() {
  echo "usage: $0 [--runs N] [--hogs N] [BUILD_DIR]   (defaults: 3 runs, 2 hogs, build)"
}

runs=3
hogs=2
build_dir=build
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=${2:-}; shift 2 || { usage >&2; exit 2; } ;;
    --hogs) hogs=${2:-}; shift 2 || { usage >&2; exit 2; } ;;
    -h|--help) usage; exit 0 ;;
    -*) usage >&2; exit 2 ;;
    *) build_dir=$1; shift ;;
  esac
done
case "$runs:$hogs" in
  *[!0-9:]*|:*|*:|0*:*) usage >&2; exit 2 ;;
esac
if [ ! -f "$build_dir/CTestTestfile.cmake" ]; then
  echo "$0: $build_dir holds no test build; run 'make build' first" >&2
  exit 2
fi

hog_pids=()
stop_hogs() {
  for pid in "${hog_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stop_hogs EXIT
trap 'exit 130' INT TERM
for _ in $(seq 1 "$hogs"); do
  yes > /dev/null &
  hog_pids+=($!)
done

log_dir=$(mktemp -d)
for run in $(seq 1 "$runs"); do
  log="$log_dir/run$run.log"
  start=$(date +%s)
  if (cd "$build_dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j 2 --timeout 300) > "$log" 2>&1; then
    echo "run $run of $runs: passed in $(( $(date +%s) - start )) s beside $hogs CPU hogs"
  else
    echo "run $run of $runs: FAILED beside $hogs CPU hogs; its output: $log"
    grep -E '^FAIL!|\(Failed\)|\(Timeout\)|tests failed' "$log" || true
    exit 1
  fi
done
rm -rf "$log_dir"
echo "all $runs runs passed"
