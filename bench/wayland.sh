#!/usr/bin/env bash
# bench_display on Wayland: weston (X11 backend, pixman renderer, 1920x1080) inside
# an Xvfb of its own, the benchmark as a Wayland client of it, RUNS runs of each
# mode asked, and the medians of the program's and the compositor's CPU.
#
#   bash bench/wayland.sh [BENCH_DISPLAY] [MODE[:SECONDS]...]   (default: scroll:20 flash:20)
#   FC_BENCH_RUNS=3 (default)
#
# Needs weston and Qt's Wayland platform plugin (qt6-wayland); exits 77 when
# weston cannot start. The machine's load is printed before the runs: the figures
# are only worth comparing on an idle one.
set -euo pipefail

die() {
    echo "wayland.sh: $*" >&2
    exit 1
}
skip() {
    echo "wayland.sh: SKIP: $*" >&2
    exit 77
}

here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../build/bench/bench/bench_display}
[[ $# -gt 0 ]] && shift
modes=("$@")
[[ ${#modes[@]} -gt 0 ]] || modes=(scroll:20 flash:20)
runs=${FC_BENCH_RUNS:-3}
[[ -x $bench ]] || die "no benchmark at $bench (cmake --preset bench && cmake --build --preset bench)"
command -v weston >/dev/null || skip "weston is not installed"
command -v Xvfb >/dev/null || skip "Xvfb is not installed"

workdir=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$workdir"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -noreset -nolisten tcp \
    3>"$workdir/display" >"$workdir/xvfb.log" 2>&1 &
pids+=($!)
for ((i = 0; i < 100; i++)); do
    [[ -s $workdir/display ]] && break
    sleep 0.1
done
[[ -s $workdir/display ]] || die "Xvfb did not start: $(cat "$workdir/xvfb.log")"
export DISPLAY=":$(tr -dc '0-9' <"$workdir/display")"

export XDG_RUNTIME_DIR="$workdir/runtime" XDG_CONFIG_HOME="$workdir/config"
mkdir -m 700 "$XDG_RUNTIME_DIR" && mkdir "$XDG_CONFIG_HOME"
weston --backend=x11-backend.so --use-pixman --width=1920 --height=1080 \
    --socket=fc-bench --idle-time=0 >"$workdir/weston.log" 2>&1 &
weston_pid=$!
pids+=("$weston_pid")
for ((i = 0; i < 200; i++)); do
    [[ -S $XDG_RUNTIME_DIR/fc-bench ]] && grep -q 'window id' "$workdir/weston.log" && break
    kill -0 "$weston_pid" 2>/dev/null || break
    sleep 0.1
done
[[ -S $XDG_RUNTIME_DIR/fc-bench ]] || skip "weston did not start: $(tail -n 3 "$workdir/weston.log")"
window=$(grep -o 'window id [0-9]*' "$workdir/weston.log" | grep -o '[0-9]*$' | head -n 1)
sleep 1 # its first frames

export WAYLAND_DISPLAY=fc-bench QT_QPA_PLATFORM=wayland
export FC_BENCH_COMPOSITOR_PID=$weston_pid FC_BENCH_COMPOSITOR_WINDOW=${window:-0}
echo "load before the runs: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min; $(nproc) cores)"

median() { sort -g | awk '{v[NR] = $1} END {print (NR ? v[int((NR + 1) / 2)] : "-")}'; }

status=0
for m in "${modes[@]}"; do
    mode=${m%%:*}
    seconds=${m#*:}
    [[ $seconds == "$m" ]] && seconds=20
    : >"$workdir/$mode.all"
    for ((r = 1; r <= runs; r++)); do
        echo "== $mode $seconds s, run $r of $runs (load $(cut -d' ' -f1 /proc/loadavg))"
        "$bench" "$mode" "$seconds" | tee -a "$workdir/$mode.all" || status=1
    done
    percent='s/.* = \([0-9.]*\) % of one core.*/\1/p'
    program=$(grep '^CPU:' "$workdir/$mode.all" | sed -n "$percent" | median)
    compositor=$(grep '^compositor CPU:' "$workdir/$mode.all" | sed -n "$percent" | median)
    echo "## $mode, median of $runs: program $program %, compositor (weston) $compositor %"
    if [[ $mode == scroll ]]; then
        rate=$(grep '^scroll:' "$workdir/$mode.all" | sed -n 's/.* = \([0-9.]*\) moves\/s.*/\1/p' | median)
        shown=$(grep '^compositor: ' "$workdir/$mode.all" | sed -n 's/.* = \([0-9.]*\) \/s.*/\1/p' | median)
        echo "## scroll, median of $runs: $rate moves/s, $shown repaints/s of the title's rows shown"
    fi
done
exit "$status"
