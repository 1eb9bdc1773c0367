#!/bin/busybox sh
# /init of the `make test-usb` guest. Loads the modules, mounts the host's root
# read-only over 9p with its own proc, sys, dev, devpts, /tmp and /run, waits
# for the adapter's ttyUSB0 and runs the checks chrooted there:
#   nxrusb.checks=SCRIPT nxrusb.build=BUILD_DIR  (on the kernel command line)
# with every other nxrusb.NAME=VALUE in its environment as NXRUSB_NAME.
# SCRIPT leaves what it wants kept in /run/results, which is the host's
# writable share for this run. Then the guest resets, and QEMU (-no-reboot)
# ends.
/bin/busybox mkdir -p /sbin /usr/bin /usr/sbin /tmp
/bin/busybox --install -s
export PATH=/bin:/sbin:/usr/bin:/usr/sbin

mount -t devtmpfs dev /dev
mount -t proc proc /proc
mount -t sysfs sys /sys
exec </dev/console >/dev/console 2>&1

say() { echo "usb-guest: $*"; }
arg() {
  for word in $(cat /proc/cmdline); do
    case "$word" in "nxrusb.$1="*) echo "${word#*=}" ;; esac
  done
}
finish() {
  sync
  umount /host/run/results 2>/dev/null
  reboot -f
  sleep 60
}

for m in $(cat /modules/order); do
  insmod "/modules/$m" 2>/dev/null || say "insmod $m failed"
done

ninep="trans=virtio,version=9p2000.L,msize=512000"
if ! mount -t 9p -o "$ninep,cache=loose,ro" hostroot /host; then
  say "FAILED: the host's root did not mount"
  finish
fi
checks=$(arg checks)
build=$(arg build)
# The guest's own /tmp and /run hide the host's: a source or build tree in
# one of them (a fresh clone in /tmp) is kept aside first and put back on top.
kept=0
for tree in "$(dirname "$checks")" "$build"; do
  case "$tree" in
    /tmp/* | /run/*)
      kept=$((kept + 1))
      mkdir -p "/kept/$kept"
      mount -o bind "/host$tree" "/kept/$kept"
      echo "$tree" >"/kept/$kept.path"
      ;;
  esac
done
mount -t proc proc /host/proc
mount -t sysfs sys /host/sys
mount -t devtmpfs dev /host/dev
mkdir -p /host/dev/pts /host/dev/shm
mount -t devpts -o ptmxmode=0666 devpts /host/dev/pts
mount -t tmpfs tmpfs /host/dev/shm
mount -t tmpfs tmpfs /host/tmp
mount -t tmpfs tmpfs /host/run
i=1
while [ $i -le $kept ]; do
  tree=$(cat "/kept/$i.path")
  mkdir -p "/host$tree"
  mount -o bind "/kept/$i" "/host$tree"
  i=$((i + 1))
done
mkdir -p /host/run/results
# Results are written once, at the end: 9p writes are synchronous under TCG.
mount -t 9p -o "$ninep" results /host/run/results || say "FAILED: the results share did not mount"

tries=0
while [ ! -e /dev/ttyUSB0 ] && [ $tries -lt 200 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
[ -e /dev/ttyUSB0 ] || say "no /dev/ttyUSB0 after 20 s"

# Every other nxrusb.NAME=VALUE reaches the checks as NXRUSB_NAME.
settings=""
for word in $(cat /proc/cmdline); do
  case "$word" in
    nxrusb.checks=* | nxrusb.build=*) ;;
    nxrusb.*=*)
      name=${word%%=*}
      settings="$settings NXRUSB_$(echo "${name#nxrusb.}" | tr a-z A-Z)=${word#*=}"
      ;;
  esac
done
# shellcheck disable=SC2086 # one word per setting
chroot /host /usr/bin/env -i \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  HOME=/tmp/home LANG=C.UTF-8 TERM=dumb $settings \
  /bin/bash "$checks" "$build"
say "checks ended with $?"
finish
