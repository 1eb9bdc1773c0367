#!/usr/bin/env bash
# Runs the Windows build's tests under Wine, against the Linux simulated
# reader:
#
#   wine-tests.sh <windows build folder> <host build folder> [ctest arguments]
#
# - a Wine prefix of its own under the Windows build folder (never the
#   user's ~/.wine);
# - the simulated readers are the host's nxr300-sim on pseudo-terminals,
#   linked into a ports folder of this run, and Wine maps COM3, COM4, ... to
#   those links. Every other COM mapping Wine makes by itself is removed
#   before any program runs: Wine maps COM1 to /dev/ttyS0, which on many
#   machines is the system console;
# - one wineserver for the whole run (persistent), so the map is made once
#   and stays as cleaned; scripts/windows/wine-exec.sh, through which ctest
#   starts every test program, checks the map before and after each;
# - Xvfb for the window.
#
# What the test programs are told, through the environment:
#   NXR_TEST_READER_COM      the COM number of the simulated reader (3)
#   NXR_TEST_READER_LOG      its log of frames received and sent, as a
#                            Windows path
#   NXR_TEST_EMPTY_COM       a COM port with no reader on it (4)
#   NXR_TEST_SECOND_COM      a second reader (5), serial 55555555, for the
#                            window's scan past a held port
#   NXR_TEST_HIGH_COM        a reader beyond COM16 (23), serial 23232323, at
#                            NXR_TEST_HIGH_LINE (9600,n,8,1): Windows numbers
#                            adapters far past 16, the window's search stops
#                            there
#   NXR_TEST_SCREENSHOT_DIR  where the window test leaves its screenshot
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: $0 <windows build folder> <host build folder> [ctest arguments]" >&2; exit 2; }
WIN_BUILD="$(cd "$1" && pwd)"
HOST_BUILD="$(cd "$2" && pwd)"
shift 2
HERE="$(cd "$(dirname "$0")" && pwd)"
SIM="$HOST_BUILD/bin/nxr300-sim"
for tool in wine wineserver winepath Xvfb ctest x86_64-w64-mingw32-g++-posix; do
  command -v "$tool" > /dev/null || { echo "wine-tests: $tool is missing (make deps-windows)" >&2; exit 2; }
done
[ -x "$SIM" ] || { echo "wine-tests: $SIM is missing (make build)" >&2; exit 2; }

export WINEPREFIX="$WIN_BUILD/wine-prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono, no Gecko: nothing to download, no dialog asking for them.
export WINEDLLOVERRIDES="mscoree,mshtml="
RUN="$WIN_BUILD/wine-run"
PORTS="$RUN/ports"
READER_COM=3
EMPTY_COM=4
SECOND_COM=5
HIGH_COM=23
HIGH_LINE_INDEX=2
HIGH_LINE="9600,n,8,1"

pids=()
Cleanup() {
  wineserver -k 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap Cleanup EXIT

# An old session of this prefix goes first.
wineserver -k 2>/dev/null || true
rm -rf "$RUN"
mkdir -p "$PORTS" "$RUN/screenshots"

# --- The X server for the window ---------------------------------------------
for d in $(seq 90 120); do
  [ -e "/tmp/.X$d-lock" ] || { DISPLAY_NO=$d; break; }
done
Xvfb ":$DISPLAY_NO" -screen 0 1024x768x24 -nolisten tcp > "$RUN/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$DISPLAY_NO"

# --- The simulated reader ----------------------------------------------------
# A card comes and goes every 500 ms, so a card read always has one to show.
"$SIM" --ports "$PORTS" --com "$READER_COM" --empty "$EMPTY_COM" --card-every 500 \
  < /dev/null > "$RUN/reader.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  [ -L "$PORTS/COM$READER_COM" ] && [ -L "$PORTS/COM$EMPTY_COM" ] && break
  sleep 0.1
done
[ -L "$PORTS/COM$READER_COM" ] || { echo "wine-tests: the simulated reader did not start" >&2; cat "$RUN/reader.log" >&2; exit 1; }
# Two more readers, each a program of its own: one past a held COM3, one
# beyond COM16 at another line setting, so that the search of COM1 to COM16
# at 9600,n,8,1 finds nothing.
"$SIM" --ports "$PORTS" --com "$SECOND_COM" --serial 55555555 \
  < /dev/null > "$RUN/reader-second.log" 2>&1 &
pids+=($!)
"$SIM" --ports "$PORTS" --com "$HIGH_COM" --serial 23232323 --line "$HIGH_LINE_INDEX" \
  < /dev/null > "$RUN/reader-high.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  [ -L "$PORTS/COM$SECOND_COM" ] && [ -L "$PORTS/COM$HIGH_COM" ] && break
  sleep 0.1
done
[ -L "$PORTS/COM$SECOND_COM" ] && [ -L "$PORTS/COM$HIGH_COM" ] ||
  { echo "wine-tests: the other simulated readers did not start" >&2; cat "$RUN"/reader-*.log >&2; exit 1; }

# --- The prefix and its COM map -----------------------------------------------
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine-tests: making the Wine prefix $WINEPREFIX" >&2
  wine wineboot -i > "$RUN/wineboot.log" 2>&1
  wineserver -w
fi
# Wine's own port settings: our COMs are the links in this run's ports folder.
# Wine reads them when its device manager starts, so they are written first
# and the server is started afresh afterwards.
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n'
  printf '[-HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n\r\n'
  printf '[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
  for n in "$READER_COM" "$EMPTY_COM" "$SECOND_COM" "$HIGH_COM"; do
    printf '"COM%s"="%s"\r\n' "$n" "$PORTS/COM$n"
  done
} > "$RUN/ports.reg"
wine reg import "$(winepath -w "$RUN/ports.reg")" > /dev/null 2>&1
# A program that crashes ends with the debugger's backtrace on its standard
# error, instead of a crash dialog that waits on the X server for a click.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f > /dev/null 2>&1
wineserver -k 2>/dev/null || true
wineserver -w

