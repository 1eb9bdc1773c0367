# bash completion for nxr300, the command line of the VELTA NXR300 reader tool.
# Installed as /usr/share/bash-completion/completions/nxr300, where
# bash-completion loads it the first time nxr300 is completed.
#
# Completes the commands, each command's options, the COM names of this
# machine's port map (asked of "nxr300 ports --names", which opens no port
# and connects to no server), the line settings, output modes and formats,
# and file names for --plan, --log, --site, --csv, --html and --out.

_nxr300_commands='ports scan info set-id set-line set-mode factory read-cards provision survey report enroll help'
_nxr300_lines='4800,n,8,1 4800,e,8,1 9600,n,8,1 9600,e,8,1 19200,n,8,1 19200,e,8,1
38400,n,8,1 38400,e,8,1 57600,n,8,1 57600,e,8,1 115200,n,8,1 115200,e,8,1'
_nxr300_modes='wiegand26 wiegand34 wiegand42 rs485-24 rs485-32 rs485-40'

# The options a command takes, as "nxr300 help COMMAND" lists them.
_nxr300_options()
{
    local talking='--port --line --rs485 --keep-rs485' output='--json --quiet --trace'
    case $1 in
        ports) echo '--probe --names --json --quiet --trace' ;;
        scan) echo "$talking --all-ports --all-speeds --no-save $output" ;;
        read-cards) echo "$talking --count --timeout --format --time --lost-after $output" ;;
        provision) echo "$talking --ids --plan --mode --log --all-ports --all-speeds --count --allow-socket-line $output" ;;
        set-line | factory) echo "$talking --no-save $output" ;;
        survey) echo "--port --all-ports --site --line --all-speeds --log --jobs --csv --html --rs485 --keep-rs485 $output" ;;
        report) echo '--log --csv --html --json --quiet --trace' ;;
        enroll) echo "$talking --out --repeat --count --lost-after $output" ;;
        info | set-id | set-mode) echo "$talking $output" ;;
        *) echo "$talking $output --help --version" ;;
    esac
}

_nxr300()
{
    local cur prev words cword split
    _init_completion -s || return

    # The command: the first word that is neither an option nor an option's value.
    local i command='' argument=''
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --port | --line | --rs485 | --count | --timeout | --format | --lost-after | --ids | --plan | --mode | --log | --site | --jobs | --csv | --html | --out)
                ((i++)) ;;
            -*) ;;
            *)
                if [[ -z $command ]]; then
                    command=${words[i]}
                else
                    argument=${words[i]}
                fi
                ;;
        esac
    done

    case $prev in
        --port)
            local names
            names=$(command nxr300 ports --names 2>/dev/null)
            COMPREPLY=($(compgen -W "$names" -- "$cur"))
            # A device path, or a serial server's URL.
            if [[ $cur == /* ]]; then
                _filedir
            elif [[ $cur != [Cc]* ]]; then
                COMPREPLY+=($(compgen -W 'rfc2217:// socket://' -- "$cur"))
                compopt -o nospace
            fi
            __ltrim_colon_completions "$cur"
            return
            ;;
        --line)
            COMPREPLY=($(compgen -W "$_nxr300_lines" -- "$cur"))
            return
            ;;
        --mode)
            COMPREPLY=($(compgen -W "$_nxr300_modes" -- "$cur"))
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'text csv json' -- "$cur"))
            return
            ;;
        --rs485)
            COMPREPLY=($(compgen -W 'on off leave' -- "$cur"))
            return
            ;;
        --plan | --site | --csv)
            _filedir csv
            return
            ;;
        --html)
            _filedir html
            return
            ;;
        --log | --out)
            _filedir
            return
            ;;
        --count | --timeout | --lost-after | --ids | --jobs)
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_nxr300_options "$command")" -- "$cur"))
        return
    fi

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$_nxr300_commands" -- "$cur"))
        return
    fi
    [[ -n $argument ]] && return
    case $command in
        help) COMPREPLY=($(compgen -W "${_nxr300_commands% help}" -- "$cur")) ;;
        set-line) COMPREPLY=($(compgen -W "$_nxr300_lines" -- "$cur")) ;;
        set-mode) COMPREPLY=($(compgen -W "$_nxr300_modes" -- "$cur")) ;;
    esac
} &&
    complete -F _nxr300 nxr300
