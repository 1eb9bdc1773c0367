#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) in a build tree of their own and runs one of
# them over its seed corpus in fuzz/corpus/<target>. New inputs it finds go to
# the build tree, not into the source tree; a crashing input is written there
# as <target>-crash-*.
#
#   scripts/fuzz.sh [--target TARGET] [--build-dir DIR] [--seconds N] [--build-only]
#
# Targets: link, modetext, settings, telnet, neturl, csv, simreaders
# (fuzz/fuzz_<target>.cpp says what each takes and holds).
#
# Defaults: link, build-fuzz, 600 s. Exits 77 (skipped) when clang or its
# libFuzzer runtime is missing, 1 when the target fails (libFuzzer's own code
# for that is 77 as well, which would turn a crash into a skipped test). Runs that share a build tree build it one at a
# time.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=$ROOT/build-fuzz
RUN_SECONDS=600
TARGET=link
BUILD_ONLY=0
while [ $# -gt 0 ]; do
  case "$1" in
    --target) TARGET=$2; shift 2 ;;
    --build-dir) BUILD_DIR=$2; shift 2 ;;
    --seconds) RUN_SECONDS=$2; shift 2 ;;
    # Every target built, none run (scripts/fuzz-all.sh).
    --build-only) BUILD_ONLY=1; shift ;;
    *) echo "usage: $0 [--target TARGET] [--build-dir DIR] [--seconds N] [--build-only]" >&2; exit 2 ;;
  esac
done
TARGETS="link modetext settings telnet neturl csv simreaders"
case " $TARGETS " in
  *" $TARGET "*) ;;
  *) echo "fuzz: no target $TARGET ($TARGETS)" >&2; exit 2 ;;
esac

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
mkdir -p "$BUILD_DIR"
(
  flock 9
  cmake -S "$ROOT/fuzz" -B "$BUILD_DIR" "${GENERATOR[@]}" \
    -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  if [ "$BUILD_ONLY" = 1 ]; then
    cmake --build "$BUILD_DIR" -j 2
  else
    cmake --build "$BUILD_DIR" -j 2 --target "fuzz-$TARGET"
  fi
) 9>"$BUILD_DIR/.build-lock"
if [ "$BUILD_ONLY" = 1 ]; then exit 0; fi

mkdir -p "$BUILD_DIR/corpus-$TARGET"
exec "$BUILD_DIR/bin/fuzz-$TARGET" "$BUILD_DIR/corpus-$TARGET" "$ROOT/fuzz/corpus/$TARGET" \
  -max_total_time="$RUN_SECONDS" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -error_exitcode=1 -timeout_exitcode=1 \
  -print_final_stats=1 -artifact_prefix="$BUILD_DIR/$TARGET-"
