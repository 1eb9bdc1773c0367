#!/usr/bin/env bash
# Checks the Windows packages in a Wine prefix of their own (under the
# Windows build folder), with no COM port mapped at all:
#   check-installer.sh <windows build folder>
# - the programs' and the installer's resources, read back from the built
#   files: the icon (16 to 256 pixels), the version information and the
#   application manifest;
# - for this user only (/S /CurrentUser /AddToPath): the programs, the Qt
#   DLLs, the plugins, the licences and the uninstaller under
#   %LOCALAPPDATA%\Programs, the user's Start-menu entry, the uninstall entry
#   in the user's hive only, the folder added to the user's PATH;
#   nxr300.exe so installed runs (--help) with only what the installer put
#   beside it (no WINEPATH, no QT_PLUGIN_PATH), also through the PATH; the
#   uninstaller removes all of it, the PATH entry and its registry keys, and
#   leaves the user's settings and the rest of the PATH as they were; a PATH
#   too long for the installer's strings is left as it is;
# - for all users (/S /AllUsers): Program Files, the machine's Start menu and
#   uninstall entry; uninstalling leaves no HKLM\Software\VELTA;
# - upgrades from older installers (built here as 3.20.0), one of this
#   script for this user and one of CPack's own script, as the earlier
#   releases were made: one installation of the new version afterwards, in
#   the old one's place and mode, and the question it asks names both
#   versions;
# - the zip holds the same files, licences included;
# - signing: a throwaway certificate authority and code-signing certificate
#   made with openssl in a temporary folder, the packages built again signed
#   with them, and the programs, the installer and the uninstaller it writes
#   each verified against that authority; without a certificate the build
#   says it is unsigned.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 <windows build folder>" >&2; exit 2; }
WIN_BUILD="$(cd "$1" && pwd)"
HERE="$(cd "$(dirname "$0")" && pwd)"
cd "$WIN_BUILD"
setup="$(ls -t nxr300-config-*-setup.exe 2>/dev/null | head -n1)"
zip="$(ls -t nxr300-config-*-windows-x64.zip 2>/dev/null | head -n1)"
[ -n "$setup" ] && [ -n "$zip" ] || { echo "check-installer: no packages in $WIN_BUILD (make package-windows)" >&2; exit 2; }
for tool in wine wineserver winepath wrestool icotool osslsigncode openssl unzip cpack python3; do
  command -v "$tool" > /dev/null || { echo "check-installer: $tool is missing (make deps-windows)" >&2; exit 2; }
done
VERSION="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' CMakeCache.txt)"
[ -n "$VERSION" ] || { echo "check-installer: no project version in $WIN_BUILD/CMakeCache.txt" >&2; exit 2; }
OLD_VERSION="3.20.0"

export WINEPREFIX="$WIN_BUILD/wine-install-check"
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH QT_PLUGIN_PATH DISPLAY SIGN_PFX SIGN_PASS_FILE SIGN_TIMESTAMP_URL
TMP="$(mktemp -d)"
failed=0
Check() { if eval "$2"; then echo "ok   - $1"; else echo "FAIL - $1"; failed=1; fi; }
trap 'wineserver -k 2>/dev/null || true; rm -rf "$TMP"' EXIT

