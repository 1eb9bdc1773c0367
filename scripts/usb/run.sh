#!/usr/bin/env bash
# make test-usb: prepares the guest once (scripts/usb/prepare-guest.sh), then
# boots it and runs the checks through the kernel's ftdi_sio driver against the
# simulated reader on the host (tests/usb/run-guest.py).
#
#   scripts/usb/run.sh BUILD_DIR [RT_PRIORITY]
#
# RT_PRIORITY: QEMU and the simulated reader run under SCHED_RR at it (root
# only); CI gives 10, so that a busy machine does not starve the reply window.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=${1:?usage: run.sh BUILD_DIR [RT_PRIORITY]}
priority=${2:-0}

bash "$here/prepare-guest.sh" "$build_dir"
exec /usr/bin/python3 "$here/../../tests/usb/run-guest.py" --build "$build_dir" --rt-priority "$priority"
