#!/usr/bin/env bash
# The bash completion of korvanctl, driven as bash drives it: COMP_WORDS split
# the way readline splits a line (":" is a word of its own), then the offers
# compared. The commands, db subcommands, list names and options are also
# taken from `korvanctl --help`, so the completion cannot fall behind it.
#
#   completion.sh COMPLETION_FILE KORVANCTL
completion=$(realpath "$1")
korvanctl=$(realpath "$2")

bash_completion=/usr/share/bash-completion/bash_completion
if [ ! -r "$bash_completion" ]; then
    echo "completion: $bash_completion is missing (Debian package bash-completion)" >&2
    exit 1
fi
# shellcheck source=/dev/null
. "$bash_completion"
# shellcheck source=/dev/null
. "$completion"
set -uo pipefail

failures=0
checks=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if [[ $(complete -p korvanctl 2>/dev/null) != "complete -F _korvanctl korvanctl" ]]; then
    fail "korvanctl is not completed by _korvanctl: $(complete -p korvanctl 2>&1)"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir "my settings" hostile
touch office.def lists.csv LISTS.CSV lists.xlsx notes.txt base.before-update-1.fbk "my settings/inner.def" 'hostile/$(touch pwned)'

# Offers for the words given, the last being the one completed; sorted and
# joined with "|" (file names hold blanks). typed_line, when set, is the line
# the words came from.
typed_line=''
offers_for_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE=${typed_line:-"$*"}
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    _korvanctl korvanctl "$cur" "$prev"
    ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort -u | paste -sd '|' -
}

