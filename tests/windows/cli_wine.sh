#!/usr/bin/env bash
# nxr300.exe as a Windows user runs it, under Wine, against the simulated
# reader on COM3 (NXR_TEST_READER_COM) and the empty COM4
# (NXR_TEST_EMPTY_COM) that scripts/windows/wine-tests.sh maps: the listing,
# a read, a scan, the settings, card reading, provisioning with its log, and
# the exit codes scripts rely on; the reader beyond COM16
# (NXR_TEST_HIGH_COM) listed, reached by scan --all-ports and named by a
# scan of COM1 to COM16 that finds nothing; no Linux words on Windows. The
# reader is left at its factory settings, as the other Windows tests expect
# it.
#   cli_wine.sh <nxr300.exe>
set -uo pipefail

EXE="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
EXEC="$HERE/../../scripts/windows/wine-exec.sh"
READER="COM${NXR_TEST_READER_COM:?run through make test-windows}"
EMPTY="COM${NXR_TEST_EMPTY_COM:?run through make test-windows}"
# A reader beyond COM16 at a line setting of its own, where the search of
# COM1 to COM16 at that line setting finds nothing.
HIGH="COM${NXR_TEST_HIGH_COM:?run through make test-windows}"
HIGH_LINE="${NXR_TEST_HIGH_LINE:?run through make test-windows}"
# A COM number nothing maps; COM1 and COM2 are avoided, as Wine keeps a dead
# device behind them even with their mapping removed.
ABSENT="COM9"
WORK="$(mktemp -d "${NXR_WINE_RUN:-/tmp}/cli-wine.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

failures=0
out=""
rc=0

# Runs nxr300.exe with the arguments; its standard output (CRs taken out)
# goes to $out, with standard error after it, and its exit code to $rc.
Run() {
  out="$(bash "$EXEC" "$EXE" "$@" 2> "$WORK/stderr" | tr -d '\r')"
  rc=${PIPESTATUS[0]}
  out+=$'\n'"$(tr -d '\r' < "$WORK/stderr")"
}

ExpectNot() { # <what> <extended regex no line of the output may hold>
  local what="$1" pattern="$2"
  if grep -Eq -- "$pattern" <<< "$out"; then
    echo "FAIL: $what: a line matches /$pattern/ in:"$'\n'"$out"
    failures=$((failures + 1))
  else
    echo "PASS: $what"
  fi
}

Expect() { # <what> <exit code> <extended regex the output must hold>
  local what="$1" code="$2" pattern="$3"
  if [ "$rc" != "$code" ]; then
    echo "FAIL: $what: exit code $rc, expected $code"$'\n'"$out"
    failures=$((failures + 1))
  elif ! grep -Eq -- "$pattern" <<< "$out"; then
    echo "FAIL: $what: no line matches /$pattern/ in:"$'\n'"$out"
    failures=$((failures + 1))
  else
    echo "PASS: $what"
  fi
}

Run ports
Expect "ports lists the reader's COM" 0 "^$READER\b"
Run ports --names
Expect "ports --names lists the empty COM" 0 "^$EMPTY$"
Expect "ports --names lists the COM beyond COM16" 0 "^$HIGH$"
Run ports
Expect "ports lists the COM beyond COM16" 0 "^$HIGH\b"
ExpectNot "ports has no line of Linux users and groups" "This user|groups:"
Run ports --json
Expect "ports --json lists the COM beyond COM16" 0 "\"port\":\"$HIGH\""
Expect "ports --json: no user on Windows" 0 '"user":null'
Expect "ports --json: no ports folder on Windows" 0 '"portsFolder":null'

Run --port "$HIGH" --line "$HIGH_LINE" info
Expect "info reads the reader beyond COM16" 0 "23232323"
# The search of COM1 to COM16 at that line setting finds nothing, and says
# where the reader may be and how to reach it; nothing is saved.
Run scan --line "$HIGH_LINE" --no-save
Expect "scan names the COM beyond COM16" 1 "$HIGH: beyond COM16"
Expect "scan says how to reach it" 1 "Device Manager.*nxr300 --port $HIGH scan"
Expect "scan names --all-ports" 1 "nxr300 scan --all-ports"
Run scan --line "$HIGH_LINE" --no-save --json
Expect "scan --json names the COM beyond COM16" 1 "\"portsBeyondSearch\":\[\"$HIGH\"\]"
Run scan --all-ports --line "$HIGH_LINE" --no-save
Expect "scan --all-ports finds the reader beyond COM16" 0 "COM : #${HIGH#COM}\)"
Run scan --all-ports --port "$HIGH"
Expect "scan --all-ports and --port do not go together" 2 "all-ports"

