#!/usr/bin/env bash
# Checks the Windows packages in a Wine prefix of their own (under the
# Windows build folder), with no COM port mapped at all:
#   check-installer.sh <windows build folder>
# - the installer, run silently, puts nxr300-config.exe, nxr300.exe, the Qt
#   DLLs and the two plugins into Program Files, the Start-menu entry and the
#   uninstaller;
# - nxr300.exe so installed runs (--help) with only what the installer put
#   beside it: no WINEPATH, no QT_PLUGIN_PATH;
# - the uninstaller removes the folder and the Start-menu entry;
# - the zip holds the same files.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 <windows build folder>" >&2; exit 2; }
WIN_BUILD="$(cd "$1" && pwd)"
cd "$WIN_BUILD"
setup="$(ls -t nxr300-config-*-setup.exe 2>/dev/null | head -n1)"
zip="$(ls -t nxr300-config-*-windows-x64.zip 2>/dev/null | head -n1)"
[ -n "$setup" ] && [ -n "$zip" ] || { echo "check-installer: no packages in $WIN_BUILD (make package-windows)" >&2; exit 2; }

export WINEPREFIX="$WIN_BUILD/wine-install-check"
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH QT_PLUGIN_PATH DISPLAY
failed=0
Check() { if eval "$2"; then echo "ok   - $1"; else echo "FAIL - $1"; failed=1; fi; }

wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
wine wineboot -i > /dev/null 2>&1
wineserver -w
# No COM port in this prefix: the checks run no operation on a port, and
# nothing may reach the machine's serial devices. Wine maps them again each
# time its server starts, so one server serves every step below and the map
# is emptied once it has started.
trap 'wineserver -k 2>/dev/null || true' EXIT
wineserver -p
wine cmd /c exit > /dev/null 2>&1
rm -f "$WINEPREFIX"/dosdevices/com* "$WINEPREFIX"/dosdevices/lpt*
# Until the file is gone (at most a minute): the uninstaller copies itself
# away and finishes from there after the first copy has returned.
WaitGone() {
  for _ in $(seq 1 600); do [ -e "$1" ] || return 0; sleep 0.1; done
  return 1
}

dir="$WINEPREFIX/drive_c/Program Files/NXR300 Config"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/NXR300 Config"
wine "$setup" /S > /dev/null 2>&1
Check "installer: the window" '[ -f "$dir/nxr300-config.exe" ]'
Check "installer: nxr300.exe beside the window" '[ -f "$dir/nxr300.exe" ]'
Check "installer: Qt's Core, Gui and Widgets DLLs" '[ -f "$dir/Qt6Core.dll" ] && [ -f "$dir/Qt6Gui.dll" ] && [ -f "$dir/Qt6Widgets.dll" ]'
Check "installer: the Windows platform plugin" '[ -f "$dir/platforms/qwindows.dll" ]'
Check "installer: the Windows style plugin" '[ -f "$dir/styles/qwindowsvistastyle.dll" ]'
Check "installer: the uninstaller" '[ -f "$dir/Uninstall.exe" ]'
Check "installer: the Start-menu entry" '[ -f "$menu/NXR300 Config.lnk" ]'
help_rc=0
wine "$dir/nxr300.exe" --help > "$WIN_BUILD/installed-help.txt" 2>&1 || help_rc=$?
Check "installed nxr300.exe --help runs with what the installer put beside it" \
  '[ $help_rc -eq 0 ] && grep -q "nxr300" "$WIN_BUILD/installed-help.txt"'

wine "$dir/Uninstall.exe" /S > /dev/null 2>&1
WaitGone "$dir/nxr300-config.exe" || true
WaitGone "$menu/NXR300 Config.lnk" || true
Check "uninstaller: the programs are gone" '[ ! -e "$dir/nxr300-config.exe" ] && [ ! -e "$dir/nxr300.exe" ]'
Check "uninstaller: the Start-menu entry is gone" '[ ! -e "$menu/NXR300 Config.lnk" ]'

listing="$(unzip -Z1 "$zip")"
for f in nxr300-config.exe nxr300.exe Qt6Core.dll Qt6Widgets.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll; do
  Check "zip: $f" 'grep -q "^nxr300-config-[^/]*/$f\$" <<< "$listing"'
done
printf 'installer: %s (%s bytes), zip: %s (%s bytes)\n' "$setup" "$(stat -c %s "$setup")" "$zip" "$(stat -c %s "$zip")"
exit $failed
