#!/usr/bin/env bash
# korvanctl's commands over every office of a large settings database, timed
# beside the shell loops that do the same office by office today.
#
#   bench/fleet.sh [BUILD_DIR] [--server]
#
# BUILD_DIR (default "build") holds korvanctl and bench/korvan_offices. With
# --server the databases are made on the local Firebird server as
# 127.0.0.1:/path (scripts/start-firebird starts it and gives SYSDBA's
# password when KORVAN_DB_PASSWORD is not set); else the embedded engine opens
# them. The environment may set:
#   FLEET_OFFICES  offices in the database (3000)
#   FLEET_SAMPLE   offices the loops go through, extrapolated to all (50)
#   FLEET_SEED     the generator's seed (its default)
#   FLEET_DIR      the folder to work in, kept afterwards (a temporary one,
#                  removed, when not given)
#   KORVANCTL, KORVAN_OFFICES  other programs than BUILD_DIR's
#
# A step that fails is reported and the rest go on. Exit 0 when every step ran
# and every ratio holds, 1 otherwise, 64 for wrong usage.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"

build=build
server=0
for arg in "$@"; do
    case "$arg" in
    --server) server=1 ;;
    -*)
        echo "usage: $0 [BUILD_DIR] [--server]" >&2
        exit 64
        ;;
    *) build=$arg ;;
    esac
done
korvanctl=${KORVANCTL:-$build/korvanctl}
generator=${KORVAN_OFFICES:-$build/bench/korvan_offices}
offices=${FLEET_OFFICES:-3000}
sample=${FLEET_SAMPLE:-50}
template=$root/examples/office.def
edit=$here/fleet-edit.sh
for program in "$korvanctl" "$generator"; do
    if [ ! -x "$program" ]; then
        echo "fleet.sh: $program is missing: build korvanctl and korvan_offices (see bench/README.md)" >&2
        exit 64
    fi
done
if ! [ "$offices" -ge 1 ] 2>/dev/null || ! [ "$sample" -ge 1 ] 2>/dev/null; then
    echo "fleet.sh: FLEET_OFFICES and FLEET_SAMPLE are counts from 1 up" >&2
    exit 64
fi
[ "$sample" -le "$offices" ] || sample=$offices

# Figures are printed and read with a decimal point, whatever the locale.
export LC_NUMERIC=C
# A process that runs the embedded engine may crash in LeakSanitizer's exit
# check; for a build with sanitizers (whose timings mean little anyway).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}

if [ -n "${FLEET_DIR:-}" ]; then
    work=$FLEET_DIR
    mkdir -p "$work" || exit 2
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/korvan-fleet.XXXXXX") || exit 2
    trap 'rm -rf "$work"' EXIT
fi
work=$(cd "$work" && pwd)
prefix=
if [ "$server" -eq 1 ]; then
    if [ -z "${KORVAN_DB_PASSWORD:-}" ]; then
        # shellcheck source=/dev/null
        . "$root/scripts/start-firebird" || exit 2
        export KORVAN_DB_PASSWORD=${KORVAN_TEST_FB_PASSWORD:-}
    fi
    # The server runs as its own user and must reach the folder.
    chmod 777 "$work"
    prefix=127.0.0.1:
fi
db=${prefix}$work/offices.fdb
loopdb=${prefix}$work/loop.fdb
engine=$([ "$server" -eq 1 ] && echo "the server at 127.0.0.1" || echo "the embedded engine")

now() { date +%s.%N; }
# awk does the arithmetic: calc 'a/b' -v a=1 -v b=2.
calc() {
    local expr=$1
    shift
    awk "$@" "BEGIN { printf \"%.3f\", $expr }"
}

failures=0
declare -A secs rcs
# run NAME OUT CMD...: runs CMD with its output in OUT (stderr in OUT.err),
# times it and says how it went.
run() {
    local name=$1 out=$2 start end
    shift 2
    start=$(now)
    "$@" >"$out" 2>"$out.err"
    rcs[$name]=$?
    end=$(now)
    secs[$name]=$(calc 'e-s' -v e="$end" -v s="$start")
}
# The first line of a step's stderr, for its failure.
why() { head -n 1 "$1.err" | cut -c 1-200; }

