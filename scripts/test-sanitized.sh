#!/usr/bin/env bash
# Builds the whole tree with sanitizers in a build folder of its own and runs
# the test suite there (make test-asan). Every program is built so, the child
# programs the tests start (nxr300, nxr300-sim, nxr300-config) included, and
# every report stops the program that made it. Reports go to files in
# BUILD_DIR/sanitizer-reports rather than to standard error, where a child's
# report could pass unseen inside a test that reads its output; the run fails
# when any test failed or when any report was written, by whichever process.
#
#   scripts/test-sanitized.sh [--jobs N] [--sanitize LIST] [--build-dir DIR] [-- CTEST_ARGS...]
#
# Defaults: address,undefined in build-asan, with LeakSanitizer on; make
# test-tsan gives --sanitize thread, build-tsan and the threaded tests
# (-R). Left out:
# the package tests (they build and read the Debian package, not this tree's
# programs) and the fuzz tests (they build their own tree with clang's
# AddressSanitizer and UBSan already).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$ROOT/build-asan
SANITIZE=address,undefined
JOBS=$(nproc)
# The suite's own parallelism, as make test runs it.
CTEST_JOBS=2
EXCLUDED='^(package_build|package_contents|[a-z_]+_fuzz)$'
while [ $# -gt 0 ]; do
  case "$1" in
    --jobs) JOBS=$2; shift 2 ;;
    --sanitize) SANITIZE=$2; shift 2 ;;
    --build-dir) BUILD_DIR=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: $0 [--jobs N] [--sanitize LIST] [--build-dir DIR] [-- CTEST_ARGS...]" >&2; exit 2 ;;
  esac
done

start=$(date +%s)
GENERATOR=()
if command -v ninja >/dev/null 2>&1; then GENERATOR=(-G Ninja); fi
cmake -S "$ROOT" -B "$BUILD_DIR" "${GENERATOR[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNXR_SANITIZE="$SANITIZE" -DNXR_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
built=$(date +%s)

reports=$BUILD_DIR/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
# halt_on_error and the compile-time -fno-sanitize-recover=all stop at the
# first report; detect_leaks is LeakSanitizer, at each program's exit.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
export LSAN_OPTIONS="log_path=$reports/lsan"
# die_after_fork=0: tests fork children (a holder, a user without privileges)
# from processes that run threads. The suppressions say what is left out, and why.
export TSAN_OPTIONS="halt_on_error=1:die_after_fork=0:log_path=$reports/tsan:suppressions=$ROOT/scripts/tsan-suppressions.txt"

status=0
(cd "$BUILD_DIR" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$CTEST_JOBS" \
   --timeout 600 -E "$EXCLUDED" "$@") || status=$?
end=$(date +%s)

# The first few reports in full (one fault in a program every test starts
# writes one per run), the rest by name.
SHOWN_REPORTS=5
mapfile -t found < <(find "$reports" -type f | sort)
if [ ${#found[@]} -gt 0 ]; then
  echo "test-sanitized: ${#found[@]} sanitizer reports were written:"
  for f in "${found[@]:0:$SHOWN_REPORTS}"; do
    echo "==== $f"
    head -n 60 "$f"
  done
  for f in "${found[@]:$SHOWN_REPORTS}"; do echo "==== $f"; done
  status=1
fi
echo "test-sanitized: $SANITIZE: build $((built - start)) s, tests $((end - built)) s"
exit "$status"
