#!/usr/bin/env bash
# Runs every command of nxr300 (text and --json, success and failure) against
# simulated readers and keeps what each printed on standard output and
# standard error, its exit code, the settings file after it and the
# provisioning logs, so that two builds can be compared byte for byte.
#
# Usage: scripts/golden-outputs.sh record DIR [BUILD_DIR]
#        scripts/golden-outputs.sh compare DIR [BUILD_DIR]
# record writes the outputs into DIR; compare runs again and compares with
# DIR, printing the differences and exiting 1 when there are any.
#
# The runs: every command's help (the commands read from nxr300 help), the
# settings commands, read-cards and provision against simulated readers; the
# building's commands: survey over three readers (as expected, another ID than
# the site file says, silent) with its CSV and HTML files, report on the
# provision runs' logs with its files, enroll with the cards file it writes
# and a second run that goes on with it; and nxr300-config --ports with each
# option it takes; and a table of which options each command takes. The
# texts that follow the locale run in English and both Chinese. Files a
# command writes are kept beside its outputs (NN-name.FILE).
#
# Only what changes from run to run is replaced before keeping: the
# temporary folder's name, the pseudo-terminals' numbers (and so the width of
# the ports tables' columns) and the local times (ISO times, which the logs,
# the cards files and the HTML reports carry, and clock times).
set -euo pipefail

mode=${1:-}
out_dir=${2:-}
BUILD_DIR=${3:-build}
if [ "$mode" != record ] && [ "$mode" != compare ] || [ -z "$out_dir" ]; then
  echo "usage: $0 record|compare DIR [BUILD_DIR]" >&2
  exit 2
fi
TOOL=$(realpath "$BUILD_DIR/bin/nxr300")
SIM=$(realpath "$BUILD_DIR/bin/nxr300-sim")
CONFIG=$(realpath "$BUILD_DIR/bin/nxr300-config")

home=$(mktemp -d "${TMPDIR:-/tmp}/nxr300-golden.XXXXXX")
ports="$home/VELTA/ports"
runs="$home/runs"
sim_pid=""
stop_sim() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  sim_pid=""
}
finish() {
  stop_sim
  rm -rf "$home"
}
trap finish EXIT
mkdir -p "$ports" "$runs"

# Starts the simulated reader with the given options and waits for its
# ports folder to hold the links named in WANT (e.g. "COM3 COM4").
start_sim() {
  local want=$1
  shift
  rm -f "$ports"/COM*
  "$SIM" --ports "$ports" "$@" </dev/null >"$home/sim.log" 2>&1 &
  sim_pid=$!
  local link
  for link in $want; do
    for _ in $(seq 1 200); do
      [ -L "$ports/$link" ] && break
      sleep 0.02
    done
    if [ ! -L "$ports/$link" ]; then
      echo "golden-outputs: the simulated reader did not link $link" >&2
      cat "$home/sim.log" >&2
      exit 1
    fi
  done
}

normalise() {
  sed -E -e "s#$home#<HOME>#g" \
    -e 's#/dev/pts/[0-9]+#/dev/pts/N#g' -e 's#"name":"[0-9]+"#"name":"N"#g' \
    -e 's#[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]+)?([+-][0-9]{2}:[0-9]{2}|Z)?#<TIME>#g' \
    -e 's#\b[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]{3})?\b#<CLOCK>#g'
}

count=0
PROGRAM=$TOOL
keep=()
# run NAME [ENV=VALUE...] -- ARGS...: runs $PROGRAM (nxr300) with ARGS in the
# home folder, keeps its outputs, exit code, the settings file after it and
# the files of the home folder named in keep (then emptied).
run() {
  local name=$1
  shift
  local envs=()
  while [ "$1" != -- ]; do
    envs+=("$1")
    shift
  done
  shift
  count=$((count + 1))
  local base
  base=$(printf '%s/%02d-%s' "$runs" "$count" "$name")
  local rc=0
  (cd "$home" && env XDG_CONFIG_HOME="$home" LANG=C.UTF-8 LC_ALL= "${envs[@]}" \
    "$PROGRAM" "$@" </dev/null >"$base.out" 2>"$base.err") || rc=$?
  {
    echo "$(basename "$PROGRAM") $*"
    echo "exit $rc"
  } >"$base.rc"
  if [ -f "$home/VELTA/ReaderConfig.json" ]; then
    cp "$home/VELTA/ReaderConfig.json" "$base.settings"
  fi
  local kept
  for kept in "${keep[@]}"; do
    if [ -f "$home/$kept" ]; then
      cp "$home/$kept" "$base.$kept"
    else
      echo "(not written)" >"$base.$kept"
    fi
  done
  keep=()
  local f
  for f in "$base".*; do
    normalise <"$f" >"$f.n" && mv "$f.n" "$f"
  done
  # A table's columns are as wide as the pseudo-terminals' numbers.
  case $name in
  ports* | config-ports* | survey*) sed -i -E 's# {2,}#  #g' "$base.out" ;;
  esac
}