echo "fleet.sh: $offices offices, loops over $sample of them, $engine; in $work"
echo "fleet.sh: $(uptime)"
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt"; then
    echo "fleet.sh: warning: $build is no Release build; its timings say little"
fi

# --- the databases: one for the commands, one alike for the loops, so that
# neither finds the other's changes.
seed=()
[ -n "${FLEET_SEED:-}" ] && seed=(--seed "$FLEET_SEED")
for which in offices loop; do
    target=${prefix}$work/$which.fdb
    rm -f "$work/$which.fdb"
    run "generate $which" "$work/generate-$which.out" "$generator" --offices "$offices" "${seed[@]}" "$target" "$template"
    sed 's/^/  /' "$work/generate-$which.out.err"
    if [ "${rcs[generate $which]}" -ne 0 ]; then
        echo "fleet.sh: the database could not be made (exit ${rcs[generate $which]}); nothing to time" >&2
        exit 1
    fi
done
# What the generator put where, for checking what find finds.
rare_offices=$(sed -n 's/.*subscriber 4242 in \([0-9]*\) offices.*/\1/p' "$work/generate-offices.out.err")
word_offices=$(sed -n 's/.*"Склад" in \([0-9]*\),.*/\1/p' "$work/generate-offices.out.err")

# --- find
# label NAME: NAME in a column of its own (printf would count bytes, not letters).
label() { printf '%s%*s' "$1" $((34 - ${#1})) ''; }
# report NAME WHAT: the step's time and what it did.
report() {
    printf '%s %9.2f s   %s\n' "$(label "$1")" "${secs[$1]}" "$2"
}
failed() {
    printf '%s FAILED (exit %s): %s\n' "$(label "$1")" "${rcs[$1]}" "$(why "$2")"
    failures=$((failures + 1))
}
# hits OUT: records and offices a find printed.
hits() { echo "records: $(wc -l <"$1"), offices: $(cut -f 1 "$1" | sort -u | wc -l)"; }

word='Склад'
run "db find 4242" "$work/find-number.out" "$korvanctl" db find "$db" 4242
case "${rcs[db find 4242]}" in
0 | 1) report "db find 4242" "$(hits "$work/find-number.out"), the generator put it in ${rare_offices:-?}" ;;
*) failed "db find 4242" "$work/find-number.out" ;;
esac
run "db find $word --field Desc" "$work/find-word.out" "$korvanctl" db find "$db" "$word" --field Desc
case "${rcs[db find $word --field Desc]}" in
0 | 1) report "db find $word --field Desc" "$(hits "$work/find-word.out"), the generator put it in ${word_offices:-?}" ;;
*) failed "db find $word --field Desc" "$work/find-word.out" ;;
esac

# --- today's loops: the office list, then office by office.
run "db list" "$work/list.out" "$korvanctl" db list "$loopdb"
if [ "${rcs[db list]}" -ne 0 ]; then
    failed "db list" "$work/list.out"
    echo "fleet.sh: without the office list there is no loop to time" >&2
    exit 1
fi
report "db list" "$(wc -l <"$work/list.out") offices"
listed=$(wc -l <"$work/list.out")
# Offices spread over the whole list.
awk -v n="$listed" -v k="$sample" 'NR == 1 + int((c * n) / k) { print; c++ }' "$work/list.out" >"$work/sample.txt"
taken=$(wc -l <"$work/sample.txt")