# --- The resources of the built files ----------------------------------------
unzip -q -d "$TMP/zip" "$zip"
zipdir="$(ls -d "$TMP"/zip/nxr300-config-*)"
Version() { wrestool -x --raw -t 16 "$1" 2>/dev/null | python3 "$HERE/pe-version.py"; }
IconSizes() { # the sizes of the file's first icon, as "16 20 ... 256"
  wrestool -x -t 14 "$1" -o "$TMP/icon.ico" 2>/dev/null &&
    icotool -l "$TMP/icon.ico" | sed -n 's/.*--width=\([0-9]*\).*/\1/p' | sort -n | tr '\n' ' '
}
Manifest() { wrestool -x --raw -t 24 "$1" 2>/dev/null; }
CheckResources() { # <file> <what>
  local file="$1" what="$2" info sizes manifest
  info="$(Version "$file" || true)"
  Check "$what: version $VERSION" 'grep -qx "FILEVERSION=$VERSION.0" <<< "$info" && grep -qx "ProductVersion=$VERSION" <<< "$info"'
  Check "$what: product, company, description, copyright" \
    'grep -qx "ProductName=NXR300 Config" <<< "$info" && grep -qx "CompanyName=VELTA" <<< "$info" &&
     grep -q "^FileDescription=..*" <<< "$info" && grep -q "^LegalCopyright=Copyright .*VELTA" <<< "$info"'
  sizes=" $(IconSizes "$file" || true)"
  Check "$what: icon at 16, 32, 48 and 256 pixels (has:$sizes)" \
    '[[ "$sizes" == *" 16 "* && "$sizes" == *" 32 "* && "$sizes" == *" 48 "* && "$sizes" == *" 256 "* ]]'
}
for program in nxr300-config nxr300; do
  CheckResources "$zipdir/$program.exe" "$program.exe"
  manifest="$(Manifest "$zipdir/$program.exe" || true)"
  Check "$program.exe: manifest asInvoker, per-monitor DPI v2, Windows 7 to 11, common controls 6" \
    'grep -q "level=\"asInvoker\"" <<< "$manifest" && grep -q ">PerMonitorV2<" <<< "$manifest" &&
     grep -q "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}" <<< "$manifest" &&
     grep -q "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" <<< "$manifest" &&
     grep -q "Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"" <<< "$manifest"'
  Check "$program.exe: the description names the program" \
    'Version "$zipdir/$program.exe" | grep -qx "OriginalFilename=$program.exe"'
done
CheckResources "$setup" "setup.exe"
Check "setup.exe: its description names the version" 'Version "$setup" | grep -qx "FileDescription=NXR300 Config $VERSION Setup"'
Check "setup.exe: asks for no administrator rights by itself" 'Manifest "$setup" | grep -q "level=\"asInvoker\""'
nsi="$WIN_BUILD/_CPack_Packages/win64/NSIS/project.nsi"
Check "the upgrade question names the installed and the new version" \
  'grep -q "NXR300 Config \$OldVersion is installed in \$OldDir.*remove version \$OldVersion and install version \${VERSION}" "$nsi" &&
   grep -q "^ *!define VERSION \"$VERSION\"" "$nsi"'

# --- The prefix ----------------------------------------------------------------
wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
wine wineboot -i > /dev/null 2>&1
wineserver -w
# No COM port in this prefix: the checks run no operation on a port, and
# nothing may reach the machine's serial devices. Wine maps them again each
# time its server starts, so one server serves every step below and the map
# is emptied once it has started.
wineserver -p
wine cmd /c exit > /dev/null 2>&1
rm -f "$WINEPREFIX"/dosdevices/com* "$WINEPREFIX"/dosdevices/lpt*
# Until the file is gone (at most a minute): the uninstaller copies itself
# away and finishes from there after the first copy has returned.
WaitGone() {
  for _ in $(seq 1 600); do [ -e "$1" ] || return 0; sleep 0.1; done
  return 1
}
Reg() { wine reg "$@" 2>/dev/null | tr -d '\r'; }
RegValue() { # <key> <value>: the data, or nothing
  Reg query "$1" /v "$2" | awk -v v="$2" '$1 == v { $1 = ""; $2 = ""; sub(/^  */, ""); print }'
}
RegKeyExists() { wine reg query "$1" > /dev/null 2>&1; }
UNINSTALL='Software\Microsoft\Windows\CurrentVersion\Uninstall\nxr300-config'
UnixPath() { winepath -u "$(wine cmd /c echo "$1" 2>/dev/null | tr -d '\r')"; }
user_programs="$(UnixPath '%LOCALAPPDATA%')/Programs"
user_menu="$(UnixPath '%APPDATA%')/Microsoft/Windows/Start Menu/Programs/NXR300 Config"
all_dir="$WINEPREFIX/drive_c/Program Files/NXR300 Config"
all_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/NXR300 Config"

CheckInstalled() { # <folder> <what>
  local dir="$1" what="$2" f
  for f in nxr300-config.exe nxr300.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll \
           styles/qwindowsvistastyle.dll Uninstall.exe LICENCE.txt; do
    Check "$what: $f" '[ -f "$dir/$f" ]'
  done
  for f in Qt/LGPL-3.txt Qt/GPL-3.txt Qt/copyright.txt Qt/SOURCE.txt GCC-runtime/copyright.txt \
           GCC-runtime/GPL-3.txt winpthreads/copyright.txt; do
    Check "$what: licences/$f" '[ -s "$dir/licences/$f" ]'
  done
}

