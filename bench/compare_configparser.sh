#!/usr/bin/env bash
# Times `korvanctl dump` of the large generated configuration against Python's
# configparser merely parsing the same file. korvanctl's figure is a whole
# process (start-up, parse, model, number check, JSON out); configparser's is
# the parse alone, inside an interpreter already running, so the comparison
# leans in configparser's favour.
#
# Usage: bench/compare_configparser.sh [BUILD_DIR]   (default: build)
set -euo pipefail

build=${1:-build}
runs=${RUNS:-10}
korvanctl="$build/korvanctl"
gen="$build/bench/korvan_gen"

for exe in "$korvanctl" "$gen"; do
    if [[ ! -x $exe ]]; then
        echo "missing $exe; build it with: cmake --build $build --target korvan_gen korvanctl" >&2
        exit 1
    fi
done
command -v python3 >/dev/null || { echo "python3 is needed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/large.def"
"$gen" v3 "$file"
echo "file: $(stat -c %s "$file") bytes, $runs runs each, best taken"

# A dump that fails would be timed as fast; check it once before timing.
"$korvanctl" dump "$file" >/dev/null

if command -v hyperfine >/dev/null; then
    hyperfine --style none --warmup 2 --runs "$runs" --export-json "$work/h.json" \
        "'$korvanctl' dump '$file' >/dev/null" >/dev/null
    korvan_ms=$(python3 -c 'import json,sys; print("%.2f" % (min(json.load(open(sys.argv[1]))["results"][0]["times"]) * 1000))' "$work/h.json")
else
    best=
    for ((i = 0; i < runs + 2; i++)); do
        start=$(date +%s%N)
        "$korvanctl" dump "$file" >/dev/null
        end=$(date +%s%N)
        ((i < 2)) && continue # warm-up
        elapsed=$((end - start))
        if [[ -z $best || $elapsed -lt $best ]]; then best=$elapsed; fi
    done
    korvan_ms=$(awk -v ns="$best" 'BEGIN { printf "%.2f", ns / 1e6 }')
fi

python_ms=$(python3 - "$file" "$runs" <<'EOF'
import configparser, sys, time

path, runs = sys.argv[1], int(sys.argv[2])
best = None
for _ in range(runs + 2):
    start = time.perf_counter()
    parser = configparser.ConfigParser(strict=False, interpolation=None)
    with open(path, encoding="cp1251") as f:
        parser.read_file(f)
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
# The parse must have seen the whole file, else its time means nothing.
assert parser.has_section("Number.5499") and parser.has_option("Version", "FileVersion"), "incomplete parse"
print("%.2f" % (best * 1000))
EOF
)

echo "korvanctl dump (whole process):   $korvan_ms ms"
echo "configparser parse (in process):  $python_ms ms"
awk -v k="$korvan_ms" -v p="$python_ms" 'BEGIN { printf "configparser / korvanctl:         %.1fx\n", p / k }'