# loop NAME BODY: BODY ID FILE for every sampled office, timed as one step.
loop() {
    local name=$1 body=$2 id n=0 bad=0 start end
    start=$(now)
    while IFS= read -r id; do
        n=$((n + 1))
        "$body" "$id" "$work/office-$n.def" 2>>"$work/$body.err" || bad=$((bad + 1))
    done <"$work/sample.txt"
    end=$(now)
    secs[$name]=$(calc 'e-s' -v e="$end" -v s="$start")
    rcs[$name]=$bad
}
find_one() {
    "$korvanctl" db pull "$loopdb" "$1" "$2" >/dev/null || return 1
    # grep's own exit says whether the office holds it; either is a pass.
    LC_ALL=C grep -- 4242 "$2" >/dev/null || true
}
apply_one() {
    "$korvanctl" db pull "$loopdb" "$1" "$2" >/dev/null || return 1
    "$edit" "$2" "$2.new" || return 1
    "$korvanctl" db push "$loopdb" "$1" "$2.new" >/dev/null
}
# extrapolate NAME BODY: the loop's seconds per office, and for every office
# with the list before them.
extrapolate() {
    local name=$1
    per[$name]=$(calc 's/k' -v s="${secs[$name]}" -v k="$taken")
    all[$name]=$(calc 'l+p*n' -v l="${secs[db list]}" -v p="${per[$name]}" -v n="$listed")
    printf '%s %9.3f s per office (over %d offices)\n' "$(label "$name")" "${per[$name]}" "$taken"
    printf '%s %9.2f s extrapolated to %d offices (db list included)\n' "$(label '')" "${all[$name]}" "$listed"
    if [ "${rcs[$name]}" -ne 0 ]; then
        echo "  ${rcs[$name]} of the $taken offices failed: $(head -n 1 "$work/$2.err")"
        failures=$((failures + 1))
    fi
}
declare -A per all
loop "loop: pull + grep" find_one
extrapolate "loop: pull + grep" find_one

# --- apply: NEW is the template with the change; a dry run first (every
# office would change), then the run, then the same again (nothing to change).
new=$work/new.def
if ! "$edit" "$template" "$new"; then
    echo "fleet.sh: the changed template could not be made" >&2
    exit 1
fi
# counts OUT: how many offices a run left in each state.
counts() { awk '$0 !~ /^[ \t]/ { n[$2]++ } END { for (s in n) printf "%s%d %s", sep, n[s], s; sep = ", " }' "$1"; }
for name in "db apply --dry-run" "db apply" "db apply (again)"; do
    args=()
    [ "$name" = "db apply --dry-run" ] && args=(--dry-run)
    out="$work/$(echo "$name" | tr -c 'a-z\n' '-').out"
    run "$name" "$out" "$korvanctl" db apply "$db" "$template" "$new" "${args[@]}"
    case "${rcs[$name]}" in
    0 | 1) report "$name" "exit ${rcs[$name]}: $(counts "$out")" ;;
    *) failed "$name" "$out" ;;
    esac
done

loop "loop: pull + edit + push" apply_one
extrapolate "loop: pull + edit + push" apply_one

# --- the ratios: the command against the loop it replaces.
# ratio NAME LOOP DIVISOR
ratio() {
    local name=$1 loopname=$2 divisor=$3 bound
    bound=$(calc 'a/d' -v a="${all[$loopname]}" -v d="$divisor")
    case "${rcs[$name]}" in
    0 | 1) ;;
    *)
        echo "FAIL: $name did not run (exit ${rcs[$name]}); the loop would take ${all[$loopname]} s"
        failures=$((failures + 1))
        return
        ;;
    esac
    if awk -v t="${secs[$name]}" -v b="$bound" 'BEGIN { exit !(t < b) }'; then
        echo "PASS: $name took ${secs[$name]} s, under 1/$divisor of the loop's ${all[$loopname]} s ($bound s)"
    else
        echo "FAIL: $name took ${secs[$name]} s, not under 1/$divisor of the loop's ${all[$loopname]} s ($bound s)"
        failures=$((failures + 1))
    fi
}
echo
ratio "db find 4242" "loop: pull + grep" 50
ratio "db find $word --field Desc" "loop: pull + grep" 50
ratio "db apply" "loop: pull + edit + push" 10
echo "fleet.sh: $(uptime)"
[ "$failures" -eq 0 ]