# Splits a typed line into words as readline does: blanks end a word, ":"
# stands alone, and a line ending in a blank completes an empty word.
offers() {
    local line=$1 word='' c i
    local -a words=()
    for ((i = 0; i < ${#line}; i++)); do
        c=${line:i:1}
        if [[ $c == ' ' ]]; then
            [[ -n $word ]] && words+=("$word")
            word=''
        elif [[ $c == : ]]; then
            [[ -n $word ]] && words+=("$word")
            words+=(:)
            word=''
        else
            word+=$c
        fi
    done
    words+=("$word")
    typed_line=$line offers_for_words "${words[@]}"
}

expect() {
    local line=$1 want=$2 got
    checks=$((checks + 1))
    got=$(offers "$line")
    [[ $got == "$want" ]] || fail "'$line': offered [$got], expected [$want]"
}

all_files='LISTS.CSV|base.before-update-1.fbk|hostile|lists.csv|lists.xlsx|my settings|notes.txt|office.def'

# line | offers
while IFS='|' read -r line want; do
    [[ -z $line || $line == '#'* ]] && continue
    want=${want//,/|}
    want=${want//@files@/$all_files}
    expect "$line" "$want"
done <<'EOF'
# the commands
korvanctl d|db,diff,dump
korvanctl -|--help
korvanctl --help |
korvanctl frobnicate |
# settings files: any name, since .def and .cfg are habits, not rules
korvanctl dump |@files@
korvanctl dump of|office.def
korvanctl dump my|my settings
korvanctl dump office.def |
korvanctl convert office.def |@files@
korvanctl convert office.def out.def |
# check and its option, before or after the file
korvanctl check |@files@
korvanctl check -|-,--json
korvanctl check --json |@files@
korvanctl check office.def |--json
korvanctl check --json office.def |
# export: a file, a list, a table
korvanctl export |@files@
korvanctl export office.def |abonents,incoming,services
korvanctl export office.def s|services
korvanctl export office.def abonents |LISTS.CSV,hostile,lists.csv,lists.xlsx,my settings
korvanctl export office.def abonents lists.x|lists.xlsx
korvanctl export office.def abonents lists.csv |
korvanctl export office.def abonents lists.csv -|
# import takes its options anywhere, once; --json only with --dry-run
korvanctl import office.def |abonents,incoming,services
korvanctl import office.def incoming |LISTS.CSV,hostile,lists.csv,lists.xlsx,my settings
korvanctl import office.def incoming lists.csv |--accept-warnings,--dry-run,--merge
korvanctl import --merge office.def |abonents,incoming,services
korvanctl import office.def incoming lists.csv --merge |--accept-warnings,--dry-run
korvanctl import office.def incoming lists.csv --merge --accept-warnings --dry-run |--json
korvanctl import office.def incoming lists.xlsx --dry-run --json -|--accept-warnings,--merge
korvanctl import --dry-run office.def incoming lists.csv -|--accept-warnings,--json,--merge
# diff: two sides, --db and --user take a value
korvanctl diff |@files@
korvanctl diff office.def |@files@
korvanctl diff office.def notes.txt |--db,--json,--user
korvanctl diff office.def notes.txt --json -|--db,--user
korvanctl diff --db |@files@
korvanctl diff --db office.def |@files@
korvanctl diff --db office.def --user |
korvanctl diff --user SYSDBA |@files@
korvanctl diff db:7 |@files@
korvanctl diff db:7 db:8 |--db,--json,--user
# db and its subcommands
korvanctl db |apply,backup,create,find,history,keep,list,pull,push,restore,upgrade
korvanctl db p|pull,push
korvanctl db r|restore
korvanctl db --user |
korvanctl db --user SYSDBA |apply,backup,create,find,history,keep,list,pull,push,restore,upgrade
korvanctl db create |@files@
korvanctl db create base.fdb |--user
korvanctl db list pbx:/srv/k.fdb |--user
korvanctl db upgrade base.fdb |--no-backup,--skip-errors,--user,--yes
korvanctl db upgrade base.fdb --yes -|--no-backup,--skip-errors,--user
korvanctl db upgrade --no-backup base.fdb -|--skip-errors,--user,--yes
# restore: the database, then the copy (only .fbk files and folders)
korvanctl db restore |@files@
korvanctl db restore base.fdb |base.before-update-1.fbk,hostile,my settings
korvanctl db restore base.fdb ba|base.before-update-1.fbk
korvanctl db restore base.fdb base.before-update-1.fbk |--user
korvanctl db restore base.fdb base.before-update-1.fbk -|--user
korvanctl db restore base.fdb -|--user
# backup: the database, then the file it writes; never "-"
korvanctl db backup base.fdb |base.before-update-1.fbk,hostile,my settings
korvanctl db backup base.fdb base.fbk |--user
korvanctl db backup base.fdb -|--user
korvanctl db pull base.fdb |
korvanctl db pull base.fdb 7 |@files@
korvanctl db pull base.fdb 7 office.def |--user,--version
korvanctl db history base.fdb 7 |--json,--user
korvanctl db keep |@files@
korvanctl db keep base.fdb |
korvanctl db keep base.fdb 500 |--user
korvanctl db push base.fdb 7 |@files@
korvanctl db push base.fdb 7 office.def |--base,--keep,--merge,--user
korvanctl db push base.fdb 7 office.def --base |@files@
korvanctl db push base.fdb 7 office.def --base office.def |--keep,--merge,--user
# find: the database, then the text (nothing to offer), then its options
korvanctl db find |@files@
korvanctl db find base.fdb |
korvanctl db find base.fdb 4242 |--field,--json,--list,--offices,--user
korvanctl db find base.fdb 4242 --list |abonents,incoming,services
korvanctl db find base.fdb 4242 --field De|Desc
korvanctl db find base.fdb 4242 --offices |
korvanctl db find base.fdb 4242 --json |--field,--list,--offices,--user
# apply: the database, OLD and NEW (one of them may be "-")
korvanctl db apply base.fdb |@files@
korvanctl db apply base.fdb old.def |@files@
korvanctl db apply base.fdb old.def new.def |--dry-run,--json,--offices,--user
korvanctl db apply base.fdb -|-,--dry-run,--json,--offices,--user
korvanctl merge a.def b.def c.def -o |@files@
korvanctl db frobnicate |
korvanctl db create -|--user
# "-" where a file is read or written as a stream, never where it is written back
korvanctl dump -|-
korvanctl convert -|-
korvanctl convert office.def -|-
korvanctl export office.def abonents -|-
korvanctl import -|--accept-warnings,--dry-run,--merge
korvanctl import --dry-run -|-,--accept-warnings,--json,--merge
korvanctl import office.def incoming -|-,--accept-warnings,--dry-run,--merge
korvanctl diff office.def -|-,--db,--json,--user
korvanctl db pull base.fdb 7 -|-,--user,--version
korvanctl db push base.fdb 7 -|-,--base,--keep,--merge,--user
korvanctl db push base.fdb 7 office.def --base -|-
korvanctl db list -|--user
EOF

# Quoted and escaped words: what the name would be once the shell read it.
# (Given as words, since the splitting above knows no quotes.)
for word in 'my\ s' "'my s" '"my s' 'my\ settings/' '"my settings/in' "'hostile/\$" 'hostile/\$\(' '"hostile/\$'; do
    checks=$((checks + 1))
    got=$(offers_for_words korvanctl dump "$word")
    case $word in
        *hostile*) want='hostile/$(touch pwned)' ;;
        *settings/*) want='my settings/inner.def' ;;
        *) want='my settings' ;;
    esac
    [[ $got == "$want" ]] || fail "korvanctl dump $word: offered [$got], expected [$want]"
done
checks=$((checks + 1))
got=$(offers_for_words korvanctl dump '~/')
[[ $got == "$HOME/"* ]] || fail "korvanctl dump ~/: offered [$got], expected names in $HOME"

# A word being completed is a name, never code: nothing it holds is run,
# not even the name of a file just offered.
for word in "'\$(touch pwned)" '$(touch pwned)' '`touch pwned`' "\"\$(touch pwned)" "'hostile/\$(touch pwned)"; do
    checks=$((checks + 1))
    offers_for_words korvanctl dump "$word" >/dev/null
    offers_for_words korvanctl export office.def abonents "$word" >/dev/null
    offers_for_words korvanctl diff --db "$word" >/dev/null
    [[ -e pwned ]] && { fail "completing $word ran it"; rm -f pwned; }
done

# What `korvanctl --help` lists, the completion offers: no more, no less.
help=$("$korvanctl" --help) || fail "korvanctl --help failed"
[[ -n $help ]] || fail "korvanctl --help printed nothing"
usage=$(grep -E '^  korvanctl ' <<<"$help")

joined() { grep -v '^$' | LC_ALL=C sort -u | paste -sd '|' -; }
same() {
    checks=$((checks + 1))
    [[ $2 == "$3" ]] || fail "$1: --help lists [$2], the completion offers [$3]"
}

same "commands" "$(awk '{print $2}' <<<"$usage" | joined)" "$(offers 'korvanctl ')"
same "db subcommands" "$(awk '$2 == "db" {print $3}' <<<"$usage" | joined)" "$(offers 'korvanctl db ')"
lists=$(grep -oE '[a-z]+(\|[a-z]+)+' <<<"$usage" | tr '|' '\n' | joined)
[[ -n $lists ]] || fail "--help names no lists"
same "lists after export" "$lists" "$(offers 'korvanctl export office.def ')"
same "lists after import" "$lists" "$(offers 'korvanctl import office.def ')"

# Each usage line's options, offered at the end of that line with its
# positional arguments filled in (--user, which the db text names once for
# all, comes with every db command).
while read -r line; do
    # The usage itself, without the explanation two blanks further on.
    line=$(sed -E 's/  +.*//' <<<"$line")
    read -ra w <<<"$line"
    [[ ${w[1]} == --help ]] && continue
    typed=(korvanctl "${w[1]}")
    [[ ${w[1]} == db ]] && typed+=("${w[2]}")
    for ((i = ${#typed[@]}; i < ${#w[@]}; i++)); do
        [[ ${w[i]} == \[* ]] && break
        [[ ${w[i]} == *'|'* ]] && typed+=(abonents) || typed+=(office.def)
    done
    # Long options, and a short one where the usage gives it ("[-o OUT]").
    want=$(grep -oE -- '--[a-z-]+|\[-[a-z] ' <<<"$line" | tr -d '[ ')
    [[ ${w[1]} == db ]] && want+=$'\n--user'
    # An option that only goes with another that takes no value ("[--dry-run
    # [--json]]") is offered once that one is given.
    nested=$(grep -oE -- '\[--[a-z-]+ \[--[a-z-]+\]\]' <<<"$line")
    while read -r outer inner; do
        [[ -n $outer ]] || continue
        outer=${outer#[} inner=${inner//[][]/}
        want=$(grep -vxF -- "$inner" <<<"$want")
        same "options of '${typed[*]} $outer'" "$(grep -vxF -- "$outer" <<<"$want"$'\n'"$inner" | joined)" \
            "$(offers "${typed[*]} $outer -")"
    done <<<"$nested"
    same "options of '${typed[*]}'" "$(joined <<<"$want")" "$(offers "${typed[*]} -")"
done <<<"$usage"

if ((failures)); then
    echo "completion: $failures of $checks checks failed" >&2
    exit 1
fi
echo "completion: $checks checks passed"
