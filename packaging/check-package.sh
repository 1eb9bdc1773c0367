#!/usr/bin/env bash
# Checks a built Debian package of nxr300-config:
#   check-package.sh BUILD_DIR [DEB] [--lintian]
# BUILD_DIR/package.env (written by cmake) names the package, its version (and
# the package version, which names the release it is built for), the
# programs and the desktop id; DEB defaults to the one `make package` writes.
# Checks the file list and the control fields, then unpacks the package and runs
# each program's --version from it, compares its --help with its manual page,
# and validates the desktop entry and the software-centre entry. With
# --lintian, lintian runs last (slow).
set -euo pipefail

build_dir=${1:?usage: check-package.sh BUILD_DIR [DEB] [--lintian]}
shift
# shellcheck source=/dev/null
. "$build_dir/package.env"
deb=$NXR_DEB
run_lintian=0
for arg in "$@"; do
  case $arg in
    --lintian) run_lintian=1 ;;
    *) deb=$arg ;;
  esac
done

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

[ -f "$deb" ] || { echo "FAIL: no package at $deb (make package builds it)" >&2; exit 1; }
echo "Checking $deb"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# --- The file list ---------------------------------------------------------------
dpkg-deb -c "$deb" > "$tmp/list"
paths=$(awk '{print $6}' "$tmp/list")
expected=(
  "./usr/share/applications/$NXR_DESKTOP_ID.desktop"
  "./usr/share/icons/hicolor/scalable/apps/$NXR_DESKTOP_ID.svg"
  "./usr/share/icons/hicolor/32x32/apps/$NXR_DESKTOP_ID.png"
  "./usr/share/metainfo/$NXR_DESKTOP_ID.metainfo.xml"
  "./usr/share/doc/$NXR_PACKAGE/copyright"
  "./usr/share/doc/$NXR_PACKAGE/changelog.gz"
)
for program in $NXR_PROGRAMS; do
  expected+=("./usr/bin/$program" "./usr/share/man/man1/$program.1.gz")
done
expected+=(
  "./usr/share/bash-completion/completions/nxr300"
  "./usr/share/zsh/vendor-completions/_nxr300"
)
for path in "${expected[@]}"; do
  grep -qxF -- "$path" <<<"$paths" || fail "the package lacks $path"
done

# Only the named programs in bin (no test or build helpers), and
# nothing outside /usr or owned by anyone but root.
installed_programs=$(grep '^\./usr/bin/.' <<<"$paths" | sed 's|^\./usr/bin/||' | sort | tr '\n' ' ')
wanted_programs=$(tr ' ' '\n' <<<"$NXR_PROGRAMS" | sort | tr '\n' ' ')
[ "$installed_programs" = "$wanted_programs" ] ||
  fail "usr/bin holds '$installed_programs', expected '$wanted_programs'"
outside=$(grep -vE '^\./(usr/.*)?$' <<<"$paths" || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
not_root=$(awk '$2 != "root/root" {print $6}' "$tmp/list")
[ -z "$not_root" ] || fail "not owned by root: $not_root"
dev_files=$(grep -E '\.(a|h|hpp|cmake|pc)$|/include/' <<<"$paths" || true)
[ -z "$dev_files" ] || fail "development files in the package: $dev_files"

# --- The control fields ----------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = "$NXR_PACKAGE" ] || fail "Package is '$(field Package)'"
# The project's version, with the release the package is built for.
[ "$(field Version)" = "$NXR_DEB_VERSION" ] ||
  fail "Version is '$(field Version)', expected $NXR_DEB_VERSION (the project is $NXR_VERSION)"
[ "${NXR_DEB_VERSION%%~*}" = "$NXR_VERSION" ] ||
  fail "the package version $NXR_DEB_VERSION is not the project's $NXR_VERSION"
case $(basename "$deb") in
  "${NXR_PACKAGE}_${NXR_DEB_VERSION}_"*.deb) ;;
  *) fail "the file name $(basename "$deb") does not carry the version $NXR_DEB_VERSION" ;;
