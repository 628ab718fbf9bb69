#!/usr/bin/env bash
# Peak memory and time of a whole `korvanctl merge` of large offices:
#
#   bench/merge-memory.sh [BUILD_DIR] [SUBSCRIBERS...]
#
# BUILD_DIR (default `build`, built Release) holds korvanctl and
# bench/korvan_gen. For each number of subscribers (default 39000 and 260000:
# texts of about 9 MB and 60 MB) the generator writes BASE, and two sides are
# made from it by editing its bytes, each changing what the other leaves
# alone, so that the merge has no conflict:
#
#   - every 40th subscriber or service (mine from the first, theirs from the
#     21st) gets another description, every 50th subscriber another channel;
#   - one record of 1,000 is removed (the following sections renumbered);
#   - every 10th incoming mask gets another description;
#   - 50 subscribers are added after the last one;
#   - mine changes a number mask, theirs a key of the section of the other
#     program ([BillingExport]).
#
# Each merge runs under /usr/bin/time -v; a line per size gives the largest
# input, the peak resident set, its ratio to that input, and the wall time.
# MERGE_DIR keeps the texts (made anew) and the merged output afterwards; a
# temporary folder, removed, otherwise.
set -euo pipefail
build=${1:-build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(39000 260000)
korvanctl=$build/korvanctl
gen=$build/bench/korvan_gen
for tool in "$korvanctl" "$gen"; do
    [ -x "$tool" ] || {
        echo "$0: $tool is missing (build korvanctl and korvan_gen in $build)" >&2
        exit 1
    }
done
if grep -qs 'CMAKE_BUILD_TYPE:STRING=Debug' "$build/CMakeCache.txt"; then
    echo "$0: warning: $build is a Debug build; the figures say little" >&2
fi
if [ -n "${MERGE_DIR:-}" ]; then
    dir=$MERGE_DIR
    mkdir -p "$dir"
else
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' EXIT
fi
export LC_ALL=C

# edit SIDE IN OUT: SIDE 0 is mine, 1 theirs; the bytes stay code page 1251
# with CR LF.
edit() {
    local side=$1 in=$2 out=$3 word
    word=$(printf 'изменено %s' "$([ "$side" = 0 ] && echo 'у меня' || echo 'у них')" | iconv -f UTF-8 -t CP1251)
    awk -v side="$side" -v word="$word" '
        function flush() {
            if (kind != "" && !drop) {
                if (kind == "number")
                    sub(/^\[Number\.[0-9]+\]/, "[Number." numbers "]", held)
                printf "%s", held
            }
            if (kind == "number" && !drop)
                ++numbers
            held = ""
        }
        BEGIN { numbers = 0; kind = "other" }
        /^\[/ {
            flush()
            n = $0
            gsub(/[^0-9]/, "", n)
            n += 0
            drop = 0
            if ($0 ~ /^\[Number\.[0-9]+\]/) {
                kind = "number"
                drop = n % 1000 == 1 + 2 * side
            } else if ($0 ~ /^\[IncomingMask\.[0-9]+\]/) {
                kind = "mask"
            } else {
                kind = "other"
                section = $0
            }
        }
        {
            line = $0
            if (kind == "number" && line ~ /^Desc=/ && n % 40 == 20 * side)
                line = "Desc=" word " " n "\r"
            else if (kind == "number" && line ~ /^AK=/ && n % 50 == 10 + 25 * side)
                line = "AK=" (side + 1) * 7 "\r"
            else if (kind == "mask" && line ~ /^Desc=/ && n % 10 == 5 * side)
                line = "Desc=" word " " n "\r"
            else if (kind == "other" && side == 0 && section ~ /^\[Masks\]/ && line ~ /^5=/)
                line = "5=0399\r"
            else if (kind == "other" && side == 1 && section ~ /^\[BillingExport\]/ && line ~ /^Period=/)
                line = "Period=7200\r"
            held = held line "\n"
        }
        END {
            flush()
            for (i = 0; i < 50; ++i) {
                printf "[Number.%d]\r\nService=\r\nNumber=%d\r\nAK=%d\r\nDesc=%s\r\n\r\n", \
                    numbers + i, 9000000 + side * 1000 + i, side + 1, word
            }
        }' "$in" >"$out"
}

printf '%-12s %12s %12s %8s %9s\n' subscribers 'largest (B)' 'peak RSS(kB)' ratio 'wall (s)'
for n in "${sizes[@]}"; do
    "$gen" --subscribers "$n" v3 "$dir/base-$n.def"
    edit 0 "$dir/base-$n.def" "$dir/mine-$n.def"
    edit 1 "$dir/base-$n.def" "$dir/theirs-$n.def"
    largest=$(stat -c %s "$dir/base-$n.def" "$dir/mine-$n.def" "$dir/theirs-$n.def" | sort -n | tail -1)
    rc=0
    /usr/bin/time -v -o "$dir/time-$n.txt" "$korvanctl" merge "$dir/base-$n.def" "$dir/mine-$n.def" \
        "$dir/theirs-$n.def" -o "$dir/merged-$n.def" >"$dir/conflicts-$n.txt" 2>"$dir/stderr-$n.txt" || rc=$?
    if [ "$rc" -ne 0 ]; then
        echo "$0: the merge of $n subscribers ended with $rc:" >&2
        head -c 2000 "$dir/stderr-$n.txt" "$dir/conflicts-$n.txt" >&2
        exit 1
    fi
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$dir/time-$n.txt")
    wall=$(awk '/Elapsed \(wall clock\)/ { print $NF }' "$dir/time-$n.txt")
    seconds=$(echo "$wall" | awk -F: '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; print s }')
    ratio=$(awk -v r="$rss" -v b="$largest" 'BEGIN { printf "%.1f", r * 1024 / b }')
    printf '%-12s %12s %12s %8s %9s\n' "$n" "$largest" "$rss" "$ratio" "$seconds"
done
