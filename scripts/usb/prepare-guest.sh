#!/usr/bin/env bash
# Prepares the small Linux guest of `make test-usb` in the build tree, once:
# Debian's current amd64 kernel (downloaded, never installed: nothing goes into
# the host's /boot or /lib/modules), its ELF vmlinux, the modules the guest
# loads, and a busybox initramfs whose /init mounts the host's root over 9p.
#
#   scripts/usb/prepare-guest.sh BUILD_DIR
#
# Leaves BUILD_DIR/usb-guest/{vmlinux,initramfs.cpio.gz,modules/,kernel-version}.
# Run again, it does nothing while the kernel Debian offers is the one prepared.
set -euo pipefail

build_dir=${1:?usage: prepare-guest.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
guest=$(mkdir -p "$build_dir/usb-guest" && cd "$build_dir/usb-guest" && pwd)

# The modules, in the order they are loaded; the dependencies come from
# modprobe --show-depends below. usbcore, devtmpfs, tmpfs and the 8250 console
# may be built in; what is built in is passed over.
wanted_modules=(ftdi_sio xhci_pci virtio_pci 9pnet_virtio 9p)

# The kernel package linux-image-amd64 currently stands for. Its name changes
# with Debian's updates, so it is looked up, not written down.
resolve_kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    awk '/Depends: linux-image-[0-9]/ { print $2; exit }'
}

package=$(resolve_kernel_package)
if [ -z "$package" ]; then
  apt-get update -qq
  package=$(resolve_kernel_package)
fi
[ -n "$package" ] || { echo "prepare-guest: no kernel package behind linux-image-amd64" >&2; exit 1; }

# The initramfs alone is made anew when its /init has changed.
make_initramfs() {
  local ir="$guest/initramfs"
  rm -rf "$ir"
  mkdir -p "$ir"/{bin,dev,proc,sys,host,modules}
  cp /bin/busybox "$ir/bin/busybox"
  cp "$guest"/modules/*.ko "$guest/modules/order" "$ir/modules/"
  install -m 0755 "$here/guest-init.sh" "$ir/init"
  (cd "$ir" && find . -print0 | cpio --null -o -H newc --quiet) | gzip -1 >"$guest/initramfs.cpio.gz.tmp"
  mv "$guest/initramfs.cpio.gz.tmp" "$guest/initramfs.cpio.gz"
  rm -rf "$ir"
}

if [ -f "$guest/ready" ] && [ "$(cat "$guest/ready")" = "$package" ]; then
  if [ "$here/guest-init.sh" -nt "$guest/initramfs.cpio.gz" ]; then make_initramfs; fi
  exit 0
fi
echo "prepare-guest: $package into $guest"
rm -rf "$guest/deb" "$guest/root" "$guest/modules" "$guest/initramfs" "$guest/ready"
mkdir -p "$guest/deb" "$guest/root" "$guest/modules"

# apt-get download writes into the current folder. As root apt drops to its
# own user for the download, which may not write here: the folder is opened to it.
chmod 777 "$guest/deb"
if ! (cd "$guest/deb" && apt-get download -q "$package" >/dev/null); then
  apt-get update -qq
  (cd "$guest/deb" && apt-get download -q "$package" >/dev/null)
fi
dpkg -x "$guest"/deb/*.deb "$guest/root"

version=$(ls "$guest/root/lib/modules" | head -n1)
[ -n "$version" ] || { echo "prepare-guest: the package holds no modules" >&2; exit 1; }
# The extracted package carries no modules.dep.
depmod -b "$guest/root" "$version"

# The ELF kernel inside the bzImage: QEMU boots it directly (the kernel has a
# PVH entry), which spares the bzImage's own decompression, seconds under TCG.
vmlinuz="$guest/root/boot/vmlinuz-$version"
extract_elf() {
  local magic=$1 tool=$2 offset
  for offset in $(LC_ALL=C grep -obUaP "$magic" "$vmlinuz" | cut -d: -f1); do
    tail -c +$((offset + 1)) "$vmlinuz" | $tool >"$guest/vmlinux.tmp" 2>/dev/null || true
    if [ "$(head -c 4 "$guest/vmlinux.tmp" | od -An -tx1 | tr -d ' ')" = "7f454c46" ]; then
      mv "$guest/vmlinux.tmp" "$guest/vmlinux"
      return 0
    fi
  done
  return 1
}
extract_elf '\xfd7zXZ\x00' 'xz -dc --single-stream' ||
  extract_elf '\x28\xb5\x2f\xfd' 'zstd -dc' ||
  extract_elf '\x1f\x8b\x08' 'gzip -dc' ||
  { echo "prepare-guest: no ELF kernel found in $vmlinuz" >&2; exit 1; }
rm -f "$guest/vmlinux.tmp"

# The modules with their dependencies, in load order, uncompressed (busybox
# insmod takes plain .ko files).
: >"$guest/modules/order"
for m in "${wanted_modules[@]}"; do
  modprobe --show-depends -d "$guest/root" -S "$version" "$m" |
    awk '$1 == "insmod" { print $2 }'
done | awk '!seen[$0]++' | while read -r path; do
  name=$(basename "$path")
  case "$name" in
    *.ko.xz) xz -dc "$path" >"$guest/modules/${name%.xz}"; name=${name%.xz} ;;
    *.ko.zst) zstd -qdc "$path" >"$guest/modules/${name%.zst}"; name=${name%.zst} ;;
    *.ko.gz) gzip -dc "$path" >"$guest/modules/${name%.gz}"; name=${name%.gz} ;;
    *) cp "$path" "$guest/modules/$name" ;;
  esac
  echo "$name" >>"$guest/modules/order"
done
grep -q '^ftdi_sio\.ko$' "$guest/modules/order" ||
  { echo "prepare-guest: ftdi_sio is not among the modules" >&2; exit 1; }

# The initramfs: busybox, the modules and /init.
make_initramfs

echo "$version" >"$guest/kernel-version"
echo "$package" >"$guest/ready"
echo "prepare-guest: kernel $version ready"