# --- For this user only, on the PATH ---------------------------------------------
# The user's settings and a PATH of the user's own, both to be kept.
wine reg add 'HKCU\Software\VELTA\ReaderConfig' /v ScanCommNo /t REG_DWORD /d 5 /f > /dev/null 2>&1
own_path='C:\keep\one;C:\keep two'
wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$own_path" /f > /dev/null 2>&1
user_dir="$user_programs/NXR300 Config"
win_user_dir="$(winepath -w "$user_dir")"
wine "$setup" /S /CurrentUser /AddToPath > /dev/null 2>&1
CheckInstalled "$user_dir" "for this user"
Check "for this user: the user's Start-menu entry" '[ -f "$user_menu/NXR300 Config.lnk" ]'
Check "for this user: the uninstall entry in the user's hive, version $VERSION" \
  '[ "$(RegValue "HKCU\\$UNINSTALL" DisplayVersion)" = "$VERSION" ]'
Check "for this user: nothing in the machine's hive or Program Files" \
  '! RegKeyExists "HKLM\\$UNINSTALL" && ! RegKeyExists "HKLM\\Software\\VELTA" && [ ! -e "$all_dir" ]'
Check "for this user: the folder added to the user's PATH" \
  '[ "$(RegValue "HKCU\\Environment" Path)" = "$own_path;$win_user_dir" ]'
help_rc=0
wine "$user_dir/nxr300.exe" --help > "$TMP/help.txt" 2>&1 || help_rc=$?
Check "installed nxr300.exe --help runs with what the installer put beside it" \
  '[ $help_rc -eq 0 ] && grep -q "nxr300" "$TMP/help.txt"'
# A program started afresh takes the PATH from the registry.
wineserver -k; wineserver -w; wineserver -p
rm -f "$WINEPREFIX"/dosdevices/com* "$WINEPREFIX"/dosdevices/lpt*
Check "nxr300 --version runs through the PATH from any folder" \
  '(cd "$TMP" && wine cmd /c "nxr300 --version" 2>/dev/null | tr -d "\r" | grep -q "$VERSION")'
wine "$user_dir/Uninstall.exe" /S > /dev/null 2>&1
WaitGone "$user_dir/nxr300-config.exe" || true
WaitGone "$user_dir" || true
Check "uninstalled for this user: the folder is gone" '[ ! -e "$user_dir" ]'
Check "uninstalled for this user: the Start-menu entry is gone" '[ ! -e "$user_menu" ]'
Check "uninstalled for this user: the PATH is the user's own again" '[ "$(RegValue "HKCU\\Environment" Path)" = "$own_path" ]'
Check "uninstalled for this user: its registry keys are gone" \
  '! RegKeyExists "HKCU\\$UNINSTALL" && ! RegKeyExists "HKCU\\Software\\VELTA\\nxr300-config"'
Check "uninstalled for this user: the user's settings stay" \
  '[ "$(RegValue "HKCU\\Software\\VELTA\\ReaderConfig" ScanCommNo)" = "0x5" ]'

# A PATH longer than the installer's strings hold is never written back cut.
long_path="$own_path$(printf ';C:\\long\\folder%04d' $(seq 1 80))"
wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$long_path" /f > /dev/null 2>&1
wine "$setup" /S /CurrentUser /AddToPath > /dev/null 2>&1
Check "a PATH of ${#long_path} characters: left as it was by the installer" '[ "$(RegValue "HKCU\\Environment" Path)" = "$long_path" ]'
wine "$user_dir/Uninstall.exe" /S > /dev/null 2>&1
WaitGone "$user_dir" || true
Check "a PATH of ${#long_path} characters: left as it was by the uninstaller" '[ "$(RegValue "HKCU\\Environment" Path)" = "$long_path" ]'
wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$own_path" /f > /dev/null 2>&1

# --- For all users ------------------------------------------------------------------
wine "$setup" /S /AllUsers > /dev/null 2>&1
CheckInstalled "$all_dir" "for all users"
Check "for all users: the machine's Start-menu entry" '[ -f "$all_menu/NXR300 Config.lnk" ]'
Check "for all users: the uninstall entry in the machine's hive, version $VERSION" \
  '[ "$(RegValue "HKLM\\$UNINSTALL" DisplayVersion)" = "$VERSION" ] && ! RegKeyExists "HKCU\\$UNINSTALL"'