esac
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[[ "$(field Maintainer)" == *"<"*"@"*">" ]] || fail "Maintainer is '$(field Maintainer)'"
description=$(field Description)
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "the Description has no long description"
depends=$(field Depends)
# The font by hand; the libraries from dpkg-shlibdeps (libc6 and Qt's widgets
# stand for all of them).
for package in fonts-wqy-microhei libc6 libqt6widgets6; do
  grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done
build_only=$(tr ',' '\n' <<<"$depends" | grep -E -- '-dev( |$)|^ *(cmake|ninja-build|g\+\+|gcc|make|scdoc)( |$)' || true)
[ -z "$build_only" ] || fail "Depends names build tools: $build_only"

# --- Unpacked: the programs, the manual pages, the desktop and metainfo files ---
root=$tmp/root
dpkg-deb -x "$deb" "$root"
for program in $NXR_PROGRAMS; do
  if [[ " $NXR_UNVERSIONED " == *" $program "* ]]; then
    # Its --version is an option of its own; --help must answer.
    QT_QPA_PLATFORM=offscreen timeout 10 "$root/usr/bin/$program" --help >/dev/null 2>&1 ||
      fail "$program --help failed"
  elif version=$(QT_QPA_PLATFORM=offscreen timeout 10 "$root/usr/bin/$program" --version 2>&1); then
    grep -qF -- "$NXR_VERSION" <<<"$version" ||
      fail "$program --version says '$version', not $NXR_VERSION"
  else
    fail "$program --version failed: $version"
  fi

  page=$root/usr/share/man/man1/$program.1.gz
  [ -f "$page" ] || continue
  # What lintian runs: groff must read the page without a warning.
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "$program.1: $warnings"
  # Every long option the program lists is told in its manual page.
  help=$(QT_QPA_PLATFORM=offscreen timeout 10 "$root/usr/bin/$program" --help 2>&1 || true)
  text=$(zcat "$page" | sed 's/\\-/-/g')
  for option in $(grep -oE -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u); do
    grep -qF -- "$option" <<<"$text" || fail "$program --help lists $option; its manual page does not"
  done
done

desktop=$root/usr/share/applications/$NXR_DESKTOP_ID.desktop
metainfo=$root/usr/share/metainfo/$NXR_DESKTOP_ID.metainfo.xml
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
  exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop" | head -n 1)
  [ -x "$root/usr/bin/$exec_program" ] || fail "the desktop entry starts '$exec_program', which the package lacks"
fi
if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net "$metainfo" > "$tmp/appstream" 2>&1 || {
    cat "$tmp/appstream" >&2
    fail "appstreamcli rejects the metainfo"
  }
  grep -qF "<launchable type=\"desktop-id\">$NXR_DESKTOP_ID.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $NXR_DESKTOP_ID.desktop"
  release=$(grep -oE '<release version="[^"]+"' "$metainfo" | head -n 1 | cut -d'"' -f2)
  [ "$release" = "$NXR_VERSION" ] || fail "the metainfo's newest release is '$release', not $NXR_VERSION"
fi
changelog=$root/usr/share/doc/$NXR_PACKAGE/changelog.gz
if [ -f "$changelog" ]; then
  newest=$(zcat "$changelog" | head -n 1)
  [[ "$newest" == "$NXR_PACKAGE ($NXR_VERSION) "* ]] ||
    fail "the changelog's newest entry is '$newest', not $NXR_VERSION"
fi

if [ "$run_lintian" = 1 ]; then
  echo "Running lintian"
  lintian --fail-on error,warning --info "$deb" || fail "lintian reports errors or warnings"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "Package checks passed: $(du -k "$deb" | cut -f1) KiB, $(wc -l <"$tmp/list") entries"
