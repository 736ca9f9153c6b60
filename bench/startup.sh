#!/usr/bin/env bash
# Start-up benchmark: time to the first painted frame of the settings window, and
# peak memory once the display has been opened, side by side with a minimal Qt
# Widgets program that shows one window with one label of Chinese text.
#
#   bench/startup.sh [BINARY [ARGS...]]
#
# Builds the bench preset first (the program, bench_frameprobe and the
# baseline program bench_baseline); BINARY defaults to the program built there.
# ARGS are passed to it.
#
# Each run starts the program under bench_frameprobe, which times from the spawn
# until the program's window shows its first painted frame (its background and
# text drawn), clicks 确定, waits until the full-screen display is painted and
# reads the peak resident set size (VmHWM) after that. It also reads the CPU time
# the program had used at its first frame, steadier than the wall clock on a busy
# machine. Then the baseline program
# is timed the same way, so both see the same machine at the same moment. The
# script prints every run, the medians, the ratio of the medians, and compares
# them with the targets (PASS/FAIL).
#
# Environment:
#   FC_BENCH_RUNS        number of runs of each program (default 15)
#   FC_BENCH_CLICK       where 确定 is, in window coordinates (default 312,306)
#   FC_BENCH_TIMEOUT_S   give up on a run whose window is not painted by then (default 20)
#   FC_BENCH_MAX_MS      target for the program's median time to its first frame (default 250)
#   FC_BENCH_MAX_RSS_MB  target for the largest peak RSS of all runs, MB of 1024 kB (default 60)
#   FC_BENCH_MAX_RATIO   target for the ratio of the medians, program / baseline (default 1.15)
#   FC_BENCH_NO_BUILD    set to 1 to use the bench build as it is
#   DISPLAY              X server to use; when unset, an Xvfb server is started
#                        for the benchmark and stopped at the end.
#
# Exit status: 0 when both targets pass, 1 when one fails, 2 on an error.
# The program gets a temporary XDG_CONFIG_HOME, so a run neither reads nor
# overwrites the user's own settings.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

runs=${FC_BENCH_RUNS:-15}
click=${FC_BENCH_CLICK:-312,306}
timeout_s=${FC_BENCH_TIMEOUT_S:-20}
max_ms=${FC_BENCH_MAX_MS:-250}
max_rss_mb=${FC_BENCH_MAX_RSS_MB:-60}
max_ratio=${FC_BENCH_MAX_RATIO:-1.15}
build="$root/build/bench"

die() {
    echo "startup.sh: $*" >&2
    exit 2
}

[[ $runs =~ ^[1-9][0-9]*$ ]] || die "FC_BENCH_RUNS must be a positive integer"
for v in timeout_s max_ms max_rss_mb; do
    [[ ${!v} =~ ^[0-9]+$ ]] || die "$v must be a whole number"
done
[[ $click =~ ^[0-9]+,[0-9]+$ ]] || die "FC_BENCH_CLICK must be X,Y"
[[ $max_ratio =~ ^[0-9]+(\.[0-9]+)?$ ]] || die "FC_BENCH_MAX_RATIO must be a number"

if [[ ${FC_BENCH_NO_BUILD:-0} != 1 ]]; then
    (cd "$root" && cmake --preset bench >/dev/null &&
        cmake --build --preset bench --target fullscreen-countdown bench_frameprobe bench_baseline) ||
        die "the bench build failed"
fi
probe="$build/bench/bench_frameprobe"
baseline="$build/bench/bench_baseline"
[[ -x $probe && -x $baseline ]] || die "no $probe or $baseline (build the bench preset)"

# shellcheck source=bench/common.sh
source "$root/bench/common.sh"
resolve_program "$build/fullscreen-countdown" "$@"
command -v xdpyinfo >/dev/null || die "xdpyinfo is missing (scripts/setup.sh test installs it)"

make_workdir fc-bench

if [[ -z ${DISPLAY:-} ]]; then
    start_xvfb_unless_display
    echo "startup.sh: started Xvfb on $DISPLAY"
fi
xdpyinfo >/dev/null 2>&1 || die "cannot open display $DISPLAY"
program_environment

