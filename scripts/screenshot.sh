#!/usr/bin/env bash
# Writes docs/screenshots/window-en.png, window-gb.png, window-big5.png and
# window-reader.png (a simulated reader found, a card being read):
# the window as it opens in each of the three languages, drawn on Qt's
# offscreen platform with a throw-away settings folder (the user's own
# settings are never touched). Also docs/screenshots/survey-report.png: the
# HTML report of nxr300 survey of the suite's simulated building, as
# Debian's headless chromium shows it (tests/cli/tst_cli_survey).
# Usage: scripts/screenshot.sh [build-dir]
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
PROGRAM="$BUILD_DIR/bin/nxr300-screenshot"
if [ ! -x "$PROGRAM" ]; then
  echo "screenshot: $PROGRAM is missing; build first (make build)" >&2
  exit 1
fi

CONFIG_HOME="$(mktemp -d)"
trap 'rm -rf "$CONFIG_HOME"' EXIT
mkdir -p "$CONFIG_HOME/VELTA/ports"

OUT="docs/screenshots"
mkdir -p "$OUT"
XDG_CONFIG_HOME="$CONFIG_HOME" XDG_RUNTIME_DIR="$CONFIG_HOME" QT_QPA_PLATFORM=offscreen \
  "$PROGRAM" "$OUT"
echo "screenshot: wrote $OUT/window-en.png, window-gb.png, window-big5.png, window-reader.png"

SURVEY_TEST="$BUILD_DIR/bin/tst_cli_survey"
if [ -x "$SURVEY_TEST" ] && command -v chromium >/dev/null; then
  NXR_SURVEY_SCREENSHOT="$PWD/$OUT/survey-report.png" "$SURVEY_TEST" htmlAsSeenAndPrinted >/dev/null
  echo "screenshot: wrote $OUT/survey-report.png"
fi
