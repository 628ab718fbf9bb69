#!/usr/bin/env bash
# Peak memory and time of `korvanctl import` of a large table, and of its
# preview (--dry-run), for a spreadsheet file and a CSV table:
#
#   bench/import-memory.sh [BUILD_DIR] [SUBSCRIBERS]
#
# BUILD_DIR (default `build`, built Release) holds korvanctl and
# bench/korvan_gen. The generator writes the large office (office.def) and
# another one of SUBSCRIBERS subscribers (default 100000, other.def), whose
# subscribers are exported as rows.xlsx and rows.csv. Each table is then
# imported into office.def with --dry-run and into a fresh copy of it without,
# under /usr/bin/time -v: a line each gives the peak resident set and the wall
# time, and for each table whether the preview stayed within the import's peak.
# IMPORT_DIR keeps the files (made anew) afterwards; a temporary folder,
# removed, otherwise. The exit code is 1 when a preview took more memory than
# its import, or a run failed.
set -euo pipefail
build=${1:-build}
subscribers=${2:-100000}
korvanctl=$build/korvanctl
gen=$build/bench/korvan_gen
for program in "$korvanctl" "$gen"; do
    [ -x "$program" ] || { echo "import-memory.sh: no $program; build korvanctl and korvan_gen first" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "import-memory.sh: /usr/bin/time (GNU time) is needed" >&2; exit 2; }
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt"; then
    echo "import-memory.sh: warning: $build is not a Release build; the figures say little" >&2
fi

if [ -n "${IMPORT_DIR:-}" ]; then
    work=$IMPORT_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi

"$gen" v3 "$work/office.def"
"$gen" --seed 7 --subscribers "$subscribers" v3 "$work/other.def"
"$korvanctl" export "$work/other.def" abonents "$work/rows.xlsx"
"$korvanctl" export "$work/other.def" abonents "$work/rows.csv"

# Runs korvanctl under time -v; prints "PEAK_KB SECONDS". The exit codes a
# preview gives (0: nothing would change, 1: something would) both count as run.
measure() {
    local expected=$1
    shift
    local log=$work/time.log rc=0
    /usr/bin/time -v -o "$log" "$korvanctl" "$@" >/dev/null 2>"$work/stderr.log" || rc=$?
    if [ "$rc" -gt "$expected" ]; then
        echo "import-memory.sh: korvanctl $* exited $rc: $(head -n 1 "$work/stderr.log")" >&2
        return 1
    fi
    local kb wall
    kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log")
    # h:mm:ss or m:ss.cc to seconds.
    wall=$(awk -F: '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; printf "%.2f", s }' <<<"$wall")
    echo "$kb $wall"
}

status=0
printf '%-10s %-9s %12s %9s\n' table mode "peak (MB)" "time (s)"
for table in rows.xlsx rows.csv; do
    cp "$work/office.def" "$work/copy.def"
    read -r importKb importTime < <(measure 0 import "$work/copy.def" abonents "$work/$table") || { status=1; continue; }
    read -r dryKb dryTime < <(measure 1 import "$work/office.def" abonents "$work/$table" --dry-run) ||
        { status=1; continue; }
    awk -v t="$table" -v kb="$importKb" -v s="$importTime" 'BEGIN { printf "%-10s %-9s %12.1f %9s\n", t, "import", kb / 1024, s }'
    awk -v t="$table" -v kb="$dryKb" -v s="$dryTime" 'BEGIN { printf "%-10s %-9s %12.1f %9s\n", t, "--dry-run", kb / 1024, s }'
    if [ "$dryKb" -le "$importKb" ]; then
        echo "PASS $table: the preview's peak is within the import's"
    else
        echo "FAIL $table: the preview's peak is above the import's"
        status=1
    fi
done
exit $status
