#!/usr/bin/env bash
# Start-up in instructions: how many instructions the program runs until its
# settings window is first flushed to the screen, beside the minimal Qt Widgets
# program (bench_baseline). Unlike the wall clock of startup.sh, the count hardly
# moves with the machine's load.
#
#   bench/startup_instructions.sh [BINARY [ARGS...]]
#
# Each program runs under callgrind, which writes its counts when the first
# QBackingStore::flush is called (dynamic linking, Qt's start-up and the first
# paint included); the script then stops the program. It prints every run, the
# median of each and their ratio, checked against the target.
#
# Environment:
#   FC_BENCH_RUNS        runs of each program (default 3)
#   FC_BENCH_MAX_RATIO   target for the ratio of the medians (default 1.15)
#   FC_BENCH_KEEP        a folder to keep the callgrind files in, for
#                        callgrind_annotate --inclusive=yes FILE
#   FC_BENCH_NO_BUILD    set to 1 to use the bench build as it is
#   FC_BENCH_TIMEOUT_S   give up on a run that has not painted by then (default 120)
#   DISPLAY              X server to use; when unset, an Xvfb server is started
#                        for the benchmark and stopped at the end.
#
# Exit status: 0 when the ratio meets the target, 1 when not, 2 on an error.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${FC_BENCH_RUNS:-3}
max_ratio=${FC_BENCH_MAX_RATIO:-1.15}
timeout_s=${FC_BENCH_TIMEOUT_S:-120}
build="$root/build/bench"

die() {
    echo "startup_instructions.sh: $*" >&2
    exit 2
}

[[ $runs =~ ^[1-9][0-9]*$ ]] || die "FC_BENCH_RUNS must be a positive integer"
[[ $timeout_s =~ ^[1-9][0-9]*$ ]] || die "FC_BENCH_TIMEOUT_S must be a positive integer"
[[ $max_ratio =~ ^[0-9]+(\.[0-9]+)?$ ]] || die "FC_BENCH_MAX_RATIO must be a number"
command -v valgrind >/dev/null || die "valgrind is missing (scripts/setup.sh test installs it)"

if [[ ${FC_BENCH_NO_BUILD:-0} != 1 ]]; then
    (cd "$root" && cmake --preset bench >/dev/null &&
        cmake --build --preset bench --target fullscreen-countdown bench_baseline) ||
        die "the bench build failed"
fi
baseline="$build/bench/bench_baseline"
[[ -x $baseline ]] || die "no $baseline (build the bench preset)"
# shellcheck source=bench/common.sh
source "$root/bench/common.sh"
resolve_program "$build/fullscreen-countdown" "$@"

make_workdir fc-instr

start_xvfb_unless_display
program_environment
if [[ -n ${FC_BENCH_KEEP:-} ]]; then
    mkdir -p "$FC_BENCH_KEEP" || die "cannot make $FC_BENCH_KEEP"
fi

# count <name> <program> [args...]: one run; prints the instructions to the first flush.
count() {
    local name=$1 out="$workdir/$1" dump
    shift
    rm -f "$out".*
    valgrind --tool=callgrind --callgrind-out-file="$out.%p" \
        --dump-before='QBackingStore::flush*' "$@" >"$workdir/$name.log" 2>&1 &
    run_pid=$!
    # The first flush writes <out>.<pid>.1; the program goes on running until stopped.
    dump="$out.$run_pid.1"
    for ((i = 0; i < timeout_s * 10; i++)); do
        # callgrind writes the file in one go and closes it with its totals line.
        [[ -s $dump ]] && grep -q '^totals:' "$dump" && break
        if ! kill -0 "$run_pid" 2>/dev/null; then
            cat "$workdir/$name.log" >&2
            die "$name ended before its first frame"
        fi
        sleep 0.1
    done
    kill "$run_pid" 2>/dev/null || true
    wait "$run_pid" 2>/dev/null || true
    run_pid=""
    [[ -s $dump ]] || die "$name showed no frame within $timeout_s s"
    if [[ -n ${FC_BENCH_KEEP:-} ]]; then
        cp "$dump" "$FC_BENCH_KEEP/$name.$(date +%s%N).out"
    fi
    awk '/^totals:/ { print $2; exit }' "$dump"
}

echo "startup_instructions.sh: $binary${args[*]:+ ${args[*]}} against $baseline, $runs runs each, display $DISPLAY"
printf '%4s  %22s  %22s  %6s\n' run "program (instructions)" "baseline (instructions)" ratio
prog=()
base=()
for ((run = 1; run <= runs; run++)); do
    p=$(count program "$binary" "${args[@]}")
    b=$(count baseline "$baseline")
    prog+=("$p")
    base+=("$b")
    awk -v r="$run" -v p="$p" -v b="$b" 'BEGIN { printf "%4d  %22.1f M  %20.1f M  %6.3f\n", r, p / 1e6, b / 1e6, p / b }'
done

median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
p_med=$(median "${prog[@]}")
b_med=$(median "${base[@]}")
ratio=$(awk -v a="$p_med" -v b="$b_med" 'BEGIN { printf "%.3f", a / b }')
verdict=$(awk -v r="$ratio" -v l="$max_ratio" 'BEGIN { print (r <= l + 0.00001) ? "PASS" : "FAIL" }')
echo
awk -v a="$p_med" -v b="$b_med" 'BEGIN { printf "median instructions to the first frame: program %.1f M, baseline %.1f M\n", a / 1e6, b / 1e6 }'
echo "ratio: $ratio (program / baseline)  (target: <= $max_ratio)  $verdict"
[[ $verdict == PASS ]] || exit 1