# Every COM link Wine made that is not ours goes, before anything runs.
CleanComMap() {
  local link target
  for link in "$WINEPREFIX"/dosdevices/com*; do
    [ -e "$link" ] || [ -L "$link" ] || continue
    target="$(readlink "$link")"
    case "$target" in
      "$PORTS"/COM*) ;;
      *) echo "wine-tests: removing Wine's mapping $(basename "$link") -> $target" >&2
         rm -f "$link" ;;
    esac
  done
}
CleanComMap
wineserver -p
# The device manager starts with the first program and maps the ports again;
# what it made beside ours goes, from the links and from SERIALCOMM.
wine cmd /c exit > /dev/null 2>&1
CleanComMap
wine reg query 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' 2>/dev/null | tr -d '\r' |
  awk '$2 == "REG_SZ" {print $1, $3}' | while read -r value com; do
    case "$com" in
      "COM$READER_COM"|"COM$EMPTY_COM"|"COM$SECOND_COM"|"COM$HIGH_COM") ;;
      *) echo "wine-tests: removing $com from SERIALCOMM" >&2
         wine reg delete 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v "$value" /f > /dev/null 2>&1 ;;
    esac
  done
touch "$RUN/com-map-ready"

# --- The programs' environment ------------------------------------------------
QT_PREFIX="$(sed -n 's/^NXR_QT_PREFIX:[A-Z]*=//p' "$WIN_BUILD/CMakeCache.txt")"
[ -n "$QT_PREFIX" ] || { echo "wine-tests: $WIN_BUILD was not configured by make windows" >&2; exit 2; }
MINGW_DLLS="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
WINEPATH="$(winepath -w "$QT_PREFIX/bin");$(winepath -w "$MINGW_DLLS");$(winepath -w /usr/x86_64-w64-mingw32/lib)"
export WINEPATH
export QT_PLUGIN_PATH="$(winepath -w "$QT_PREFIX/plugins")"
export QT_QPA_PLATFORM=windows
export NXR_TEST_READER_COM="$READER_COM"
export NXR_TEST_EMPTY_COM="$EMPTY_COM"
export NXR_TEST_SECOND_COM="$SECOND_COM"
export NXR_TEST_HIGH_COM="$HIGH_COM"
export NXR_TEST_HIGH_LINE="$HIGH_LINE"
export NXR_TEST_READER_LOG="$(winepath -w "$RUN/reader.log")"
export NXR_TEST_SCREENSHOT_DIR="$(winepath -w "$RUN/screenshots")"
export NXR_WINE_PORTS="$PORTS"
export NXR_WINE_RUN="$RUN"

cd "$WIN_BUILD"
count="$(ctest -N "$@" | sed -n 's/^Total Tests: //p')"
[ "${count:-0}" -gt 0 ] || { echo "wine-tests: no test programs in $WIN_BUILD" >&2; exit 1; }
set +e
ctest --output-on-failure --timeout 600 "$@"
rc=$?
set -e
bash "$HERE/wine-exec.sh" --check-map || rc=1
echo "wine-tests: $count test programs run under Wine; pictures of the window in $RUN/screenshots"
exit $rc
