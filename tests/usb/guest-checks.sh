#!/bin/bash
# The checks of `make test-usb`, run inside the guest (chrooted into the host's
# root, read-only) against the emulated FTDI adapter /dev/ttyUSB0 with the real
# ftdi_sio driver. The simulated reader on the host is the far end.
#
#   guest-checks.sh BUILD_DIR
#
# Environment from the host's run (tests/usb/run-guest.py, through the kernel
# command line): NXRUSB_SERIAL (the reader's serial number), NXRUSB_LINE (its
# line setting at start), NXRUSB_ADAPTER_SERIAL (the adapter's serial string).
#
# One line per check on the console, TAP style ("ok 3 - scan-stored (0.9 s)",
# "not ok 4 - info: why"); the plan "1..N" first. A line "@@nxrusb REQUEST"
# asks the host for what only it can do: "unplug" and "plug" the adapter, and
# "reader TEXT", TEXT typed to the simulated reader (nxr300-sim's "fault ..."
# and "faults off"), whose answer the host puts in /run/results/reader-said.N
# for the Nth such request.
# Everything the programs wrote is kept in /run/results (the host's share).
set -u

build=${1:?usage: guest-checks.sh BUILD_DIR}
bin=$build/bin
modules=$build/usb-guest/modules
serial=${NXRUSB_SERIAL:?}
start_line=${NXRUSB_LINE:?}
adapter_serial=${NXRUSB_ADAPTER_SERIAL:?}
device=/dev/ttyUSB0

out=/tmp/usb-out
mkdir -p "$out" /tmp/home
export XDG_CONFIG_HOME=/tmp/config
export HOME=/tmp/home
export LANG=C.UTF-8
settings=$XDG_CONFIG_HOME/VELTA/ReaderConfig.json

# How long the guest waits for what the kernel does after a request (device
# gone, device back) and for a program that should end by itself. Generous:
# they end the wait as soon as it is met.
device_wait_s=15
program_wait_s=30
# A read-cards run must end this soon after its port vanished.
vanished_end_limit_ms=3000

checks=(
  driver-facts
  parity-refused
  scan-stored
  scan-all-speeds
  info
  set-id
  set-mode
  set-line
  factory
  read-cards
  echo
  window
  unplugged-during-read-cards
  replugged-info
  no-driver
  usbfs-claim
  exclusive-holder
)

# ---------------------------------------------------------------------------
# Helpers.