Check "for all users without /AddToPath: the PATHs untouched" \
  '[ "$(RegValue "HKCU\\Environment" Path)" = "$own_path" ] &&
   ! RegValue "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment" Path | grep -qi "NXR300 Config"'
wine "$all_dir/Uninstall.exe" /S > /dev/null 2>&1
WaitGone "$all_dir" || true
Check "uninstalled for all users: the folder and the Start-menu entry are gone" '[ ! -e "$all_dir" ] && [ ! -e "$all_menu" ]'
Check "uninstalled for all users: no HKLM\\Software\\VELTA, no uninstall entry" \
  '! RegKeyExists "HKLM\\Software\\VELTA" && ! RegKeyExists "HKLM\\$UNINSTALL"'

# --- Upgrades ----------------------------------------------------------------------------
# From an older installer of this script, for this user; and from one built
# as the earlier releases were, by CPack's own script, which always installed
# for all users and left an empty HKLM\Software\VELTA behind.
cpack -G NSIS -D CPACK_PACKAGE_VERSION="$OLD_VERSION" -B "$TMP/old" > "$TMP/old.log" 2>&1 ||
  { cat "$TMP/old.log"; echo "FAIL - the older installer could not be built"; exit 1; }
cpack -G NSIS -D CPACK_PACKAGE_VERSION="$OLD_VERSION" -D CPACK_MODULE_PATH=/nonexistent \
  -D 'CPACK_NSIS_INSTALL_ROOT=$PROGRAMFILES64' -B "$TMP/earlier" > "$TMP/earlier.log" 2>&1 ||
  { cat "$TMP/earlier.log"; echo "FAIL - the installer of CPack's own script could not be built"; exit 1; }
wine "$TMP/old/nxr300-config-$OLD_VERSION-setup.exe" /S /CurrentUser > /dev/null 2>&1
Check "upgrade for this user: $OLD_VERSION installed first" '[ "$(RegValue "HKCU\\$UNINSTALL" DisplayVersion)" = "$OLD_VERSION" ]'
wine "$setup" /S > /dev/null 2>&1
Check "upgrade for this user: $VERSION in its place, still for this user" \
  '[ "$(RegValue "HKCU\\$UNINSTALL" DisplayVersion)" = "$VERSION" ] && [ -f "$user_dir/nxr300-config.exe" ] &&
   [ -f "$user_dir/Uninstall.exe" ] && ! RegKeyExists "HKLM\\$UNINSTALL"'
wine "$user_dir/Uninstall.exe" /S > /dev/null 2>&1
WaitGone "$user_dir" || true
Check "upgrade for this user: one uninstall removes it all" '[ ! -e "$user_dir" ] && ! RegKeyExists "HKCU\\$UNINSTALL"'

earlier_setup="$TMP/earlier/nxr300-config-$OLD_VERSION-setup.exe"
Check "the earlier releases' installer is CPack's own script" '! grep -q UseCurrentUser "$TMP/earlier/_CPack_Packages/win64/NSIS/project.nsi"'
wine "$earlier_setup" /S > /dev/null 2>&1
Check "upgrade from an earlier release: $OLD_VERSION installed first, for all users" \
  '[ "$(RegValue "HKLM\\$UNINSTALL" DisplayVersion)" = "$OLD_VERSION" ] && [ -f "$all_dir/nxr300-config.exe" ]'
wine "$setup" /S > /dev/null 2>&1
Check "upgrade from an earlier release: $VERSION installed for all users, as $OLD_VERSION was, in its folder" \
  '[ "$(RegValue "HKLM\\$UNINSTALL" DisplayVersion)" = "$VERSION" ] && [ -f "$all_dir/nxr300-config.exe" ] &&
   [ -f "$all_dir/Uninstall.exe" ] && ! RegKeyExists "HKCU\\$UNINSTALL"'
wine "$all_dir/Uninstall.exe" /S > /dev/null 2>&1
WaitGone "$all_dir" || true
Check "upgrade from an earlier release: one uninstall removes it all, HKLM\\Software\\VELTA too" \
  '[ ! -e "$all_dir" ] && [ ! -e "$all_menu" ] && ! RegKeyExists "HKLM\\Software\\VELTA"'

