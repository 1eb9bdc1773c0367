#!/usr/bin/env bash
# Runs every benchmark program (build/bin/bench-*) and prints its figures, one
# `name: value` line each.
set -euo pipefail
BUILD_DIR=${1:-build}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
status=0
for b in "$BUILD_DIR"/bin/bench-*; do
  [ -x "$b" ] || continue
  echo "# $(basename "$b")"
  "$b" || status=1
done
exit $status
