#!/usr/bin/env bash
# Runs tst_ui_comport on Linux the way make test-windows runs it under Wine:
# the simulated reader on COM3 of a ports folder of its own (a new card every
# 500 ms, an empty COM4), told to the test through the environment.
#   comport-with-sim.sh <nxr300-sim> <tst_ui_comport>
set -euo pipefail
sim="$1"
test_program="$2"
home="$(mktemp -d)"
sim_pid=""
Cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap Cleanup EXIT
mkdir -p "$home/VELTA/ports"
"$sim" --ports "$home/VELTA/ports" --com 3 --empty 4 --card-every 500 < /dev/null > "$home/reader.log" 2>&1 &
sim_pid=$!
for _ in $(seq 1 100); do
  [ -L "$home/VELTA/ports/COM3" ] && break
  sleep 0.1
done
[ -L "$home/VELTA/ports/COM3" ] || { echo "the simulated reader did not start" >&2; cat "$home/reader.log" >&2; exit 1; }
XDG_CONFIG_HOME="$home" NXR_TEST_READER_COM=3 NXR_TEST_EMPTY_COM=4 \
  NXR_TEST_READER_LOG="$home/reader.log" "$test_program"