# One reader on COM3 holding a card, and COM4 with no reader. A card is
# read once: read_cards starts the reader afresh (at its factory settings)
# before it reads.
reader_sim() {
  stop_sim
  start_sim "COM3 COM4" --com 3 --empty 4 --card 0012ABCD "$@"
}
read_cards() {
  reader_sim
  run "$@"
}
reader_sim
run version -- --version
run help -- --help
run help-command -- help
run help-zh-cn LANG=zh_CN.UTF-8 -- --help
run help-zh-tw LANG=zh_TW.UTF-8 -- --help
# Every command the help lists: the first word of each entry of its
# Commands section.
commands=$(env XDG_CONFIG_HOME="$home" LANG=C.UTF-8 LC_ALL= "$TOOL" help |
  awk '/^Commands:/ { on = 1; next } on && /^[^ ]/ { on = 0 } on && /^  [a-z]/ { print $1 }')
for command in $commands; do
  run "help-$command" -- help "$command"
  run "help-option-$command" -- "$command" --help
done
run usage-unknown-command -- frobnicate
run usage-unknown-option -- scan --frobnicate
run usage-json-unknown-command -- --json frobnicate
run usage-option-elsewhere -- info --count 3
run info-nothing-stored -- info
run info-nothing-stored-json -- info --json
for json in "" --json; do
  tag=${json:+-json}
  run "ports$tag" -- ports $json
  run "ports-probe$tag" -- ports --probe $json
done
run ports-names -- ports --names
run ports-names-json -- ports --names --json
run ports-names-probe -- ports --names --probe
run ports-trace -- ports --trace
run scan-no-save-json -- scan --no-save --json
run scan -- scan
run scan-json -- scan --json
run scan-again-quiet -- scan --quiet
run scan-port-empty -- scan --port COM4 --no-save
run scan-port-empty-json -- scan --port COM4 --no-save --json
run scan-port-missing -- scan --port COM9 --no-save
run scan-port-missing-json -- scan --port COM9 --no-save --json
run scan-path-missing -- scan --port "$home/no-such-device" --no-save
run scan-trace -- scan --trace --no-save
for json in "" --json; do
  tag=${json:+-json}
  run "info$tag" -- info $json
  run "info-empty$tag" -- info --port COM4 $json
  run "info-missing$tag" -- info --port COM9 $json
  run "info-line$tag" -- info --line 9600,n,8,1 $json
  run "info-bad-line$tag" -- info --line 9601 $json
  run "set-id$tag" -- set-id 42 $json
  run "set-id-bad$tag" -- set-id 100 $json
  run "set-id-empty$tag" -- set-id 5 --port COM4 $json
  run "set-mode$tag" -- set-mode rs485-40 $json
  run "set-mode-digits$tag" -- set-mode 020 $json
  run "set-mode-bad$tag" -- set-mode serial $json
  run "set-line-bad$tag" -- set-line 300,n,8,1 $json
  read_cards "read-cards$tag" -- read-cards --count 1 $json
  run "read-cards-empty$tag" -- read-cards --port COM4 --lost-after 2 $json
  run "factory$tag" -- factory $json
  run "factory-empty$tag" -- factory --port COM4 $json
done
read_cards read-cards-csv -- read-cards --count 1 --format csv
read_cards read-cards-time -- read-cards --count 1 --time
read_cards read-cards-format-json -- read-cards --count 1 --format json
read_cards read-cards-timeout -- read-cards --count 2 --timeout 1
read_cards read-cards-timeout-json -- read-cards --count 2 --timeout 1 --json
run info-zh-cn LANG=zh_CN.UTF-8 -- info
run info-zh-tw LANG=zh_TW.UTF-8 -- info
run info-empty-zh-cn LANG=zh_CN.UTF-8 -- info --port COM4
run info-missing-zh-tw LANG=zh_TW.UTF-8 -- info --port COM9
run ports-zh-cn LANG=zh_CN.UTF-8 -- ports
run set-line -- set-line 9600,n,8,1
run info-old-line -- info
run info-new-line -- info --line 9600,n,8,1
run set-line-back-json -- set-line 5 --line 9600,n,8,1 --json
run scan-all-speeds -- scan --all-speeds --no-save

