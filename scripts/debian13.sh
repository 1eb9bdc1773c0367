#!/usr/bin/env bash
# Builds and tests the tree on Debian 13 (trixie, Qt 6.8, GCC 14), or builds
# and checks its Debian 13 package, inside a Debian 13 system kept in the
# build folder:
#
#   debian13.sh BUILD_DIR test       # the whole test suite, as make test does
#   debian13.sh BUILD_DIR package    # the .deb, checked with trixie's lintian
#
# The system (BUILD_DIR/debian13/root) is made once with debootstrap from the
# Debian archive this machine's apt already uses, and reused afterwards. The
# project's packages are installed in it through scripts/install-deps.sh, as
# on any machine. The tree is copied in (tracked and new files, not the build
# folders), built in BUILD_DIR/debian13/root/nxr/build and run under chroot
# with /proc, /sys, /dev, /dev/pts and /dev/shm mounted; every one of those
# mounts is taken down again however the script ends. The package is copied
# out to BUILD_DIR.
#
# Needs root (through sudo when not root): debootstrap, mount and chroot.
# NXR_DEBIAN_MIRROR overrides the archive read from apt's sources;
# NXR_CTEST_ARGS is handed to ctest (NXR_CTEST_ARGS="-R ui_ -V").
set -euo pipefail

usage() { echo "usage: debian13.sh BUILD_DIR test|package" >&2; exit 2; }
[ $# -eq 2 ] || usage
build_dir=$1
action=$2
case $action in test | package) ;; *) usage ;; esac

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=NXR_DEBIAN_MIRROR,NXR_CTEST_ARGS bash "$0" "$@"
fi

source_dir=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd -P)
release=trixie
work=$build_dir/debian13
root=$work/root
# Paths inside the system.
inner_source=/nxr/src
inner_build=/nxr/build

log() { echo "debian13: $*" >&2; }

# --- Mounts, taken down on every way out ------------------------------------------
mounted=()