# --- The zip ------------------------------------------------------------------------------
listing="$(unzip -Z1 "$zip")"
for f in nxr300-config.exe nxr300.exe Qt6Core.dll Qt6Widgets.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll \
         LICENCE.txt licences/Qt/LGPL-3.txt licences/Qt/SOURCE.txt licences/Qt/copyright.txt \
         licences/GCC-runtime/copyright.txt licences/winpthreads/copyright.txt; do
  Check "zip: $f" 'grep -q "^nxr300-config-[^/]*/$f\$" <<< "$listing"'
done
Check "the licence page and LICENCE.txt: the program's own licence, not a Debian copyright file" \
  'grep -q "No licence to copy, change or pass on" "$zipdir/LICENCE.txt" && ! grep -q "debian.org\|common-licenses" "$zipdir/LICENCE.txt"'
Check "licences/Qt/SOURCE.txt: Debian's qt6-base source and the change made to it" \
  'grep -q "qt6-base source package, version" "$zipdir/licences/Qt/SOURCE.txt" &&
   grep -q "qwindowsintegration.cpp" "$zipdir/licences/Qt/SOURCE.txt"'
Check "licences/GCC-runtime: the GCC Runtime Library Exception" 'grep -q "GCC RUNTIME LIBRARY EXCEPTION" "$zipdir/licences/GCC-runtime/copyright.txt"'
Check "licences/winpthreads: its notice" 'grep -q "winpthreads" "$zipdir/licences/winpthreads/copyright.txt"'

# --- Signing ----------------------------------------------------------------------------------
Check "unsigned: the packages carry no signature, and the build says so" \
  '! osslsigncode verify -in "$setup" > /dev/null 2>&1 && ! osslsigncode verify -in "$zipdir/nxr300.exe" > /dev/null 2>&1 &&
   bash "$HERE/sign.sh" --check | grep -q "NOT SIGNED"'
ca="$TMP/ca"
mkdir -p "$ca"
(
  cd "$ca"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
    -subj "/CN=NXR300 throwaway test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
  openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=NXR300 throwaway signer/O=VELTA"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > signer.ext
  openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile signer.ext -out signer.pem
  openssl rand -hex 16 > pass.txt
  openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -passout file:pass.txt -out signer.pfx
) > "$TMP/openssl.log" 2>&1 || { cat "$TMP/openssl.log"; echo "FAIL - the throwaway certificate could not be made"; exit 1; }
SIGN_PFX="$ca/signer.pfx" SIGN_PASS_FILE="$ca/pass.txt" cpack -G "NSIS;ZIP" -B "$TMP/signed" > "$TMP/signed.log" 2>&1 ||
  { cat "$TMP/signed.log"; echo "FAIL - the signed packages could not be built"; exit 1; }
signed_setup="$(ls "$TMP"/signed/nxr300-config-*-setup.exe)"
unzip -q -d "$TMP/signed-zip" "$TMP"/signed/nxr300-config-*-windows-x64.zip
Verify() { osslsigncode verify -CAfile "$ca/ca.pem" -in "$1" > "$TMP/verify.log" 2>&1; }
Check "signed: the build names the certificate" 'grep -q "signing with" "$TMP/signed.log"'
Check "signed: setup.exe verifies against the throwaway authority" 'Verify "$signed_setup"'
for program in nxr300-config nxr300; do
  Check "signed: $program.exe in the zip verifies" 'Verify "$(ls "$TMP"/signed-zip/*/$program.exe)"'
done
wine "$signed_setup" /S /CurrentUser > /dev/null 2>&1
for program in nxr300-config.exe nxr300.exe Uninstall.exe; do
  Check "signed: the installed $program verifies" 'Verify "$user_dir/$program"'
done
Check "signed: a file changed after signing fails" \
  'cp "$user_dir/nxr300.exe" "$TMP/changed.exe" && printf "\x01" | dd of="$TMP/changed.exe" bs=1 seek=4096 conv=notrunc status=none &&
   ! Verify "$TMP/changed.exe"'
wine "$user_dir/Uninstall.exe" /S > /dev/null 2>&1
WaitGone "$user_dir" || true
Check "no certificate or password left in the build folder" \
  '[ -z "$(find "$WIN_BUILD" \( -name "*.pfx" -o -name "pass.txt" -o -name "*.key" \) -print -quit)" ]'

printf 'installer: %s (%s bytes), zip: %s (%s bytes)\n' "$setup" "$(stat -c %s "$setup")" "$zip" "$(stat -c %s "$zip")"
exit $failed
