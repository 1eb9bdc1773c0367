#!/usr/bin/env bash
# nxr300's bash completion, run as bash-completion runs it: for each partial
# command line of a table, the words it offers. The COM names come from the
# built nxr300 on a ports folder of this test's own; the options each command
# is offered are those "nxr300 help COMMAND" lists, and the commands those
# "nxr300 help" lists: both are printed from nxr300's command table, so a
# command or option added there and not to the completion fails here. The
# zsh completion is read for the same commands and options, and checked for
# syntax.
#   completion.sh SOURCE_DIR BIN_DIR
set -euo pipefail

source_dir=${1:?usage: completion.sh SOURCE_DIR BIN_DIR}
bin_dir=${2:?usage: completion.sh SOURCE_DIR BIN_DIR}
framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || { echo "bash-completion is not installed (scripts/install-deps.sh)" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME=$tmp/config
export PATH=$bin_dir:$PATH
ports=$XDG_CONFIG_HOME/VELTA/ports
mkdir -p "$ports" "$tmp/work/sub"
ln -s /dev/null "$ports/COM2"
ln -s rfc2217://127.0.0.1:4001 "$ports/COM7"
ln -s "$tmp/gone" "$ports/COM9" # a link to nothing names no port
touch "$tmp/work/plan.csv" "$tmp/work/notes.txt"
cd "$tmp/work"

# shellcheck source=/dev/null
. "$framework"
# shellcheck source=/dev/null
. "$source_dir/packaging/completion/nxr300.bash"
# compopt only acts inside a completion that readline runs.
compopt() { :; }

# The words offered for a command line whose cursor is at its end, sorted,
# on one line.
offered() {
  local line=$1
  COMP_LINE=$line
  COMP_POINT=${#line}
  # As readline splits it: a line ending in a blank starts a new, empty word.
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _nxr300 nxr300 "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//'
}

# The commands of nxr300's table, as "nxr300 help" lists them, sorted.
commands=$(nxr300 help | sed -n '/^Commands:/,/^$/p' | grep -oE '^  [a-z][a-z0-9-]*' | sed 's/^  //' | sort)
[ -n "$commands" ] || { echo "FAIL: nxr300 help lists no command" >&2; exit 1; }

failures=0
check() {
  local line=$1 expected=$2 got
  got=$(offered "$line")
  if [ "$got" != "$expected" ]; then
    echo "FAIL: '$line' offers '$got', expected '$expected'" >&2
    failures=$((failures + 1))
  fi
}

# line                                    words offered
check 'nxr300 '                           "$(printf '%s\nhelp\n' "$commands" | sort | tr '\n' ' ' | sed 's/ $//')"
check 'nxr300 se'                         'set-id set-line set-mode'
check 'nxr300 --quiet re'                 'read-cards report'
check 'nxr300 --port '                    'COM2 COM7 rfc2217:// socket://'
check 'nxr300 --port C'                   'COM2 COM7'
check 'nxr300 scan --port COM'            'COM2 COM7'
check 'nxr300 --port COM2 i'              'info'
check 'nxr300 --line 19200,'              '19200,e,8,1 19200,n,8,1'
check 'nxr300 set-line 96'                '9600,e,8,1 9600,n,8,1'
check 'nxr300 set-line 9600,n,8,1 '       ''
check 'nxr300 set-mode rs'                'rs485-24 rs485-32 rs485-40'
check 'nxr300 provision --mode w'         'wiegand26 wiegand34 wiegand42'
check 'nxr300 read-cards --format '       'csv json text'
check 'nxr300 read-cards --count '        ''
check 'nxr300 provision --plan '          'plan.csv sub'
check 'nxr300 provision --log n'          'notes.txt'
check 'nxr300 help set-'                  'set-id set-line set-mode'
check 'nxr300 ports --n'                  '--names'
check 'nxr300 --port rfc'                 'rfc2217://'
check 'nxr300 su'                         'survey'
check 'nxr300 survey --site '             'plan.csv sub'
check 'nxr300 survey --jobs '             ''
check 'nxr300 survey --jobs 8 --all-s'    '--all-speeds'
check 'nxr300 report --log n'             'notes.txt'
check 'nxr300 enroll --rep'               '--repeat'

# The zsh completion read as text (zsh itself may be missing): the options
# an array of it names ("talking", "output"), and those the case arm of a
# command offers, its arrays expanded.
zsh_file=$source_dir/packaging/completion/_nxr300
zsh_array() {
  awk -v name="$1" '$0 ~ "^  "name"=\\(" {on=1} on {print} on && /^  \)/ {exit}' "$zsh_file" |
    grep -oE -- "--[a-z][a-z0-9-]*" | sort -u
}
zsh_arm() {
  local arm
  arm=$(awk -v c="$1" '$0 ~ "^        "c"\\)$" {on=1; next} on && /^          ;;/ {exit} on {print}' "$zsh_file")
  {
    echo "$arm" | grep -oE -- "--[a-z][a-z0-9-]*"
    # The arm names the arrays as written: $talking, $output.
    # shellcheck disable=SC2016
    [[ $arm != *'$talking'* ]] || zsh_array talking
    # shellcheck disable=SC2016
    [[ $arm != *'$output'* ]] || zsh_array output
  } | sort -u | tr '\n' ' ' | sed 's/ $//'
}

# Each command is offered the options its help lists, no more, no fewer, by
# bash and by zsh; an
# option that takes a value has it skipped when the command is looked for.
check 'nxr300 help '                      "$(echo "$commands" | tr '\n' ' ' | sed 's/ $//')"
for command in $commands; do
  options=$(nxr300 help "$command" | sed -n '/^Options:/,/^$/p' | grep -E '^  --')
  listed=$(echo "$options" | grep -oE -- '^  --[a-z][a-z0-9-]*' | sed 's/^  //' | sort -u |
    tr '\n' ' ' | sed 's/ $//')
  [ -n "$listed" ] || { echo "FAIL: nxr300 help $command lists no option" >&2; failures=$((failures + 1)); }
  check "nxr300 $command --" "$listed"
  for valued in $(echo "$options" | grep -oE -- '^  --[a-z][a-z0-9-]* [A-Za-z|]' | grep -oE -- '--[a-z0-9-]+'); do
    [ "$(offered "nxr300 $valued x ")" = "$(offered "nxr300 ")" ] || {
      echo "FAIL: the value of $command $valued is taken for the command" >&2
      failures=$((failures + 1))
    }
  done
  grep -qE "^ +'$command:" "$zsh_file" || {
    echo "FAIL: the zsh completion does not offer $command" >&2
    failures=$((failures + 1))
  }
  [ "$(zsh_arm "$command")" = "$listed" ] || {
    echo "FAIL: the zsh completion offers $command '$(zsh_arm "$command")', its help lists '$listed'" >&2
    failures=$((failures + 1))
  }
done

# The COM names come from nxr300 itself, and it opened nothing for them.
[ "$(nxr300 ports --names)" = "$(printf 'COM2\nCOM7')" ] || {
  echo "FAIL: nxr300 ports --names says '$(nxr300 ports --names)'" >&2
  failures=$((failures + 1))
}

if command -v zsh >/dev/null; then
  zsh -n "$source_dir/packaging/completion/_nxr300" || {
    echo "FAIL: the zsh completion does not parse" >&2
    failures=$((failures + 1))
  }
fi

[ "$failures" -eq 0 ] || exit 1
echo "bash completion: every case as expected"
