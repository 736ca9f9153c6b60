#!/usr/bin/env bash
# The remote control's benchmarks in one go, each beside the machine's load average
# (figures on a busy machine are not those of an idle one): command to screen, a run
# under 500 requests a second, WebSocket push to 50 clients, and idle wake-ups.
#
#   bench/remote.sh [MODE...]      default: latency load push idle
#
# Environment:
#   FC_BENCH_LATENCY    commands of each kind for latency (default 200)
#   FC_BENCH_LOAD       seconds of the loaded run (default 30)
#   FC_BENCH_PUSH       changes pushed (default 200)
#   FC_BENCH_IDLE       seconds of each idle count (default 10)
#   FC_BENCH_NO_BUILD   set to 1 to use the bench build as it is
#   DISPLAY             X server to use; when unset, an Xvfb server (1920x1080) is
#                       started for the benchmark and stopped at the end.
#
# Exit status: 0 when every benchmark met its targets, 1 otherwise, 2 on an error.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
modes=("$@")
[[ ${#modes[@]} -gt 0 ]] || modes=(latency load push idle)

die() {
    echo "remote.sh: $*" >&2
    exit 2
}

if [[ ${FC_BENCH_NO_BUILD:-0} != 1 ]]; then
    (cd "$root" && cmake --preset bench >/dev/null &&
        cmake --build --preset bench --target bench_remote fullscreen-countdown) ||
        die "the bench build failed"
fi
bench="$root/build/bench/bench/bench_remote"
program="$root/build/bench/fullscreen-countdown"
[[ -x $bench && -x $program ]] || die "no $bench or $program (build the bench preset)"

workdir=$(mktemp -d "${TMPDIR:-/tmp}/fc-remote.XXXXXX")
xvfb_pid=""
cleanup() {
    if [[ -n $xvfb_pid ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$workdir"
}
trap cleanup EXIT
# shellcheck source=bench/common.sh
source "$root/bench/common.sh"
start_xvfb_unless_display
program_environment

failed=0
for mode in "${modes[@]}"; do
    case $mode in
        latency) n=${FC_BENCH_LATENCY:-200} ;;
        load) n=${FC_BENCH_LOAD:-30} ;;
        push) n=${FC_BENCH_PUSH:-200} ;;
        idle) n=${FC_BENCH_IDLE:-10} ;;
        *) die "unknown mode '$mode' (latency, load, push, idle)" ;;
    esac
    echo "=== $mode $n; before: $(uptime)"
    rc=0
    "$bench" "$program" "$mode" "$n" 2>>"$workdir/stderr.log" || rc=$?
    echo "=== after: $(uptime)"
    if [[ $rc -eq 2 ]]; then
        sed 's/^/    /' "$workdir/stderr.log" >&2
        die "$mode could not be measured"
    fi
    [[ $rc -eq 0 ]] || failed=1
done
exit "$failed"