# Which options each command takes: every command with every option (and a
# value where it needs one), at COM9, which has no device, so that nothing
# is sent and a command that takes the options fails at its opening. One
# line each: the arguments, the exit code, the first line of standard error.
usage_matrix() {
  local matrix="$runs/usage-matrix.txt" command option rc
  local -A value=([port]=COM9 [line]=5 [count]=1 [timeout]=1 [format]=text [lost-after]=1
    [ids]=1-2 [plan]=no-plan.csv [mode]=rs485-32 [log]=no-log.csv [site]=no-site.csv [jobs]=1
    [csv]=matrix.csv [html]=matrix.html [out]=matrix-cards.csv [rs485]=leave)
  local -A argument=([set-id]=5 [set-line]=5 [set-mode]=001)
  : >"$matrix"
  for command in $commands; do
    for option in json quiet trace all-speeds no-save count timeout format time lost-after \
      probe names ids plan mode log all-ports allow-socket-line rs485 keep-rs485 site jobs csv \
      html out repeat line port; do
      local args=()
      [ -z "${argument[$command]:-}" ] || args+=("${argument[$command]}")
      args+=("--$option")
      [ -z "${value[$option]:-}" ] || args+=("${value[$option]}")
      [ "$option" = port ] || args+=(--port COM9)
      rc=0
      (cd "$home" && env XDG_CONFIG_HOME="$home" LANG=C.UTF-8 LC_ALL= \
        "$TOOL" "$command" "${args[@]}" </dev/null >/dev/null 2>"$home/matrix.err") || rc=$?
      echo "nxr300 $command ${args[*]} => exit $rc: $(head -n 1 "$home/matrix.err")" >>"$matrix"
    done
  done
  normalise <"$matrix" >"$matrix.n" && mv "$matrix.n" "$matrix"
  count=$((count + 1))
}
usage_matrix
stop_sim

# Provisioning: two factory readers queued on COM1, each unplugged a moment
# after it is left alone; COM2 with none.
readers="$home/readers.txt"
printf '%s\n' "COM1 20260001 1 5 001 idle=300" "COM1 20260002 1 5 001 idle=300" >"$readers"
for json in "" --json; do
  tag=${json:+-json}
  start_sim "COM1" --readers "$readers" --plug-gap 200
  run "provision$tag" -- provision --port COM1 --ids 10-19 --mode rs485-32 --count 2 \
    --log "$home/provision$tag.csv" $json
  stop_sim
  start_sim "COM1" --readers "$readers" --plug-gap 200
  run "provision-resume$tag" -- provision --port COM1 --ids 10-19 --mode rs485-32 \
    --count 2 --log "$home/provision$tag.csv" $json
  stop_sim
  normalise <"$home/provision$tag.csv" >"$runs/provision-log$tag.csv"
  run "provision-missing$tag" -- provision --port COM9 --ids 1-3 --log "$home/missing.csv" $json
  run "provision-bad-ids$tag" -- provision --port COM1 --ids 3-1 $json
done

# The building. survey: three readers at the factory line setting, COM1 as
# the site file says, COM2 with another ID than it says, COM3 silent; COM4
# with none. The site file is a spreadsheet's: CRLF, quoted line settings.
building="$home/readers-building.txt"
printf '%s\n' "COM1 20260001 1 5 001" "COM2 20260002 7 5 001" \
  "COM3 20260003 3 5 001 no-answer" >"$building"
printf '%s\r\n' "Place,Port,Serial,ID,Mode,Line" \
  'Lobby,COM1,20260001,1,wiegand26,"19200,e,8,1"' \
  '"Gate, east",COM2,20260002,8,wiegand26,"19200,e,8,1"' \
  'Store,COM3,20260003,3,wiegand26,' >"$home/site.csv"
printf '%s\r\n' "Place,Port,Serial,ID" "Lobby,COM1,20260001,1" "Gate,COM1,20260002,500" \
  >"$home/site-bad.csv"
