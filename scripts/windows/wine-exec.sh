#!/usr/bin/env bash
# Runs one Windows program under Wine in the prefix scripts/windows/wine-tests.sh
# prepared; ctest starts every test program of the Windows build through it.
#   wine-exec.sh <program.exe> [arguments]
#   wine-exec.sh --check-map     only check the prefix's COM map
# Refuses to run outside that prefix, and checks before and after the program
# that every COM port Wine knows is one of the simulated readers' links: a
# mapping to a real device (Wine's own default is COM1 -> /dev/ttyS0, the
# system console on many machines) fails the run instead of being opened.
set -euo pipefail

if [ -z "${NXR_WINE_RUN:-}" ] || [ ! -f "$NXR_WINE_RUN/com-map-ready" ]; then
  echo "wine-exec: run the Windows tests through scripts/windows/wine-tests.sh (make test-windows)" >&2
  exit 2
fi

CheckMap() {
  local link target bad=0
  for link in "$WINEPREFIX"/dosdevices/com* "$WINEPREFIX"/dosdevices/lpt*; do
    [ -e "$link" ] || [ -L "$link" ] || continue
    target="$(readlink "$link")"
    case "$target" in
      "$NXR_WINE_PORTS"/COM*) ;;
      *) echo "wine-exec: $(basename "$link") is mapped to $target, not to a simulated reader" >&2
         bad=1 ;;
    esac
  done
  return $bad
}

if [ "${1:-}" = "--check-map" ]; then
  CheckMap
  exit $?
fi
CheckMap || exit 3
# A QtTest program under Wine writes nothing to a pipe as standard output
# (ctest's), so its log goes to a file and is shown from there.
log=""
case "$(basename "$1")" in
  tst_*.exe)
    log="$(mktemp "$NXR_WINE_RUN/testlog.XXXXXX")"
    set -- "$@" -o "$(winepath -w "$log"),txt" ;;
esac
set +e
wine "$@"
rc=$?
set -e
if [ -n "$log" ]; then
  tr -d '\r' < "$log"
  rm -f "$log"
fi
CheckMap || exit 3
exit $rc
