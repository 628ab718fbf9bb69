#!/usr/bin/env bash
# The manual pages: groff reads them without a warning (as lintian checks),
# and korvanctl.1 covers what `korvanctl --help` lists: every usage line in
# SYNOPSIS, every command in COMMANDS, every option in OPTIONS, every exit
# code under its command in EXIT STATUS and every environment variable.
#
#   manpages.sh KORVANCTL DOCS_DIR
set -uo pipefail
korvanctl=$1
docs=$2

failures=0
checks=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
check() { checks=$((checks + 1)); }

for page in "$docs/korvan.1" "$docs/korvanctl.1"; do
    check
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "$page: $warnings"
done

help=$("$korvanctl" --help)
[[ $? -eq 0 && -n $help ]] || fail "korvanctl --help failed or printed nothing"
man=$(MANWIDTH=250 man -l "$docs/korvanctl.1" 2>/dev/null | col -bx)
[[ -n $man ]] || fail "korvanctl.1 renders to nothing"

# The text of one section; with a command name, only the subsection whose
# heading ("dump, convert, export and import") names that command.
section() {
    awk -v s="$1" -v cmd="${2-}" '
        /^[^ ]/ { in_s = ($0 == s); in_sub = (cmd == ""); next }
        in_s && cmd != "" && /^   [^ ]/ {
            h = $0; gsub(/,/, " ", h); n = split(h, words, " "); in_sub = 0
            for (i = 1; i <= n; i++) if (words[i] == cmd) in_sub = 1
            next
        }
        in_s && in_sub' <<<"$man"
}
squeeze() { tr -s ' \t\n' ' ' | sed 's/^ //; s/ $//'; }

synopsis=$(section SYNOPSIS | squeeze)
commands=$(section COMMANDS)
options=$(section OPTIONS)

# Usage lines: "  korvanctl WORDS   explanation".
usage=$(grep -E '^  korvanctl ' <<<"$help" | sed -E 's/^ +//; s/  +.*//')
[[ -n $usage ]] || fail "--help has no usage lines"
while read -r line; do
    check
    [[ " $synopsis " == *" $line "* ]] || fail "SYNOPSIS lacks '$line'"
    read -ra w <<<"$line"
    [[ ${w[1]} == --help ]] && heading=--help || heading=${w[1]}
    [[ ${w[1]} == db ]] && heading="db ${w[2]}"
    check
    grep -qE "^ {7}$heading( |$)" <<<"$commands" || fail "COMMANDS has no entry '$heading'"
done <<<"$usage"

for option in $(grep -oE -- '--[a-z][a-z-]+' <<<"$help" | sort -u); do
    [[ $option == --help ]] && continue
    check
    grep -qE -- "^ {7}$option( |$)" <<<"$options" || fail "OPTIONS has no entry '$option'"
done

# "Exit codes: 0 done, 1 ..., 64 wrong usage." and "Exit codes of db: ...":
# each code under the subsection of its command (the first, unnamed, is
# that of dump and convert).
while IFS= read -r sentence; do
    command=$(sed -nE 's/^Exit codes of ([a-z]+):.*/\1/p' <<<"$sentence")
    [[ -n $command ]] || command=dump
    subsection=$(section 'EXIT STATUS' "$command")
    check
    [[ -n $subsection ]] || { fail "EXIT STATUS has no subsection for $command"; continue; }
    for code in $(grep -oE '(: |, )[0-9]+ ' <<<"$sentence" | tr -dc '0-9\n'); do
        check
        grep -qE "^ {7}$code +[^ ]" <<<"$subsection" || fail "EXIT STATUS of $command lacks code $code"
    done
done < <(tr '\n' ' ' <<<"$help" | squeeze | grep -oE 'Exit codes( of [a-z]+)?:[^.]*')

for variable in $(grep -oE 'KORVAN_[A-Z_]+' <<<"$help" | sort -u); do
    check
    grep -qE "^ {7}$variable\$" <<<"$(section ENVIRONMENT)" || fail "ENVIRONMENT has no entry $variable"
done

if ((failures)); then
    echo "manpages: $failures of $checks checks failed" >&2
    exit 1
fi
echo "manpages: $checks checks passed"