# measure <log> <probe args...>: one probed run; prints "ms kb".
measure() {
    local log=$1 out
    shift
    if ! out=$("$probe" --timeout "$timeout_s" "$@" 2>"$log"); then
        echo "startup.sh: run failed: $*" >&2
        cat "$log" >&2
        exit 2
    fi
    # first-frame-ms=T peak-rss-kb=M first-frame-cpu-ms=C [display-ms=D]
    sed -E 's/.*first-frame-ms=([0-9.]+) peak-rss-kb=([0-9]+) first-frame-cpu-ms=([0-9.]+).*/\1 \2 \3/' <<<"$out"
}

echo "startup.sh: $binary${args[*]:+ ${args[*]}} against $baseline, $runs runs each, display $DISPLAY"
printf '%4s  %18s  %14s  %22s  %19s  %14s  %18s\n' run "first frame (ms)" "CPU to it (ms)" \
    "peak RSS, display (MB)" "baseline frame (ms)" "baseline CPU" "baseline RSS (MB)"

frames=()
cpus=()
base_cpus=()
rss_kb=()
base_frames=()
base_rss_kb=()
for ((run = 1; run <= runs; run++)); do
    read -r f m c < <(measure "$workdir/probe.log" --click "$click" -- "$binary" "${args[@]}")
    read -r bf bm bc < <(measure "$workdir/probe.log" -- "$baseline")
    cpus+=("$c")
    base_cpus+=("$bc")
    frames+=("$f")
    rss_kb+=("$m")
    base_frames+=("$bf")
    base_rss_kb+=("$bm")
    awk -v r="$run" -v f="$f" -v c="$c" -v m="$m" -v bf="$bf" -v bc="$bc" -v bm="$bm" \
        'BEGIN { printf "%4d  %18.1f  %14.1f  %22.1f  %19.1f  %14.1f  %18.1f\n", r, f, c, m / 1024, bf, bc, bm / 1024 }'
done

# stats <values...>: prints "median max".
stats() {
    printf '%s\n' "$@" | sort -g | awk '
        { v[NR] = $1 }
        END {
            med = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            print med, v[NR]
        }'
}

read -r f_med f_max < <(stats "${frames[@]}")
read -r m_med m_max < <(stats "${rss_kb[@]}")
read -r bf_med bf_max < <(stats "${base_frames[@]}")
read -r bm_med bm_max < <(stats "${base_rss_kb[@]}")
read -r c_med c_max < <(stats "${cpus[@]}")
read -r bc_med bc_max < <(stats "${base_cpus[@]}")

verdict() { # verdict <value> <limit>: PASS when value < limit
    if awk -v v="$1" -v l="$2" 'BEGIN { exit !(v < l) }'; then echo PASS; else echo FAIL; fi
}
m_max_mb=$(awk -v v="$m_max" 'BEGIN { printf "%.1f", v / 1024 }')
v_time=$(verdict "$f_med" "$max_ms")
v_rss=$(verdict "$m_max_mb" "$max_rss_mb")
ratio=$(awk -v a="$f_med" -v b="$bf_med" 'BEGIN { printf "%.2f", a / b }')
# At most the target: the verdict's "below" on a value rounded as printed.
v_ratio=$(verdict "$ratio" "$(awk -v l="$max_ratio" 'BEGIN { printf "%.4f", l + 0.00001 }')")

echo
printf 'first painted frame: median %.1f ms, max %.1f ms  (target: median < %s ms)  %s\n' \
    "$f_med" "$f_max" "$max_ms" "$v_time"
printf 'baseline program:    median %.1f ms, max %.1f ms\n' "$bf_med" "$bf_max"
printf 'ratio of medians:    %s (program / baseline)  (target: <= %s)  %s\n' "$ratio" "$max_ratio" "$v_ratio"
# The CPU time to the first frame varies less with the machine's load than the
# wall clock: printed beside it.
awk -v a="$c_med" -v b="$bc_med" 'BEGIN {
    printf "CPU to the first frame: median %.1f ms, baseline %.1f ms, ratio %.2f\n", a, b, a / b }'
printf 'peak RSS after the display: median %.1f MB, max %s MB  (target: max < %s MB)  %s\n' \
    "$(awk -v v="$m_med" 'BEGIN { printf "%.1f", v / 1024 }')" "$m_max_mb" "$max_rss_mb" "$v_rss"
printf 'baseline peak RSS:          median %.1f MB\n' "$(awk -v v="$bm_med" 'BEGIN { printf "%.1f", v / 1024 }')"
[[ $v_time == PASS && $v_rss == PASS && $v_ratio == PASS ]] || exit 1