# Ends what still runs inside the system (a test's display server or D-Bus
# daemon left behind by a failed step): only processes whose root is this one.
end_processes_inside() {
  local signal pid pids
  for signal in TERM KILL; do
    pids=()
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
      [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && pids+=("$pid")
    done
    [ ${#pids[@]} -eq 0 ] && return 0
    log "ending ${#pids[@]} process(es) left inside with SIG$signal"
    kill "-$signal" "${pids[@]}" 2>/dev/null || true
    sleep 1
  done
}

# Takes down whatever is mounted below a folder, deepest first.
unmount_under() {
  local target
  { findmnt --list --noheadings --output TARGET | grep -F "$1/" || true; } | sort -r |
    while read -r target; do umount "$target" || umount --lazy "$target"; done
}

unmount_all() {
  local i target
  [ ${#mounted[@]} -eq 0 ] && return 0
  end_processes_inside
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    target=${mounted[$i]}
    umount "$target" 2>/dev/null || umount --lazy "$target" ||
      log "could not unmount $target"
  done
  mounted=()
  if findmnt --list --noheadings --output TARGET | grep -qF "$root/"; then
    log "mounts left under $root:"
    findmnt --list --noheadings --output TARGET | grep -F "$root/" >&2
    return 1
  fi
}

on_exit() {
  local rc=$?
  unmount_all || rc=1
  exit "$rc"
}
trap on_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

mount_into() { # mount_into TARGET MOUNT-ARGS...
  local target=$root$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounted+=("$target")
}

mount_system() {
  mount_into /proc -t proc proc
  mount_into /sys --bind /sys
  mount_into /dev --bind /dev
  mount_into /dev/pts --bind /dev/pts
  if mountpoint -q /dev/shm; then mount_into /dev/shm --bind /dev/shm; fi
}

# --- The Debian archive: the one apt reads this machine's release from ------------
archive_uri() {
  if [ -n "${NXR_DEBIAN_MIRROR:-}" ]; then
    echo "$NXR_DEBIAN_MIRROR"
    return
  fi
  local codename files
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  files=$(ls /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
  # One-line entries "deb [options] URI SUITE COMPONENTS..." and deb822
  # stanzas (URIs:, Suites:); the first http(s) archive that serves the
  # machine's own release by its plain name is the Debian archive.
  # shellcheck disable=SC2086
  awk -v codename="$codename" '
    function take(uri) { if (uri ~ /^https?:\/\//) { print uri; found = 1; exit } }
    /^[ \t]*deb[ \t]/ {
      n = split($0, f, /[ \t]+/); i = 2
      if (f[1] == "") i++
      if (f[i] ~ /^\[/) { while (i <= n && f[i] !~ /\]$/) i++; i++ }
      if (f[i + 1] == codename) take(f[i])
      next
    }
    /^[ \t]*$/ { uris = ""; suites = ""; types = ""; next }
    /^Types:/  { types = $0 }
    /^URIs:/   { uris = $2 }
    /^Suites:/ {
      for (k = 2; k <= NF; k++) if ($k == codename && types ~ /[ \t]deb([ \t]|$)/ && uris != "") take(uris)
    }
  ' $files
}

# --- The system ---------------------------------------------------------------------
make_system() {
  if [ -f "$work/root.ready" ] && [ -x "$root/usr/bin/apt-get" ]; then
    return
  fi
  if ! command -v debootstrap >/dev/null; then
    log "installing debootstrap"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
  fi
  local uri
  uri=$(archive_uri)
  [ -n "$uri" ] || { log "no Debian archive found in /etc/apt/sources.list*"; exit 1; }
  log "making a Debian 13 system from $uri (a few minutes)"
  rm -f "$work/root.ready"
  # A system left half made by a stopped run is made anew; nothing is mounted
  # there, so removing it touches nothing outside.
  for old in "$root" "$work/root.partial"; do
    if [ -e "$old" ]; then
      if findmnt --list --noheadings --output TARGET | grep -qF "$old/"; then
        log "$old still has mounts; not removing it"
        exit 1
      fi
      rm -rf --one-file-system "$old"
    fi
  done
  mkdir -p "$work"
  debootstrap --variant=minbase "$release" "$work/root.partial" "$uri"
  # debootstrap can leave its own /proc mounted in the new system.
  unmount_under "$work/root.partial"
  mv "$work/root.partial" "$root"
  touch "$work/root.ready"
}

prepare_system() {
  # Name lookups for apt inside, and no daemon started by a package's scripts.
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  printf '#!/bin/sh\nexit 101\n' > "$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
  # The tree as it is now. A file whose content changed since the last copy
  # gets the time of this copy, so that the build inside sees it changed (the
  # times of the tree's own files may be older than the objects built from the
  # last copy); an unchanged file keeps its copy and is not built again.
  local stage=$root/nxr/src.new dst=$root$inner_source f
  rm -rf --one-file-system "$stage"
  mkdir -p "$stage" "$dst" "$root$inner_build"
  if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
       xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
       tar --null -T - -cf -) | tar -xf - -C "$stage"
  else
    (cd "$source_dir" && tar --exclude='./build*' --exclude=./out -cf - .) | tar -xf - -C "$stage"
  fi
  (cd "$stage" && find . \( -type f -o -type l \) -print0) | while IFS= read -r -d '' f; do
    if [ -L "$stage/$f" ] || ! cmp -s "$stage/$f" "$dst/$f"; then
      mkdir -p "$(dirname "$dst/$f")"
      rm -f "$dst/$f"
      cp -P --preserve=mode "$stage/$f" "$dst/$f"
    fi
  done
  (cd "$dst" && find . \( -type f -o -type l \) -print0) | while IFS= read -r -d '' f; do
    [ -e "$stage/$f" ] || [ -L "$stage/$f" ] || rm -f "$dst/$f"
  done
  rm -rf --one-file-system "$stage"
}

# Runs a command inside the system with a plain environment. No locale is
# generated there; C.UTF-8 is built into the C library, as on every Debian
# system, and the tests that want another locale set it themselves.
inside() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM="${TERM:-dumb}" DEBIAN_FRONTEND=noninteractive "$@"
}

# --- Main ---------------------------------------------------------------------------
mkdir -p "$work"
exec 9>"$work/lock"
flock 9 || { log "another debian13.sh holds $work/lock"; exit 1; }

# Mounts left by a run that was killed outright (no trap runs on SIGKILL):
# with the lock held no other run uses them.
unmount_under "$root"

started=$(date +%s)
last=$started
took() { local now; now=$(date +%s); log "$1 took $((now - last)) s"; last=$now; }
make_system
took "the system"
prepare_system
mount_system

log "installing the project's packages (scripts/install-deps.sh)"
inside bash "$inner_source/scripts/install-deps.sh"
# What the announcement test listens with: a D-Bus session, the accessibility
# bus and the at-spi client library for Python.
inside bash -c 'missing=(); for p in dbus-daemon dbus-x11 at-spi2-core python3-gi gir1.2-atspi-2.0; do
    dpkg-query -W -f="\${Status}" "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] || apt-get install -y -qq --no-install-recommends "${missing[@]}"'
took "the packages"

log "configuring and building"
inside cmake -S "$inner_source" -B "$inner_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNXR_BUILD_BENCH=OFF -DNXR_TEST_ANNOUNCEMENTS=ON
inside cmake --build "$inner_build" -j "$(nproc)"
took "the build"

case $action in
  test)
    log "running the test suite"
    # shellcheck disable=SC2086
    inside bash -c "cd $inner_build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j 2 --timeout 300 ${NXR_CTEST_ARGS:-}"
    took "the test suite"
    ;;
  package)
    log "building and checking the package"
    inside cmake --build "$inner_build" --target package
    inside bash "$inner_source/packaging/check-package.sh" "$inner_build" --lintian
    deb=$(. "$root$inner_build/package.env" && echo "$NXR_DEB")
    # It installs with apt on its release, dependencies and all; then it goes
    # again, so that the system stays as the tests need it.
    inside apt-get install -y -qq --no-install-recommends "$deb"
    inside nxr300 --version
    inside apt-get purge -y -qq nxr300-config
    cp "$root$deb" "$build_dir/"
    took "the package and its checks"
    log "package: $build_dir/$(basename "$deb")"
    ;;
esac
log "done in $(($(date +%s) - started)) s"