Run --help
ExpectNot "the help speaks of no kernel" "kernel"
Run help scan
Expect "scan's help has --all-ports and a Windows port" 0 "--port COM23 scan"

Run info --port "$READER"
Expect "info reads the reader" 0 "12345678"
Run info --port "$READER" --json
Expect "info --json" 0 '"serial": *"12345678"'
Run info --port "$EMPTY"
Expect "info on a port with no reader" 1 "."
Run info --port "$ABSENT"
Expect "info on a COM that is not there" 3 "${ABSENT#COM}"
Run info --port COMX
Expect "a wrong port name" 2 "COMX"

Run scan --no-save
Expect "scan finds the reader on its COM" 0 "$READER"

Run set-id 42 --port "$READER"
Expect "set-id" 0 "."
Run info --port "$READER" --json
Expect "the new ID read back" 0 '"id": *42'

Run set-mode rs485-32 --port "$READER"
Expect "set-mode" 0 "."
Run info --port "$READER" --json
Expect "the new mode read back" 0 '"outputMode": *"rs485-32"'

Run read-cards --port "$READER" --count 2 --format csv
Expect "read-cards ends after --count cards" 0 "0000000[0-9A-F]"

LOG="$WORK/provision-log.csv"
Run provision --port "$READER" --ids 7 --count 1 --log "$(winepath -w "$LOG")"
Expect "provision gives the reader its ID" 0 "."
if grep -q "12345678" "$LOG" 2> /dev/null && grep -Eq "(^|,)0?7(,|$)" "$LOG"; then
  echo "PASS: the provisioning log names the reader and its ID"
else
  echo "FAIL: the provisioning log:"; cat "$LOG" 2> /dev/null
  failures=$((failures + 1))
fi
Run info --port "$READER" --json
Expect "the provisioned ID read back" 0 '"id": *7\b'

# Started where its default log cannot be written (nxr300.exe run from its
# install folder is the common case; here a folder in the way of the file),
# a run stops before it sends the reader anything, and says to give --log.
mkdir -p "$WORK/no-log/provision-log.csv"
frames_before="$(wc -l < "$NXR_WINE_RUN/reader.log")"
pushd "$WORK/no-log" > /dev/null
Run provision --port "$READER" --ids 8 --count 1
popd > /dev/null
Expect "provision where the default log cannot be written" 2 "--log"
if [ "$(wc -l < "$NXR_WINE_RUN/reader.log")" = "$frames_before" ]; then
  echo "PASS: the reader was sent nothing"
else
  echo "FAIL: the reader was sent frames:"; tail -n +"$((frames_before + 1))" "$NXR_WINE_RUN/reader.log"
  failures=$((failures + 1))
fi

# The survey: the reader as its site file expects it, an empty COM and an
# absent one; the reader hears only the three read commands.
frames_before="$(wc -l < "$NXR_WINE_RUN/reader.log")"
printf 'place,port,serial,id\r\nLobby,%s,12345678,07\r\nStore,%s\r\nGone,%s\r\n' \
  "$READER" "$EMPTY" "$ABSENT" > "$WORK/site.csv"
Run survey --site "$(winepath -w "$WORK/site.csv")" --json --html "$(winepath -w "$WORK/survey.html")"
Expect "survey: the reader as expected" 1 '"place": *"Lobby".*"status": *"as-expected"'
Expect "survey: the empty COM" 1 '"place": *"Store".*"status": *"not-answering"'
Expect "survey: the absent COM" 1 '"place": *"Gone".*"status": *"port-unusable"'
if grep -q "as expected" "$WORK/survey.html" 2> /dev/null; then
  echo "PASS: survey's HTML report written"
else
  echo "FAIL: survey's HTML report"; failures=$((failures + 1))
fi
others="$(tail -n +"$((frames_before + 1))" "$NXR_WINE_RUN/reader.log" | grep -E ' rx ' |
  grep -vE ' rx \\tA00[BVA][0-9A-F]{2}\\r$' || true)"
