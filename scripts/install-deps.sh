#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the demo and the benchmarks need.
# Does nothing when all of them are present; uses sudo when not run as root.
#   install-deps.sh            the Linux build, its tests and packages
#   install-deps.sh --windows  the same, and what the Windows build needs
#                              (make windows, test-windows, package-windows)
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-dev make pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-svg-dev libqt6svg6
  qt6-qpa-plugins libgl-dev
  libasound2-dev alsa-utils
  fonts-wqy-microhei
  libbenchmark-dev
  xvfb xauth
  scdoc dpkg-dev file appstream desktop-file-utils man-db lintian
  qemu-system-x86 qemu-utils busybox-static cpio kmod xz-utils jq python3
  ser2net universal-ctags bash-completion zsh
  chromium
)
if [ "${1:-}" = "--windows" ]; then
  # MinGW-w64, the Qt source through apt (dpkg-dev unpacks it, the keyring
  # checks it), Wine and Xvfb for the tests, NSIS and zip for the installer,
  # icoutils for the programs' icon (and to read it back), osslsigncode and
  # openssl to sign them and to check the signatures.
  PACKAGES+=(
    g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
    debian-archive-keyring
    wine64 wine
    nsis zip unzip
    icoutils osslsigncode openssl
  )
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