start_sim "COM1 COM2 COM3" --readers "$building"
for json in "" --json; do
  tag=${json:+-json}
  run "survey-site$tag" -- survey --site site.csv $json
  run "survey-ports$tag" -- survey --port COM1 --port COM2 --port COM3 $json
  run "survey-twice$tag" -- survey --port COM1 --port COM1 $json
  run "survey-bad-site$tag" -- survey --site site-bad.csv $json
  run "survey-missing$tag" -- survey --port COM9 $json
  run "survey-log$tag" -- survey --port COM1 --log provision.csv $json
done
keep=(survey.csv survey.html)
run survey-files -- survey --site site.csv --csv survey.csv --html survey.html
for lang in zh_CN zh_TW; do
  tag=$(echo "$lang" | tr 'A-Z_' 'a-z-')
  run "survey-site-$tag" LANG=$lang.UTF-8 -- survey --site site.csv
  keep=(survey.html)
  run "survey-html-$tag" LANG=$lang.UTF-8 -- survey --site site.csv --html survey.html
done
stop_sim

# report: the provision runs' logs above, one and both.
for json in "" --json; do
  tag=${json:+-json}
  run "report$tag" -- report --log provision.csv $json
  run "report-two$tag" -- report --log provision.csv --log provision-json.csv $json
  run "report-missing$tag" -- report --log no-such-log.csv $json
done
keep=(report.csv report.html)
run report-files -- report --log provision.csv --csv report.csv --html report.html
for lang in zh_CN zh_TW; do
  tag=$(echo "$lang" | tr 'A-Z_' 'a-z-')
  keep=(report.html)
  run "report-$tag" LANG=$lang.UTF-8 -- report --log provision.csv --html report.html
done

# enroll: the cards a reader on COM3 presents, one a poll: A, B, A again
# (told as enrolled already) and C; --count ends it at the third new card.
# The second run goes on with the file: B is known, D is new.
card_a=00BC614E card_b=0000ABCD card_c=01FFFFFF card_d=00000042
enroll() {
  local name=$1 file=$2
  shift 2
  stop_sim
  start_sim "COM3" --com 3 --card "$card_a" --card "$card_b" --card "$card_a" --card "$card_c"
  keep=("$file")
  run "$name" "$@" -- enroll --port COM3 --count 3 --out "$file" ${json:+--json}
  stop_sim
  start_sim "COM3" --com 3 --card "$card_b" --card "$card_d"
  keep=("$file")
  run "$name-again" "$@" -- enroll --port COM3 --count 1 --out "$file" ${json:+--json}
}
for json in "" --json; do
  enroll "enroll${json:+-json}" "cards${json:+-json}.csv"
done
json=""
enroll enroll-zh-cn cards-zh-cn.csv LANG=zh_CN.UTF-8
enroll enroll-zh-tw cards-zh-tw.csv LANG=zh_TW.UTF-8
run enroll-missing -- enroll --port COM9 --count 1 --out cards-missing.csv
stop_sim

# nxr300-config's listing: the ports folder with a reader on COM3, none on
# COM4; it prints and exits without a window.
reader_sim
PROGRAM=$CONFIG
for lang in C zh_CN zh_TW; do
  tag=$(echo "$lang" | tr 'A-Z_' 'a-z-')
  tag=${tag#c}
  run "config-ports${tag:+-$tag}" LANG=$lang.UTF-8 QT_QPA_PLATFORM=offscreen -- --ports
done
run config-ports-json QT_QPA_PLATFORM=offscreen -- --ports --json
run config-ports-probe QT_QPA_PLATFORM=offscreen -- --ports --probe
run config-ports-probe-json QT_QPA_PLATFORM=offscreen -- --ports --probe --json
run config-json-alone QT_QPA_PLATFORM=offscreen -- --json
run config-ports-pin QT_QPA_PLATFORM=offscreen -- --ports --pin-ports
run config-force-alone QT_QPA_PLATFORM=offscreen -- --force
run config-help QT_QPA_PLATFORM=offscreen -- --help
run config-version QT_QPA_PLATFORM=offscreen -- --version
PROGRAM=$TOOL
stop_sim

if [ "$mode" = record ]; then
  rm -rf "$out_dir"
  mkdir -p "$out_dir"
  cp "$runs"/* "$out_dir"/
  echo "golden-outputs: recorded $(ls "$out_dir" | wc -l) files of $count runs in $out_dir"
else
  if diff -r "$out_dir" "$runs"; then
    echo "golden-outputs: all $count runs as recorded in $out_dir"
  else
    echo "golden-outputs: the outputs differ from $out_dir" >&2
    exit 1
  fi
fi