if [ -z "$others" ]; then
  echo "PASS: survey sent only the read commands"
else
  echo "FAIL: survey sent more:"$'\n'"$others"; failures=$((failures + 1))
fi

# The survey on five COM ports at once, each read by a worker thread that
# ends with its port (docs/DESIGN.md, "Threads that end and thread_local"),
# five times: the readers on COM3 and COM5, the one beyond COM16 at its own
# line setting, the empty COM and the absent one.
SECOND_SURVEYED="COM${NXR_TEST_SECOND_COM:?run through make test-windows}"
printf 'place,port,serial,id,mode,line\r\nLobby,%s,12345678\r\nHall,%s,55555555\r\nAnnex,%s,23232323,,,"%s"\r\nStore,%s\r\nGone,%s\r\n' \
  "$READER" "$SECOND_SURVEYED" "$HIGH" "$HIGH_LINE" "$EMPTY" "$ABSENT" > "$WORK/site5.csv"
for round in 1 2 3 4 5; do
  Run survey --site "$(winepath -w "$WORK/site5.csv")" --jobs 5 --json
  what="survey of five COM ports at once ($round of 5)"
  Expect "$what: the reader on $READER" 1 '"place": *"Lobby".*"status": *"as-expected"'
  Expect "$what: the reader on $SECOND_SURVEYED" 1 '"place": *"Hall".*"status": *"as-expected"'
  Expect "$what: the reader beyond COM16" 1 '"place": *"Annex".*"status": *"as-expected"'
  Expect "$what: the empty COM" 1 '"place": *"Store".*"status": *"not-answering"'
  Expect "$what: the absent COM" 1 '"place": *"Gone".*"status": *"port-unusable"'
  Expect "$what: the summary" 1 '"exitCode": *1,.*"readers": *5,'
  ExpectNot "$what: no crash" "Unhandled (exception|page fault)|starting debugger"
done

# Enrolment: the card the reader presents every 500 ms, two of them, into
# a file on disk.
CARDS="$WORK/cards.csv"
Run enroll --port "$READER" --count 2 --out "$(winepath -w "$CARDS")"
Expect "enroll ends after --count new cards" 0 "2 new cards"
if [ "$(grep -cE '^[12],' "$CARDS" 2> /dev/null)" = 2 ]; then
  echo "PASS: the cards file holds both cards"
else
  echo "FAIL: the cards file:"; cat "$CARDS" 2> /dev/null; failures=$((failures + 1))
fi

# Provisioning on several ports, each worker on a thread of its own that ends
# with the run: a worker that had matched a QRegularExpression crashed the
# program as its thread ended (docs/DESIGN.md, "Threads that end and
# thread_local"), in most runs but not all, so the run is made five times.
# The plan names only the reader on COM3; the second reader is left as it is.
SECOND="COM${NXR_TEST_SECOND_COM:?run through make test-windows}"
printf '12345678,9\n' > "$WORK/plan.csv"
WORK_WIN="$(winepath -w "$WORK")"
for round in 1 2 3 4 5; do
  LOG="$WORK/ports-log-$round.csv"
  Run provision --port "$READER" --port "$SECOND" --port "$EMPTY" \
    --plan "$WORK_WIN\\plan.csv" --count 1 --log "$WORK_WIN\\ports-log-$round.csv"
  Expect "provision on three ports ($round of 5) ends with its summary" 0 "^All +(1 +0|0 +1) +0 +[01]$"
  ExpectNot "provision on three ports ($round of 5) does not crash" \
    "Unhandled (exception|page fault)|starting debugger"
  if grep -Eq "^[^,]*,$READER,12345678,.*,(done|already-done)," "$LOG" 2> /dev/null; then
    echo "PASS: provision on three ports ($round of 5): the log names the reader"
  else
    echo "FAIL: provision on three ports ($round of 5): the log:"; cat "$LOG" 2> /dev/null
    failures=$((failures + 1))
  fi
done
Run info --port "$READER" --json
Expect "the ID of the plan read back" 0 '"id": *9\b'

Run factory --port "$READER"
Expect "factory" 0 "."
Run info --port "$READER" --json
Expect "the factory ID read back" 0 '"id": *1\b'

Run frobnicate
Expect "an unknown command" 2 "frobnicate"

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "all cases passed"