why=""
fail() { why="$*"; return 1; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
host_request() { echo "@@nxrusb $*" >/dev/console; }

wait_for() { # wait_for SECONDS TEST...: true once TEST holds
  local limit=$(( $(now_ms) + $1 * 1000 ))
  shift
  until "$@"; do
    [ "$(now_ms)" -lt "$limit" ] || return 1
    sleep 0.05
  done
}
device_present() { [ -e "$device" ]; }
device_absent() { [ ! -e "$device" ]; }
reader_requests=0
# reader_says TEXT ANSWER: TEXT typed to the simulated reader, which answers ANSWER.
reader_says() {
  reader_requests=$((reader_requests + 1))
  local said=/run/results/reader-said.$reader_requests
  host_request reader "$1"
  wait_for "$device_wait_s" test -s "$said" || fail "the reader did not answer \"$1\"" || return 1
  [ "$(cat "$said")" = "$2" ] || fail "the reader answered \"$1\" with: $(cat "$said")"
}

# tool NAME ARGS...: runs nxr300; NAME.out, NAME.err, NAME.rc in $out.
tool() {
  local name=$1
  shift
  "$bin/nxr300" "$@" >"$out/$name.out" 2>"$out/$name.err" </dev/null
  local rc=$?
  echo "$rc" >"$out/$name.rc"
  return 0
}
rc_of() { cat "$out/$1.rc"; }
expect_rc() { # expect_rc NAME CODE
  local got
  got=$(rc_of "$1")
  [ "$got" = "$2" ] || fail "$1: exit $got, expected $2: $(head -c 400 "$out/$1.err")"
}
# jq_is NAME FILTER VALUE: the filter over NAME.out gives VALUE.
jq_is() {
  local got
  got=$(jq -r "$2" "$out/$1.out" 2>&1)
  [ "$got" = "$3" ] || fail "$1: $2 is \"$got\", expected \"$3\""
}

store_settings() { # store_settings COMMNO_ZERO_BASED INDEX TEXT
  mkdir -p "$(dirname "$settings")"
  printf '{"ScanCommNo": %s, "ScanBaudRateNo": %s, "ScanBaudRate": "%s", "LanguageFlag": "English"}\n' \
    "$1" "$2" "$3" >"$settings"
}
line_index() { # the index 0-11 of a line setting
  local i=0 l
  for l in 4800,n,8,1 4800,e,8,1 9600,n,8,1 9600,e,8,1 19200,n,8,1 19200,e,8,1 \
    38400,n,8,1 38400,e,8,1 57600,n,8,1 57600,e,8,1 115200,n,8,1 115200,e,8,1; do
    [ "$l" = "$1" ] && { echo $i; return; }
    i=$((i + 1))
  done
  echo -1
}
usb_device_dir() { # the sysfs folder of the adapter
  local d
  for d in /sys/bus/usb/devices/*; do
    [ "$(cat "$d/idVendor" 2>/dev/null)" = 0403 ] && { echo "$d"; return; }
  done
}

# ---------------------------------------------------------------------------
# The checks. Each returns 0 when it holds, else sets why and returns 1.

check_driver-facts() {
  tool ports ports --json
  expect_rc ports 0 || return 1
  local port='.ports[] | select(.device == "/dev/ttyUSB0")'
  jq_is ports "$port | .port" COM1 || return 1
  jq_is ports "$port | .state" free || return 1
  jq_is ports "$port | .info.driver" ftdi_sio || return 1
  jq_is ports "$port | .info.vendorId + \":\" + .info.productId" 0403:6001 || return 1
  jq_is ports "$port | .info.manufacturer" QEMU || return 1
  jq_is ports "$port | .info.product" "QEMU USB SERIAL" || return 1
  jq_is ports "$port | .info.serial" "$adapter_serial" || return 1
  # No udev in the guest: no stable name, and none is made up.
  jq_is ports "$port | .info.byId // \"\"" "" || return 1
}

# The reader is at 9600 even parity: a tool at 9600 without parity reaches it
# at the right speed and gets nothing. (The host checks afterwards that the
# reader did receive the frame and refused it for its parity.)
check_parity-refused() {
  tool parity-none --port COM1 --line 9600,n,8,1 info --json
  expect_rc parity-none 1 || return 1
  tool parity-even --port COM1 --line 9600,e,8,1 info --json
  expect_rc parity-even 0 || return 1
  jq_is parity-even .serial "$serial"
}

check_scan-stored() {
  store_settings 0 "$(line_index "$start_line")" "$start_line"
  tool scan-stored scan --json
  expect_rc scan-stored 0 || return 1
  jq_is scan-stored .result found || return 1
  jq_is scan-stored .lineSetting "$start_line" || return 1
  jq_is scan-stored .serial "$serial"
}

check_scan-all-speeds() {
  # A stored setting that is wrong: the search must find the even parity
  # itself, past "9600,n,8,1" at the same speed.
  store_settings 0 "$(line_index 4800,n,8,1)" 4800,n,8,1
  tool scan-all scan --all-speeds --json
  expect_rc scan-all 0 || return 1
  jq_is scan-all .result found || return 1
  jq_is scan-all .lineSetting "$start_line" || return 1
  jq_is scan-all .saved true || return 1
  [ "$(jq -r .ScanBaudRate "$settings")" = "$start_line" ] ||
    fail "settings file: $(cat "$settings")"
}

check_info() {
  tool info info --json
  expect_rc info 0 || return 1
  jq_is info .serial "$serial" || return 1
  jq_is info .id 1 || return 1
  jq_is info .device "$device"
}

check_set-id() {
  tool set-id set-id 12 --json
  expect_rc set-id 0 || return 1
  tool set-id-info info --json
  expect_rc set-id-info 0 || return 1
  jq_is set-id-info .id 12
}

check_set-mode() {
  tool set-mode set-mode rs485-32 --json
  expect_rc set-mode 0 || return 1
  tool set-mode-info info --json
  expect_rc set-mode-info 0 || return 1
  jq_is set-mode-info .modeDigits "$(jq -r .modeDigits "$out/set-mode.out")"
}

# The reader goes from 9600 even to 19200 without parity: it answers there
# only; the old line and the new speed with even parity get nothing.
check_set-line() {
  tool set-line set-line 19200,n,8,1 --json
  expect_rc set-line 0 || return 1
  tool new-line --line 19200,n,8,1 info --json
  expect_rc new-line 0 || return 1
  jq_is new-line .serial "$serial" || return 1
  tool old-line --line "$start_line" info --json
  expect_rc old-line 1 || return 1
  tool new-speed-even --line 19200,e,8,1 info --json
  expect_rc new-speed-even 1
}

check_factory() {
  tool factory --line 19200,n,8,1 factory --json
  expect_rc factory 0 || return 1
  tool factory-info --line 19200,e,8,1 info --json
  expect_rc factory-info 0 || return 1
  jq_is factory-info .id 1 || return 1
  jq_is factory-info .modeDigits 001 || return 1
  tool factory-old --line 19200,n,8,1 info --json
  expect_rc factory-old 1
}

check_read-cards() {
  tool cards --line 19200,e,8,1 read-cards --count 3 --timeout 20 --json
  expect_rc cards 0 || return 1
  local n
  n=$(jq -r 'select(.hex) | .hex' "$out/cards.out" | grep -c '^[0-9A-F]\{8\}$')
  [ "$n" = 3 ] || fail "cards: $n card lines: $(cat "$out/cards.out")" || return 1
  jq_is cards 'select(.end) | .end' count
}

# An RS485 line that hears its own sending: every frame the tool sends comes
# back through the adapter ahead of the reader's answer. The tool drops the
# echo, marks it in its trace, and reads and writes as on a quiet line.
check_echo() {
  reader_says "fault echo" "fault echo in force" || return 1
  tool echo-info --line 19200,e,8,1 --trace info --json
  tool echo-set-id --line 19200,e,8,1 set-id 23 --json
  tool echo-id --line 19200,e,8,1 info --json
  reader_says "faults off" "no fault in force" || return 1
  expect_rc echo-info 0 || return 1
  jq_is echo-info .serial "$serial" || return 1
  grep -q -- "<- echo" "$out/echo-info.err" ||
    fail "the trace shows no echo: $(head -c 400 "$out/echo-info.err")" || return 1
  expect_rc echo-set-id 0 || return 1
  expect_rc echo-id 0 || return 1
  jq_is echo-id .id 23
}

check_window() {
  QT_QPA_PLATFORM=offscreen NXR_USB_DEVICE=$device NXR_USB_LINE=19200,e,8,1 \
    NXR_USB_SERIAL=$serial "$bin/tst_usb_window" >"$out/window.out" 2>&1 </dev/null
  local rc=$?
  [ $rc = 0 ] || fail "tst_usb_window exit $rc: $(grep -E 'FAIL|SKIP|QDEBUG' "$out/window.out" | head -c 600)" || return 1
  grep -q '^PASS   : TestUsbWindow::scanAndOneCard()' "$out/window.out" ||
    fail "tst_usb_window did not run its case"
}

# The adapter is pulled while read-cards polls: the run ends promptly as a
# lost reader (exit 1, as documented) and says that the port is gone.
check_unplugged-during-read-cards() {
  "$bin/nxr300" --line 19200,e,8,1 read-cards --json >"$out/pulled.out" 2>"$out/pulled.err" </dev/null &
  local pid=$!
  wait_for "$program_wait_s" grep -q '"hex"' "$out/pulled.out" ||
    { kill "$pid"; fail "no card before the unplug: $(cat "$out/pulled.err")"; return 1; }
  host_request unplug
  wait_for "$device_wait_s" device_absent || { kill "$pid"; fail "$device stayed"; return 1; }
  local gone_ms
  gone_ms=$(now_ms)
  wait_for "$program_wait_s" eval '! kill -0 '"$pid"' 2>/dev/null' ||
    { kill -9 "$pid"; fail "read-cards still runs ${program_wait_s} s after the unplug"; return 1; }
  wait "$pid"
  local rc=$? took=$(( $(now_ms) - gone_ms ))
  echo "$rc" >"$out/pulled.rc"
  echo "read-cards ended ${took} ms after $device vanished"
  expect_rc pulled 1 || return 1
  [ "$took" -le "$vanished_end_limit_ms" ] || fail "ended ${took} ms after the port vanished" || return 1
  jq_is pulled 'select(.end) | .end' reader-lost || return 1
  jq_is pulled 'select(.end) | .portGone' true || return 1
  grep -q "$device" "$out/pulled.err" || fail "the message names no device: $(cat "$out/pulled.err")"
}

check_replugged-info() {
  host_request plug
  wait_for "$device_wait_s" device_present || fail "$device did not come back" || return 1
  tool replugged --line 19200,e,8,1 info --json
  expect_rc replugged 0 || return 1
  jq_is replugged .serial "$serial"
}

check_no-driver() {
  busybox rmmod ftdi_sio || fail "rmmod ftdi_sio failed" || return 1
  wait_for "$device_wait_s" device_absent || fail "$device stayed after rmmod" || return 1
  tool no-driver ports --json
  tool no-driver-text ports
  busybox insmod "$modules/ftdi_sio.ko" || fail "insmod ftdi_sio failed" || return 1
  wait_for "$device_wait_s" device_present || fail "$device did not come back" || return 1
  local adapter='.adapters[] | select(.vendorId == "0403")'
  jq_is no-driver "$adapter | .state" no-driver || return 1
  jq_is no-driver "$adapter | .stateText" "no driver bound" || return 1
  jq_is no-driver "$adapter | .advice" "Load its driver: sudo modprobe ftdi_sio" || return 1
  # The kernel's ftdi_sio detects an FT232B in QEMU's adapter (release 0400).
  jq_is no-driver "$adapter | .chip" FT232B || return 1
  grep -q "no driver bound" "$out/no-driver-text.out" ||
    fail "ports (text): $(cat "$out/no-driver-text.out")"
}

check_usbfs-claim() {
  local dir
  dir=$(usb_device_dir)
  [ -n "$dir" ] || fail "no FTDI device on the bus" || return 1
  coproc CLAIM { exec "$bin/nxr-usb-helper" claim-usbfs "$(cat "$dir/busnum")" "$(cat "$dir/devnum")" 0 2>&1; }
  local said=""
  read -r -t 10 said <&"${CLAIM[0]}"
  [ "$said" = claimed ] || { fail "helper: $said"; return 1; }
  wait_for "$device_wait_s" device_absent
  tool usbfs ports --json
  tool usbfs-info --line 19200,e,8,1 info
  exec {CLAIM[1]}>&-
  read -r -t 10 said <&"${CLAIM[0]}"
  wait "$CLAIM_PID" 2>/dev/null
  wait_for "$device_wait_s" device_present || fail "$device did not come back after the claim" || return 1
  local adapter='.adapters[] | select(.vendorId == "0403")'
  jq_is usbfs "$adapter | .state" claimed-usbfs || return 1
  jq_is usbfs "$adapter | .stateText" "claimed by another program through usbfs" || return 1
  jq_is usbfs "$adapter | .interfaces[0].driver" usbfs || return 1
  # The port is gone meanwhile: unusable, not a silent reader.
  expect_rc usbfs-info 3
}

# Another program holds the tty exclusively (TIOCEXCL). The tool, though root
# and so allowed past the flag by the kernel, must leave it alone: port held,
# and the holder's flag still set afterwards.
check_exclusive-holder() {
  coproc HOLD { exec "$bin/nxr-usb-helper" hold-excl "$device" 2>&1; }
  local said=""
  read -r -t 10 said <&"${HOLD[0]}"
  [ "$said" = held ] || { fail "helper: $said"; return 1; }
  tool held --line 19200,e,8,1 info --json
  exec {HOLD[1]}>&-
  read -r -t 10 said <&"${HOLD[0]}"
  wait "$HOLD_PID" 2>/dev/null
  expect_rc held 3 || return 1
  grep -qi "held" "$out/held.err" || fail "held: $(cat "$out/held.err")" || return 1
  [ "$said" = "exclusive 1" ] || fail "the holder's flag after the tool: $said"
}

# ---------------------------------------------------------------------------

echo "1..${#checks[@]}"
n=0
failed=0
: >"$out/results.txt"
for name in "${checks[@]}"; do
  n=$((n + 1))
  why=""
  t0=$(now_ms)
  "check_$name" >>"$out/checks.log" 2>&1
  rc=$?
  took=$(( $(now_ms) - t0 ))
  secs=$(printf '%d.%d' $((took / 1000)) $((took % 1000 / 100)))
  if [ $rc = 0 ]; then
    line="ok $n - $name ($secs s)"
  else
    why=${why:-exit $rc}
    line="not ok $n - $name ($secs s): ${why//$'\n'/ \/ }"
    failed=$((failed + 1))
  fi
  echo "$line"
  echo "$line" >>"$out/results.txt"
done
echo "# guest checks: $((n - failed)) of $n passed"
cp -r "$out/." /run/results/ 2>/dev/null
exit $((failed > 0))
