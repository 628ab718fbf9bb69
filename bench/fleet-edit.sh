#!/usr/bin/env bash
# The change fleet.sh brings into every office, made on the bytes of a settings
# text (code page 1251, CR LF kept) as a person would make it by hand:
#
#   bench/fleet-edit.sh IN OUT
#
# The first subscriber's time-out becomes 20000 ms, and service 904
# ("Справочная", scenario 6) is added after the last [Number.N] section.
# Made from the template, OUT is the NEW of `korvanctl db apply`; made from a
# pulled office, it is what today's loop pushes back.
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: $0 IN OUT" >&2
    exit 64
fi
in=$1
out=$2
export LC_ALL=C
sections=$(grep -c '^\[Number\.[0-9]*\]' "$in" || true)
desc=$(printf 'Справочная' | iconv -f UTF-8 -t CP1251)
{
    # Only the first Timeout line of the text: the first subscriber's.
    sed '0,/^Timeout=/s/^Timeout=[0-9]*\r$/Timeout=20000\r/' "$in"
    # A text that does not end its last line would take the header into it.
    if [ -s "$in" ] && [ "$(tail -c 1 "$in" | od -An -c | tr -d ' ')" != '\n' ]; then
        printf '\r\n'
    fi
    printf '[Number.%d]\r\nNumber=\r\nService=904\r\nServiceScn=6\r\nDesc=%s\r\n\r\n' "$sections" "$desc"
} >"$out"
