#!/bin/bash
# What each fast path saves: bench_display run with the path on and off
# (FC_FAST_PATHS_OFF), RUNS times each, printing the program's and the X
# server's CPU per run and their medians.
#
#   bash bench/fastpaths.sh [SECONDS] [RUNS]     (defaults: 20 s, 3 runs)
#
# Needs the bench preset built (cmake --build --preset bench) and xvfb-run; each run
# gets an X server of its own. The load of the machine is printed beside each run:
# CPU time is the process's own, but a busy machine still moves it a little.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
runs=${2:-3}
bench=build/bench/bench/bench_display
[[ -x $bench ]] || { echo "fastpaths.sh: build the bench preset first" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "fastpaths.sh: needs xvfb-run" >&2; exit 1; }

# median of the numbers on stdin
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# measure MODE OFF: RUNS runs of bench_display MODE with FC_FAST_PATHS_OFF=OFF.
measure() {
    local mode=$1 off=$2 run out own=() server=()
    for ((run = 1; run <= runs; run++)); do
        out=$(FC_FAST_PATHS_OFF=$off xvfb-run -a -s '-screen 0 1920x1080x24' \
            "$bench" "$mode" "$seconds" 2>&1) || true
        own+=("$(sed -n 's/^CPU: .* = \([0-9.]*\) % of one core.*/\1/p' <<<"$out")")
        server+=("$(sed -n 's/^X server CPU: .* = \([0-9.]*\) % of one core.*/\1/p' <<<"$out")")
        printf '  %-9s off=%-14s run %d: program %s %%, X server %s %%  (load %s)\n' "$mode" \
            "${off:-none}" "$run" "${own[-1]:-?}" "${server[-1]:-?}" "$(cut -d' ' -f1 /proc/loadavg)"
    done
    printf '%-9s off=%-14s median: program %s %%, X server %s %%\n' "$mode" "${off:-none}" \
        "$(printf '%s\n' "${own[@]}" | median)" "$(printf '%s\n' "${server[@]}" | median)"
}

# The flashing time: kept glyphs, then the kept coverage under them.
for off in "" glyphs coverage; do measure flash "$off"; done
# The scrolling title: the X server's strip, then the cached picture Qt paints from.
for off in "" strip picture strip,picture; do measure scroll "$off"; done
# A plain run: the worker's writes wake the UI thread through the self-pipe.
for off in "" pipe picture; do measure countdown "$off"; done
