#!/usr/bin/env bash
# Hard titles at each size, still and scrolling: the time to the display's first
# frame with the title's band, the delay of an F2 pressed meanwhile, memory while
# open and after closing, and the CPU of a run, each beside its target. One
# program per case (bench_titles), so that memory figures do not mix.
#
#   bench/titles.sh [KIND...]      default: all kinds (see bench_titles.cpp)
#
# Environment:
#   FC_BENCH_SIZES      sizes in points (default "1 73 300 2000 32767")
#   FC_BENCH_NO_BUILD   set to 1 to use the bench build as it is
#   DISPLAY             X server to use; when unset, an Xvfb server (1920x1080) is
#                       started for the benchmark and stopped at the end.
#
# Targets: the band shown within 200 ms of opening; F2 late by no more than one
# key poll (200 ms, + 20 ms); memory while open at most 100 MB above an empty
# title's, and given back on closing (within 10 MB of the empty title's).
# Exit status: 0 when every case meets its targets, 1 otherwise, 2 on an error.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sizes=${FC_BENCH_SIZES:-"1 73 300 2000 32767"}
kinds=("$@")
[[ ${#kinds[@]} -gt 0 ]] || kinds=(plain emoji rtl combining zwj control long)

die() {
    echo "titles.sh: $*" >&2
    exit 2
}

if [[ ${FC_BENCH_NO_BUILD:-0} != 1 ]]; then
    (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench --target bench_titles) ||
        die "the bench build failed"
fi
bench="$root/build/bench/bench/bench_titles"
[[ -x $bench ]] || die "no $bench (build the bench preset)"

# shellcheck source=bench/common.sh
source "$root/bench/common.sh"
make_workdir fc-titles
start_xvfb_unless_display
program_environment

run() { "$bench" "$@" 2>>"$workdir/stderr.log" || echo "$1 $2 $3 FAILED"; }

failed=0
for mode in still scroll; do
    read -r _ _ _ _ _ _ _ empty_open _ empty_closed _ _ <<<"$(run empty 73 "$mode")"
    printf '\n%s, empty title: %.1f MB open, %.1f MB after closing\n' "$mode" "$empty_open" "$empty_closed"
    printf '%-10s %6s %10s %10s %9s %9s %9s %9s %6s %5s  %s\n' kind size "band ms" "F2 ms" \
        "open MB" "+empty" "peak MB" "closed" "CPU %" strip verdict
    for kind in "${kinds[@]}"; do
        for size in $sizes; do
            line=$(run "$kind" "$size" "$mode")
            if [[ $line == *FAILED ]]; then
                printf '%-10s %6s  the program failed\n' "$kind" "$size"
                failed=1
                continue
            fi
            read -r _ _ _ _ band f2 _ open peak closed cpu strip <<<"$line"
            verdict=$(awk -v band="$band" -v f2="$f2" -v open="$open" -v e="$empty_open" \
                -v closed="$closed" -v ec="$empty_closed" 'BEGIN {
                    ok = band >= 0 && band <= 200 && f2 >= 0 && f2 <= 220 && open - e <= 100 &&
                         closed - ec <= 10
                    print ok ? "PASS" : "FAIL" }')
            [[ $verdict == PASS ]] || failed=1
            printf '%-10s %6s %10.1f %10.1f %9.1f %9.1f %9.1f %9.1f %6.2f %5s  %s\n' "$kind" "$size" \
                "$band" "$f2" "$open" "$(awk -v a="$open" -v b="$empty_open" 'BEGIN{print a-b}')" \
                "$peak" "$closed" "$cpu" "$strip" "$verdict"
        done
    done
done
echo
echo "targets: band <= 200 ms, F2 <= 220 ms, open <= empty + 100 MB, closed <= empty + 10 MB"
[[ $failed == 0 ]] && echo PASS || echo FAIL
exit "$failed"
