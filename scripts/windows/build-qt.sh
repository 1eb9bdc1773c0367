#!/usr/bin/env bash
# Builds the Qt that the Windows programs link against: Debian's own qt6-base
# source (the Qt of this Debian release), cross-compiled with MinGW-w64 and cut
# down to what the project uses (Core, Gui, Widgets, Test, the Windows platform
# plugin and the Windows styles). moc, rcc and uic come from the host's Qt
# (QT_HOST_PATH=/usr), which is why the host and target versions must match.
#
# The result is cached outside the work tree, keyed by the Qt version and a
# hash of the configure flags, so a second clone or a CI run reuses it:
#   ${NXR_WIN_CACHE:-/var/cache/nxr300-windows}/qt-<version>-<hash>/
# The source comes through apt's own source mechanism with a private apt
# configuration (a deb-src line for the archive apt already uses); nothing is
# fetched from anywhere else.
#
# Prints the install prefix as its last line of standard output.
#   build-qt.sh --describe   prints, without building, where this Qt's source
#                            comes from, how it is configured and what was
#                            changed in it, for the packages' licence notes
set -euo pipefail

CACHE_ROOT="${NXR_WIN_CACHE:-/var/cache/nxr300-windows}"
JOBS="${JOBS:-$(nproc)}"
HERE="$(cd "$(dirname "$0")" && pwd)"
TOOLCHAIN="$HERE/mingw-w64-x86_64.cmake"

QT_VERSION="$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null | sed 's/^[0-9]*://; s/[-+].*//')"
[ -n "$QT_VERSION" ] || { echo "build-qt: qt6-base-dev is not installed" >&2; exit 1; }

# Every flag that changes the result is in this list, and so in the cache key.
# OpenGL stays on: Qt 6.4's Windows platform plugin (qwindowswindow.cpp) does
# not build without it.
QT_FLAGS=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  -DFEATURE_testlib=ON -DFEATURE_widgets=ON -DFEATURE_gui=ON
  -DFEATURE_tabletevent=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_icu=OFF -DFEATURE_zstd=OFF
  -DFEATURE_sql_sqlite=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF
)
# Mends to Debian's source, each "file|sed expression", part of the key.
# Qt 6.4's Windows platform plugin refers to the DirectWrite font database
# whenever DirectWrite 3 is on, but Gui builds that database (and the
# DirectWrite font engine under it) only with Direct2D, which is off here: the
# plugin takes it only with both, and otherwise uses the GDI font database,
# as it does by default anyway.
QT_MENDS=(
  "src/plugins/platforms/windows/qwindowsintegration.cpp|s/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/"
)
# The same mends in plain words, one per entry above (not part of the key).
QT_MEND_NOTES=(
  "The Windows platform plugin takes the DirectWrite font database only when Direct2D is built too (Direct2D is off in this build); it uses the GDI font database instead, its default anyway."
)
KEY="$(printf '%s\n' "$QT_VERSION" "${QT_FLAGS[@]}" "${QT_MENDS[@]}" "$(sha256sum "$TOOLCHAIN" | cut -c1-16)" | sha256sum | cut -c1-12)"
PREFIX="$CACHE_ROOT/qt-$QT_VERSION-$KEY"

if [ "${1:-}" = "--describe" ]; then
  deb_version="$(dpkg-query -W -f='${Version}' qt6-base-dev)"
  cat <<EOT
Qt $QT_VERSION, as the Windows programs carry it (Qt6Core.dll, Qt6Gui.dll,
Qt6Widgets.dll and the plugins in platforms\ and styles\), is built from
Debian's qt6-base source package, version $deb_version,
the Qt of Debian $(. /etc/os-release && echo "$VERSION_ID ($VERSION_CODENAME)"). That source is Qt's own qtbase-everywhere-src-$QT_VERSION with
Debian's changes; it is available from Debian's archive:

  apt-get source qt6-base=$deb_version
  https://snapshot.debian.org/package/qt6-base/$deb_version/

and, without Debian's changes, from https://download.qt.io/archive/qt/.
Qt builds its own copies of the third-party code it carries (src/3rdparty:
zlib, PCRE2, HarfBuzz, FreeType, libpng, libjpeg, double-conversion, md4c
and others) into these DLLs; copyright.txt beside this file lists every
part of the source with its authors and licence.

It was cross-compiled with MinGW-w64 by scripts/windows/build-qt.sh of
nxr300-config, configured with:

$(printf '  %s\n' "${QT_FLAGS[@]}")

Changes made to the source before building it:

EOT
  for i in "${!QT_MENDS[@]}"; do
    printf '  %s, sed expression: %s\n    %s\n' "${QT_MENDS[$i]%%|*}" "${QT_MENDS[$i]#*|}" "${QT_MEND_NOTES[$i]}"
  done
  exit 0
fi

if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi

# Two builds of the same Qt at once would share one work folder: a second
# run waits for the first and then takes its result.
mkdir -p "$CACHE_ROOT"
exec 9> "$CACHE_ROOT/qt-$QT_VERSION-$KEY.lock"
flock 9
if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi

WORK="$CACHE_ROOT/work-$QT_VERSION-$KEY"
mkdir -p "$WORK"
# The folder's own path (it may be a link), as CMake records it.
WORK="$(cd "$WORK" && pwd -P)"
start=$(date +%s)

# The source, through a private apt configuration so that the system's apt
# lists stay as they are.
SRC_DIR="$(find "$WORK" -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)"
if [ -z "$SRC_DIR" ] || [ ! -f "$SRC_DIR/CMakeLists.txt" ]; then
  APT="$WORK/apt"
  mkdir -p "$APT/lists/partial" "$APT/archives/partial" "$APT/etc"
  : > "$APT/status"
  # The archive apt already uses, as a deb-src line.
  uri="$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)"
  [ -n "$uri" ] || uri="$(awk '$1=="deb"{print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)"
  suite="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main" > "$APT/etc/sources.list"
  APTOPTS=(-o "Dir::Etc::SourceList=$APT/etc/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
           -o "Dir::State::Lists=$APT/lists" -o "Dir::Cache=$APT" -o "Dir::State::status=$APT/status"
           -o "APT::Sandbox::User=root")
  apt-get "${APTOPTS[@]}" -qq update
  (cd "$WORK" && apt-get "${APTOPTS[@]}" -qq source --only-source "qt6-base=$(dpkg-query -W -f='${Version}' qt6-base-dev)")
  SRC_DIR="$(find "$WORK" -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)"
fi
echo "build-qt: source in $SRC_DIR" >&2
for mend in "${QT_MENDS[@]}"; do
  sed -i "${mend#*|}" "$SRC_DIR/${mend%%|*}"
done

BUILD="$WORK/build"
mkdir -p "$BUILD"
cmake -S "$SRC_DIR" -B "$BUILD" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
  -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
  -DCMAKE_INSTALL_PREFIX="$PREFIX" \
  "${QT_FLAGS[@]}" >&2
cmake --build "$BUILD" -j "$JOBS" >&2
cmake --install "$BUILD" >&2
end=$(date +%s)
du -sm "$PREFIX" | awk -v s=$((end - start)) '{print "build-qt: built in " s " s, " $1 " MiB installed"}' >&2
touch "$PREFIX/.complete"
rm -rf "$BUILD"
echo "$PREFIX"
