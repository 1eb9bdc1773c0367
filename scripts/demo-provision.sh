#!/usr/bin/env bash
# Provisioning on a bench of simulated readers, on this terminal: nxr300-sim
# plays three USB adapters (COM1-COM3) with three factory readers queued on
# each (ID 01, 19200,e,8,1, Wiegand 26), and "nxr300 provision" gives them IDs
# 1-9, RS485 32 and 9600,n,8,1. A reader nxr300 has finished with is left
# alone, so the simulator unplugs it after a moment and plugs in the next one
# of its adapter a little later, as a person at the bench would. The live
# lines per port show on the terminal, the result lines and the summary after
# them, then the log. Everything lives in a temporary folder, removed at the
# end; the user's settings are left alone.
#
# Usage: scripts/demo-provision.sh [BUILD_DIR]   (make demo-provision builds first)
set -euo pipefail

BUILD_DIR=${1:-build}
SIM="$BUILD_DIR/bin/nxr300-sim"
TOOL="$BUILD_DIR/bin/nxr300"
# Shorter than nxr300's polls of a reader it is done with (some 0.7 s apart),
# longer than its pauses while it works on one.
IDLE_MS=${NXR_DEMO_IDLE_MS:-500}
# The time a person takes to plug in the next reader.
GAP_MS=${NXR_DEMO_GAP_MS:-1500}

for program in "$SIM" "$TOOL"; do
  if [ ! -x "$program" ]; then
    echo "demo-provision: $program is missing: build first (make build)" >&2
    exit 1
  fi
done
TOOL=$(realpath "$TOOL")

demo_home=$(mktemp -d "${TMPDIR:-/tmp}/nxr300-provision-demo.XXXXXX")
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
trap 'exit 143' TERM

mkdir -p "$ports"
readers="$demo_home/readers.txt"
: >"$readers"
for com in 1 2 3; do
  for n in 1 2 3; do
    echo "COM$com 2026${com}00$n 1 5 001" >>"$readers"
  done
done

"$SIM" --ports "$ports" --readers "$readers" --state "$demo_home/state.json" \
  --unplug-after-idle "$IDLE_MS" --plug-gap "$GAP_MS" \
  </dev/null >"$demo_home/sim.log" 2>&1 &
sim_pid=$!

# The simulator links its ports before it writes its state the first time.
for _ in $(seq 1 100); do
  [ -f "$demo_home/state.json" ] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "demo-provision: the simulated readers did not start:" >&2
    cat "$demo_home/sim.log" >&2
    exit 1
  fi
  sleep 0.05
done
if [ ! -f "$demo_home/state.json" ]; then
  echo "demo-provision: the simulated readers did not link their ports into $ports" >&2
  exit 1
fi

echo "demo-provision: three simulated adapters, three factory readers queued on each;"
echo "  a reader is unplugged ${IDLE_MS} ms after nxr300 leaves it alone, the next plugged in ${GAP_MS} ms later"
echo "  \$ nxr300 provision --ids 1-9 --mode rs485-32 --line 9600,n,8,1 --port COM1 --port COM2 --port COM3 --count 9"
echo
status=0
(cd "$demo_home" &&
  XDG_CONFIG_HOME="$demo_home" "$TOOL" provision --ids 1-9 --mode rs485-32 \
    --line 9600,n,8,1 --port COM1 --port COM2 --port COM3 --count 9 \
    --log "$demo_home/provision.csv") || status=$?
echo
echo "demo-provision: nxr300 ended with exit code $status; the log:"
cat "$demo_home/provision.csv" 2>/dev/null || echo "  (no log was written)"
exit "$status"
