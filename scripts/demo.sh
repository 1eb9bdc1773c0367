#!/usr/bin/env bash
# Opens the window on a simulated reader: nxr300-sim plays an NXR300 on COM3 at
# "19200,e,8,1" and presents a card every few seconds. The reader's port and the
# tool's settings live in a temporary folder, so the user's own settings are
# left alone. Closing the window ends the simulator and removes the folder.
#
# Usage: scripts/demo.sh [BUILD_DIR]   (make demo builds first, then runs this)
set -euo pipefail

BUILD_DIR=${1:-build}
SIM="$BUILD_DIR/bin/nxr300-sim"
TOOL="$BUILD_DIR/bin/nxr300-config"
CARD_EVERY_MS=${NXR_DEMO_CARD_EVERY_MS:-3000}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "demo: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): run it in a desktop session, or under xvfb-run" >&2
  exit 1
fi
for program in "$SIM" "$TOOL"; do
  if [ ! -x "$program" ]; then
    echo "demo: $program is missing: build first (make build)" >&2
    exit 1
  fi
done

demo_home=$(mktemp -d "${TMPDIR:-/tmp}/nxr300-demo.XXXXXX")
ports="$demo_home/VELTA/ports"
sim_pid=""

finish() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$demo_home"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir -p "$ports"
"$SIM" --ports "$ports" --com 3 --line 5 --card-every "$CARD_EVERY_MS" \
  </dev/null >"$demo_home/sim.log" 2>&1 &
sim_pid=$!

# The simulator links COM3 before it prints anything; wait for the link.
for _ in $(seq 1 100); do
  [ -L "$ports/COM3" ] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "demo: the simulated reader did not start:" >&2
    cat "$demo_home/sim.log" >&2
    exit 1
  fi
  sleep 0.05
done
if [ ! -L "$ports/COM3" ]; then
  echo "demo: the simulated reader did not link COM3 into $ports" >&2
  exit 1
fi

echo "demo: simulated NXR300 on COM3 (19200,e,8,1), a card every $((CARD_EVERY_MS / 1000)) s; press Scan Reader, then Read Card"
XDG_CONFIG_HOME="$demo_home" "$TOOL"
