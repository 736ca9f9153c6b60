# Shared by the benchmark scripts (sourced): a folder of the run's own, which
# program to run, an X server of their own when there is no display, and the
# environment the programs get. The sourcing script defines die().

# make_workdir NAME: a temporary folder of the run's own (workdir), removed at
# exit once the program the script left running (run_pid, if set) and the X
# server started here (xvfb_pid) have been stopped.
make_workdir() {
    workdir=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    xvfb_pid=""
    run_pid=""
    trap stop_and_remove_workdir EXIT
}

stop_and_remove_workdir() {
    local pid
    for pid in "$run_pid" "$xvfb_pid"; do
        [[ -n $pid ]] || continue
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$workdir"
}

# resolve_program DEFAULT [BINARY [ARGS...]]: sets binary (BINARY, or DEFAULT)
# and args.
resolve_program() {
    local default=$1
    shift
    if [[ $# -gt 0 ]]; then
        binary=$1
        shift
    else
        binary=$default
    fi
    args=("$@")
    if [[ ! -x $binary ]]; then
        binary=$(command -v "$binary" 2>/dev/null) || die "no executable '$binary'"
    fi
}

# start_xvfb_unless_display: with no DISPLAY, starts Xvfb at 1920x1080 and
# exports its display. -displayfd: the server picks a free display number and
# writes it once it is ready.
start_xvfb_unless_display() {
    [[ -z ${DISPLAY:-} ]] || return 0
    command -v Xvfb >/dev/null || die "no DISPLAY and Xvfb is missing (scripts/setup.sh test installs it)"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -noreset -nolisten tcp \
        3>"$workdir/display" >"$workdir/xvfb.log" 2>&1 &
    xvfb_pid=$!
    local i num
    for ((i = 0; i < 100; i++)); do
        [[ -s $workdir/display ]] && break
        kill -0 "$xvfb_pid" 2>/dev/null || die "Xvfb failed: $(cat "$workdir/xvfb.log")"
        sleep 0.1
    done
    num=$(tr -dc '0-9' <"$workdir/display")
    [[ -n $num ]] || die "Xvfb did not start within 10 s"
    export DISPLAY=":$num"
}

# program_environment: X11 through xcb, and a configuration folder of the run's
# own, so that a run neither reads nor overwrites the user's settings.
program_environment() {
    unset WAYLAND_DISPLAY
    export QT_QPA_PLATFORM=xcb
    export XDG_CONFIG_HOME="$workdir/config"
    mkdir -p "$XDG_CONFIG_HOME"
}
