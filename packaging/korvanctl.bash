# bash completion for korvanctl                            -*- shell-script -*-
#
# Follows the grammar of `korvanctl --help`. Office identifiers are never
# completed: listing them would connect to a database, with a password, on a
# key press.

# File names (with directories; with suffix patterns, only those) for
# the word being completed. The word is dequoted here and matched literally,
# never evaluated: bash-completion's _filedir evaluates a word that begins with
# a quote and a "$", and a file name offered a moment earlier can be just that.
_korvanctl_files()
{
    local word=$cur quote='' plain='' c i
    case $word in
        \'* | \"*)
            quote=${word:0:1}
            word=${word:1}
            ;;
    esac
    for ((i = 0; i < ${#word}; i++)); do
        c=${word:i:1}
        # A backslash escapes any character outside quotes, and only these
        # inside double quotes; inside single quotes it is itself.
        if [[ $c == \\ && $quote != \' ]] && ((i + 1 < ${#word})); then
            if [[ -z $quote || ${word:i+1:1} == [\$\`\"\\] ]]; then
                ((i++))
                c=${word:i:1}
            fi
        fi
        plain+=$c
    done
    if [[ -z $quote && ($plain == \~ || $plain == \~/*) ]]; then
        plain=$HOME${plain:1}
    fi

    compopt -o filenames 2>/dev/null
    if (($#)); then
        mapfile -t COMPREPLY < <(
            compgen -d -- "$plain"
            local pattern
            for pattern; do compgen -f -X "!$pattern" -- "$plain"; done
        )
    else
        mapfile -t COMPREPLY < <(compgen -f -- "$plain")
    fi
    __ltrim_colon_completions "$cur"
}

_korvanctl()
{
    local cur prev words cword
    # db:ID and host:path stay one word each.
    _init_completion -n : || return

    if ((cword == 1)); then
        COMPREPLY=($(compgen -W 'dump convert diff merge check export import db --help' -- "$cur"))
        return
    fi

    # The positional arguments of the command by kind, the options it takes
    # and those of them that are followed by a value.
    # A slot marked "-" also takes "-", the standard input or output.
    local -a slots=()
    local options='' valued=''
    case ${words[1]} in
        dump) slots=(file-) ;;
        convert) slots=(file- file-) ;;
        diff)
            slots=(file- file-)
            options='--db --user --json'
            valued='--db --user'
            ;;
        merge)
            # BASE MINE THEIRS; the merge goes onto MINE unless -o names OUT.
            slots=(file- file- file-)
            options='-o --json'
            valued='-o'
            ;;
        check)
            slots=(file-)
            options='--json'
            ;;
        export) slots=(file- list table-) ;;
        import)
            # FILE is written back: never "-" (but see --dry-run below).
            slots=(file list table-)
            options='--merge --accept-warnings --dry-run'
            ;;
        db)
            slots=(db-command)
            options='--user'
            valued='--user --base'
            ;;
        *) return ;;
    esac

    # What is already on the line before the word being completed. Options
    # may stand anywhere, so they and their values take no positional place.
    local -a given=()
    local used=' ' i word
    for ((i = 2; i < cword; i++)); do
        word=${words[i]}
        if [[ " $valued " == *" $word "* ]]; then
            used+="$word "
            ((i++))
        elif [[ $word == --* ]]; then
            used+="$word "
        else
            given+=("$word")
        fi
    done

    # A dry run writes nothing back, so FILE may be "-"; only it prints JSON.
    if [[ ${words[1]} == import && $used == *' --dry-run '* ]]; then
        slots[0]=file-
        options+=' --json'
    fi

    if [[ ${words[1]} == db ]]; then
        case ${given[0]-} in
            create | list) slots+=(file) ;;
            upgrade)
                slots+=(file)
                options+=' --yes --skip-errors --no-backup'
                ;;
            # The copy is a file of this machine only for the embedded engine;
            # on a server it is a name there.
            restore) slots+=(file backup) ;;
            # The backup is written on this machine, even from a server; never "-".
            backup) slots+=(file backup) ;;
            pull)
                slots+=(file id file-)
                options+=' --version'
                ;;
            push)
                slots+=(file id file-)
                options+=' --base --merge --keep'
                ;;
            history)
                slots+=(file id)
                options+=' --json'
                ;;
            # N, the versions kept, is optional and has nothing to offer.
            keep) slots+=(file number) ;;
            find)
                slots+=(file text)
                options+=' --field --list --offices --json'
                ;;
            apply)
                slots+=(file file- file-)
                options+=' --offices --dry-run --json'
                ;;
            '') ;;
            *) return ;;
        esac
    fi

    case $prev in
        --base)
            if [[ $cur == -* ]]; then
                COMPREPLY=(-)
            else
                _korvanctl_files
            fi
            return
            ;;
        -o)
            if [[ $cur == -* ]]; then
                COMPREPLY=(-)
            else
                _korvanctl_files
            fi
            return
            ;;
        --db)
            # A database for the embedded engine is a path; one on a server
            # (host:path) cannot be looked up from here.
            _korvanctl_files
            return
            ;;
        --list)
            COMPREPLY=($(compgen -W 'abonents services incoming' -- "$cur"))
            return
            ;;
        --field)
            COMPREPLY=($(compgen -W 'Number AK Desc TimeOut AAPostBox AON Group NumInGroup InterceptList
                IncomingNotification PlantPlace Service ServiceScn Mask Numbers' -- "$cur"))
            return
            ;;
        --user | --version | --keep | --offices) return ;;
    esac

    # Options not given yet: a second --json changes nothing, and korvanctl
    # refuses a second --base.
    local unused='' option
    for option in $options; do
        [[ $used == *" $option "* ]] || unused+="$option "
    done

    local slot=${slots[${#given[@]}]-}
    if [[ $cur == -* ]]; then
        [[ $slot == *- ]] && unused+='-'
        COMPREPLY=($(compgen -W "$unused" -- "$cur"))
        return
    fi

    case $slot in
        file | file-) _korvanctl_files ;;
        table | table-) _korvanctl_files '*.[cC][sS][vV]' '*.[xX][lL][sS][xX]' ;;
        backup) _korvanctl_files '*.[fF][bB][kK]' ;;
        list) COMPREPLY=($(compgen -W 'abonents services incoming' -- "$cur")) ;;
        db-command) COMPREPLY=($(compgen -W 'create upgrade restore backup list pull push history keep find apply' -- "$cur")) ;;
        id | number | text) ;;
        '') COMPREPLY=($(compgen -W "$unused" -- "$cur")) ;;
    esac
} &&
    complete -F _korvanctl korvanctl

# ex: filetype=sh
