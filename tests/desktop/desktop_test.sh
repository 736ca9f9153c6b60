#!/usr/bin/env bash
# The real program on real desktops, each in an X server of its own:
#
#   desktop_test.sh xfce     PROGRAM   # xfwm4 + xfce4-panel: the display covers the panel;
#                                      # the settings window survives Alt+F4 while it is open
#   desktop_test.sh openbox  PROGRAM   # openbox + tint2: the display covers the panel
#   desktop_test.sh weston   PROGRAM   # weston (X11 backend), the program on Wayland: the
#                                      # display covers the whole output and F2 starts it
#   desktop_test.sh weston_portal PROGRAM   # the same with a global shortcuts portal (the
#                                      # real frontend, a fake desktop backend): F2, F3 and
#                                      # ESC act while another Wayland client has the focus
#   desktop_test.sh monitors PROGRAM   # two monitors, the primary one on the right: the
#                                      # settings window is centred on it, the display covers it
#   desktop_test.sh monitors_xfce PROGRAM   # the same under xfwm4 + xfce4-panel
#   desktop_test.sh screen_name PROGRAM     # three monitors: --screen R covers R alone,
#                                      # --screen 2 the second, an unknown one exits 2
#   desktop_test.sh screen_all PROGRAM      # three monitors, one smaller: --screen all covers
#                                      # each, all in step through a run; ESC closes all
#   desktop_test.sh sound PROGRAM      # --sound: the alarm reaches a PulseAudio null sink
#                                      # within 200 ms of 时间到
#   desktop_test.sh sound_off PROGRAM  # without --sound: silence through the whole run
#
# Exits 0 when the program behaves, 1 when it does not, and 77 (ctest: skipped)
# only when a part of the desktop itself cannot be started here. Screenshots and
# logs stay in $FC_DESKTOP_KEEP when that is set.
set -euo pipefail

scenario=${1:?scenario}
program=${2:?program}
program=$(realpath "$program")

work=$(mktemp -d "${TMPDIR:-/tmp}/fc-desktop.XXXXXX")
pids=()

cleanup() {
    local i t
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
    done
    # Whatever has not gone after 5 s is killed outright.
    for ((t = 0; t < 50; t++)); do
        for ((i = 0; i < ${#pids[@]}; i++)); do
            if kill -0 "${pids[i]}" 2>/dev/null; then break; fi
        done
        ((i == ${#pids[@]})) && break
        sleep 0.1
    done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill -KILL "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    if [[ -n ${FC_DESKTOP_KEEP:-} ]]; then
        mkdir -p "$FC_DESKTOP_KEEP"
        cp -r "$work"/. "$FC_DESKTOP_KEEP"/
    fi
    rm -rf "$work"
}
trap cleanup EXIT

log() { echo "desktop_test[$scenario]: $*"; }
fail() {
    log "FAIL: $*"
    exit 1
}
skip() {
    log "SKIPPED: $*"
    exit 77
}
need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
}

# A private home, so that the desktop's own settings neither come from nor go to
# the user's.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER

# start_x WxH: an X server of our own; -displayfd picks a free display.
start_x() {
    need Xvfb xdotool xwininfo xprop xsetroot import convert
    local fdfile="$work/xvfb.display" i
    : >"$fdfile"
    Xvfb -displayfd 3 -screen 0 "$1x24" -noreset -nolisten tcp 3>"$fdfile" >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    for ((i = 0; i < 100; i++)); do
        [[ -s $fdfile ]] && break
        kill -0 "${pids[-1]}" 2>/dev/null || skip "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"
        sleep 0.1
    done
    [[ -s $fdfile ]] || skip "Xvfb did not start within 10 s"
    export DISPLAY=":$(tr -dc '0-9' <"$fdfile")"
    log "X server on $DISPLAY"
    # A blue desktop, so that whatever the display leaves uncovered shows.
    xsetroot -solid '#3070b0' || skip "xsetroot failed"
}

start_session_bus() {
    need dbus-launch
    local out
    out=$(dbus-launch --sh-syntax) || skip "dbus-launch failed"
    eval "$out"
    pids+=("$DBUS_SESSION_BUS_PID")
}

# start_bg NAME COMMAND...: a desktop part, skipped when it dies at start-up.
start_bg() {
    local name=$1
    shift
    need "$1"
    "$@" >"$work/$name.log" 2>&1 &
    pids+=($!)
    sleep 0.5
    kill -0 "${pids[-1]}" 2>/dev/null || skip "$name did not start: $(tail -n 3 "$work/$name.log")"
}

# wait_for TIMEOUT_S COMMAND...: until the command succeeds.
wait_for() {
    local limit=$(($1 * 10)) i
    shift
    for ((i = 0; i < limit; i++)); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    return 1
}

# A session bus of our own with no service files: nothing on it starts on demand,
# least of all the machine's own portal.
start_private_bus() {
    need dbus-daemon dbus-send
    cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=$work</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
EOF
    dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=3 3>"$work/bus.address" \
        >"$work/bus.log" 2>&1 &
    pids+=($!)
    wait_for 10 test -s "$work/bus.address" || fail "dbus-daemon did not start: $(tail -n 3 "$work/bus.log")"
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus.address")
    export DBUS_SESSION_BUS_ADDRESS
}

# NameHasOwner, which (unlike a call to the name) never starts anything.
has_owner() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# The fake desktop backend's controls: backend METHOD [ARG...]
backend() {
    local method=$1
    shift
    dbus-send --session --print-reply --dest=org.freedesktop.impl.portal.FcTest \
        /org/freedesktop/portal/desktop "org.freedesktop.DBus.Mock.$method" "$@"
}
backend_log() { backend Log | grep -o '"[a-z-]*"' | tr -d '"' | paste -sd' '; }
open_sessions() { backend OpenSessions | awk '/uint32/{print $2}'; }

# The desktop's portal frontend with the fake global shortcuts backend behind it.
# Their absence fails the scenario: scripts/setup.sh test installs both.
start_portal() {
    local frontend=/usr/libexec/xdg-desktop-portal python=${FC_SYSTEM_PYTHON:-/usr/bin/python3}
    local template=${FC_FAKE_BACKEND:?FC_FAKE_BACKEND names the fake backend template}
    [[ -x $frontend ]] || fail "$frontend is missing (scripts/setup.sh test installs xdg-desktop-portal)"
    "$python" -c 'import dbusmock' 2>/dev/null ||
        fail "python3-dbusmock is missing (scripts/setup.sh test installs it)"
    mkdir -p "$work/portals"
    printf '[portal]\nDBusName=org.freedesktop.impl.portal.FcTest\nInterfaces=org.freedesktop.impl.portal.GlobalShortcuts;\nUseIn=fctest\n' \
        >"$work/portals/fctest.portal"
    "$python" -m dbusmock --template "$template" >"$work/backend.log" 2>&1 &
    pids+=($!)
    wait_for 20 has_owner org.freedesktop.impl.portal.FcTest || fail "the fake backend did not start: $(tail -n 3 "$work/backend.log")"
    XDG_DESKTOP_PORTAL_DIR="$work/portals" XDG_CURRENT_DESKTOP=fctest G_DEBUG=fatal-criticals \
        /usr/libexec/xdg-desktop-portal >"$work/frontend.log" 2>&1 &
    pids+=($!)
    wait_for 20 has_owner org.freedesktop.portal.Desktop || fail "xdg-desktop-portal did not start: $(tail -n 3 "$work/frontend.log")"
}

# same_time A B: the two screenshots show the same time. Only the digits' part of
# weston's output counts: the other client's window (top right) and the panel
# may come and go over the display.
same_time() {
    cmp -s <(convert "$work/$1.png" -crop 1040x500+0+150 rgb:-) <(convert "$work/$2.png" -crop 1040x500+0+150 rgb:-)
}
# key_presses: how many key presses the other client got.
key_presses() { grep -c 'state: pressed' "$work/eventdemo.log" || true; }

# With the display open on weston: another client takes the keyboard, and the
# display's keys come from the desktop through the portal.
weston_portal_keys() {
    wait_for 10 bash -c "[[ \$(dbus-send --session --print-reply --dest=org.freedesktop.impl.portal.FcTest /org/freedesktop/portal/desktop org.freedesktop.DBus.Mock.OpenSessions | awk '/uint32/{print \$2}') == 1 ]]" ||
        fail "no portal session while the display is open: $(backend_log)"
    log "the portal was asked: $(backend_log); bound: $(backend Bound | grep -o '"[a-z]*=[A-Za-z0-9]*"' | paste -sd' ')"
    # weston-eventdemo logs the keys it gets: it has the focus once a typed key
    # shows there.
    # (Line-buffered: its log goes to a file.)
    need stdbuf
    start_bg eventdemo stdbuf -oL weston-eventdemo --log-key --width=200 --height=120
    sleep 1
    xdotool key --window "$output" F2
    wait_for 10 grep -q 'key' "$work/eventdemo.log" ||
        fail "the other client did not get the keyboard focus: $(tail -n 3 "$work/eventdemo.log")"
    log "the other client has the focus: $(grep 'key' "$work/eventdemo.log" | head -n 1)"
    shot other
    # F2 typed into the other client does not reach the display...
    sleep 1.5
    shot still
    same_time other still || fail "F2 in the other client changed the display (still.png)"
    # ...F2 from the desktop starts the countdown: 01:00 becomes 00:59, 00:58.
    backend Press string:start >/dev/null
    backend Release string:start >/dev/null
    sleep 2.5
    shot running
    same_time other running && fail "F2 from the desktop did not start the countdown (running.png)"
    # F3 from the desktop resets it to 01:00 at rest.
    backend Press string:reset >/dev/null
    backend Release string:reset >/dev/null
    sleep 1
    shot reset
    sleep 1.2
    shot reset2
    same_time reset reset2 || fail "the display still runs after F3 from the desktop (reset*.png)"
    same_time other reset || fail "F3 from the desktop did not bring back the start time (reset.png)"
    # The other client kept the keyboard all along: a key typed now goes to it.
    xdotool key --window "$output" F3
    wait_for 5 bash -c "[[ \$(grep -c 'state: pressed' '$work/eventdemo.log') == 2 ]]" ||
        fail "the other client lost the keyboard focus: $(key_presses) presses reached it"
    # ESC from the desktop closes the display and gives the session back.
    backend Press string:close >/dev/null
    backend Release string:close >/dev/null
    painted closed 1280x24+0+0 || fail "ESC from the desktop did not close the display (closed.png)"
    wait_for 10 bash -c "[[ \$(dbus-send --session --print-reply --dest=org.freedesktop.impl.portal.FcTest /org/freedesktop/portal/desktop org.freedesktop.DBus.Mock.OpenSessions | awk '/uint32/{print \$2}') == 0 ]]" ||
        fail "the portal session outlived the display: $(backend_log)"
    log "after ESC: $(backend_log), open sessions: $(open_sessions)"
    program_alive || fail "the program ended"
}

program_pid=""
start_program() {
    "$program" "$@" >"$work/program.log" 2>&1 &
    program_pid=$!
    pids+=("$program_pid")
}
program_alive() { kill -0 "$program_pid" 2>/dev/null; }

settings_window() { xdotool search --onlyvisible --name 'VelmorTarquane' | head -n 1; }

# The program's visible window that covers the most, or nothing.
display_window() {
    local w best="" area=0 geo
    for w in $(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null); do
        geo=$(xwininfo -id "$w" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w*h}')
        if ((geo > area && geo >= 640 * 480)); then
            area=$geo
            best=$w
        fi
    done
    [[ -n $best ]] && echo "$best"
}

geometry() { xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x","y" "w"x"h}'; }

park_pointer="" # weston's X window, whose pointer goes to its corner before a shot
shot() {
    if [[ -n $park_pointer ]]; then
        xdotool mousemove --window "$park_pointer" 1278 718 mousemove --window "$park_pointer" 1279 719
        sleep 0.2
    fi
    import -window root "$work/$1.png"
}

# max_of IMAGE CROP CHANNEL: the largest value of a channel (0-255) in a region.
max_of() { convert "$work/$1.png" -crop "$2" +repage -channel "$3" -separate -depth 8 -format '%[fx:int(255*maxima)]' info:; }

# painted NAME REGION: screenshots, for up to 30 s, until the region shows more
# than black and the desktop's blue: a panel has painted itself there.
painted() {
    local i
    for ((i = 0; i < 60; i++)); do
        shot "$1"
        if [[ $(convert "$work/$1.png" -crop "$2" +repage -fill black -opaque '#3070b0' \
            -depth 8 -format '%[fx:int(255*maxima)]' info:) -gt 8 ]]; then
            return 0
        fi
        sleep 0.5
    done
    return 1
}

# Only the display's colours in a region: the default black background and the
# red of the time (antialiased: red shades on black). Pixels with green or blue in
# them (a panel, the desktop's background, a window frame) are counted; up to
# $allowed_stray of them may be a pointer that the compositor draws.
allowed_stray=0
stray_pixels() {
    convert "$work/$1.png" -crop "$2" +repage -channel GB -separate +channel \
        -evaluate-sequence max -threshold 3.5% -precision 16 -format '%[fx:int(mean*w*h+0.5)]' info:
}
only_display_pixels() { [[ $(stray_pixels "$1" "$2") -le $allowed_stray ]]; }

# Three monitors side by side: L, the primary M, and a smaller R.
three_monitors() {
    need xrandr
    start_x 5120x1080
    xrandr --setmonitor '*M' 1920/508x1080/286+1920+0 screen >/dev/null ||
        skip "xrandr cannot set monitors on this server"
    xrandr --setmonitor L 1920/508x1080/286+0+0 none >/dev/null ||
        skip "xrandr cannot set monitors on this server"
    xrandr --setmonitor R 1280/339x720/190+3840+0 none >/dev/null ||
        skip "xrandr cannot set monitors on this server"
    xrandr --listmonitors | sed 's/^/  /'
}

# The places of the program's visible windows of at least 640x480, sorted.
display_places() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null); do
        read -r pos size < <(geometry "$w")
        ((${size%x*} * ${size#*x} >= 640 * 480)) && echo "$size+${pos/,/+}"
    done | sort
}

# Types a start time of SECONDS and a flash of FLASH seconds into the settings
# window, leaving the focus on 确定.
type_start_seconds() {
    local settings
    wait_for 20 settings_window || fail "the settings window did not appear: $(tail -n 5 "$work/program.log")"
    settings=$(settings_window)
    xdotool windowactivate "$settings" 2>/dev/null || xdotool windowfocus "$settings"
    sleep 0.5
    xdotool key Tab Tab
    xdotool type "$1"
    xdotool key Tab
    xdotool type "$2"
    xdotool key shift+Tab shift+Tab shift+Tab
}

same_region() {
    cmp -s <(convert "$work/$1.png" -crop "$2" +repage rgb:-) <(convert "$work/$1.png" -crop "$3" +repage rgb:-)
}

# A PulseAudio server of our own (in the private runtime folder) whose only sink
# is a null sink; its monitor is recorded.
start_pulse() {
    need pulseaudio pactl parec python3
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-target=stderr \
        -L module-native-protocol-unix -L "module-null-sink sink_name=capture" \
        >"$work/pulse.log" 2>&1 &
    pids+=($!)
    wait_for 20 pactl info || skip "pulseaudio did not start: $(tail -n 3 "$work/pulse.log")"
    pactl set-default-sink capture
    python3 "$(dirname "$0")/record_audio.py" capture.monitor "$work/audio" &
    recorder_pid=$!
    pids+=("$recorder_pid")
    wait_for 20 test -e "$work/audio.ready" || fail "parec recorded nothing"
}
stop_recording() {
    kill -TERM "$recorder_pid"
    wait_for 10 test -s "$work/audio" || fail "the recorder left no result"
    log "recorded: $(paste -sd' ' "$work/audio")"
}

# Opens the display with Space on 确定 (it has the focus at start).
open_display() {
    local settings
    wait_for 20 settings_window || fail "the settings window did not appear: $(tail -n 5 "$work/program.log")"
    settings=$(settings_window)
    xdotool windowactivate "$settings" 2>/dev/null || xdotool windowfocus "$settings"
    sleep 0.5
    xdotool key space
    wait_for 15 display_window || fail "the display did not open"
    sleep 1 # let the window manager settle
}

# shot_until NAME REGION: screenshots until the region shows only the display's
# colours, for up to 10 s (a loaded machine may take a while to settle).
# desktop_changed NAME: screenshots weston's output, and whether its desktop
# below the panel (and its clock) differs from panel.png's.
desktop_changed() {
    local ae
    shot "$1"
    convert "$work/panel.png" -crop 1280x690+0+30 +repage "$work/panel-desk.png"
    convert "$work/$1.png" -crop 1280x690+0+30 +repage "$work/$1-desk.png"
    ae=$(compare -metric AE "$work/panel-desk.png" "$work/$1-desk.png" null: 2>&1) || true
    awk -v ae="$ae" 'BEGIN { exit !(ae + 0 > 1000) }'
}

shot_until() {
    local i
    for ((i = 0; i < 20; i++)); do
        shot "$1"
        only_display_pixels "$1" "$2" && return 0
        sleep 0.5
    done
    return 1
}

check_covers_screen() {
    local region=$1 what=$2 dw
    dw=$(display_window)
    shot_until display "$region" ||
        fail "$what shows through the display (see display.png): $(stray_pixels display "$region") pixels not the display's"
    log "display window $(geometry "$dw"), state: $(xprop -id "$dw" _NET_WM_STATE | cut -d= -f2)"
    # And the time is there: red shows in the middle.
    [[ $(max_of display "$region" R) -ge 200 ]] || fail "no red time digits on the display"
}

case $scenario in
    xfce)
        start_x 1920x1080
        start_session_bus
        start_bg xfwm4 xfwm4
        start_bg xfce4-panel xfce4-panel
        # The panel runs along the top: its rows are not black.
        wait_for 20 bash -c "xdotool search --onlyvisible --class xfce4-panel | grep -q ." ||
            skip "xfce4-panel showed no window"
        painted panel 1920x24+0+0 || skip "no panel to be seen along the top (panel.png)"
        start_program
        open_display
        check_covers_screen 1920x1080+0+0 "the panel"

        # While the display is open, the disabled settings window refuses to close,
        # asked as its frame and Alt+F4 ask (WM_DELETE_WINDOW) or as a taskbar asks
        # (_NET_CLOSE_WINDOW to the window manager).
        closer=${FC_CLOSE_WINDOW:?FC_CLOSE_WINDOW names the close_window helper}
        settings=$(settings_window)
        "$closer" delete "$settings" || fail "close_window failed"
        "$closer" net "$settings" || fail "close_window failed"
        sleep 1.5
        program_alive || fail "the program ended on a close request to the disabled settings window"
        [[ -n $(settings_window) ]] || fail "the settings window closed while the display was open"
        [[ -n $(display_window) ]] || fail "the display closed on a close request to the settings window"
        # ESC closes the display (keys act globally); the panel comes back.
        xdotool key Escape
        wait_for 10 bash -c "! xdotool search --onlyvisible --pid $program_pid | while read -r w; do xwininfo -id \$w; done | grep -q 'Width: 1920'" ||
            fail "ESC did not close the display"
        painted after 1920x24+0+0 || fail "the panel did not come back after the display closed (after.png)"
        # Enabled again, the settings window closes as before, and the program ends.
        settings=$(settings_window)
        [[ -n $settings ]] || fail "no settings window after the display closed"
        "$closer" net "$settings" || fail "close_window failed"
        wait_for 10 bash -c "! kill -0 $program_pid" || fail "a close request did not close the enabled settings window"
        wait "$program_pid" || fail "the program ended with exit code $?"
        ;;
    openbox)
        start_x 1920x1080
        start_session_bus
        start_bg openbox openbox
        start_bg tint2 tint2
        # tint2's panel runs along the bottom.
        painted panel 1920x20+0+1060 || skip "no panel to be seen along the bottom (panel.png)"
        start_program
        open_display
        check_covers_screen 1920x1080+0+0 "the panel"
        ;;
    weston | weston_portal)
        start_x 1920x1080
        need weston
        if [[ $scenario == weston_portal ]]; then
            start_private_bus
            start_portal
        fi
        start_bg weston weston --backend=x11-backend.so --width=1280 --height=720 \
            --socket=fc-weston --idle-time=0
        wait_for 20 test -S "$XDG_RUNTIME_DIR/fc-weston" || skip "weston made no socket: $(tail -n 3 "$work/weston.log")"
        wait_for 10 grep -q 'window id' "$work/weston.log" || skip "weston opened no X window"
        output=$(grep -o 'window id [0-9]*' "$work/weston.log" | grep -o '[0-9]*$' | head -n 1)
        painted panel 1280x24+0+0 || skip "weston shows no panel (panel.png)"
        export WAYLAND_DISPLAY=fc-weston QT_QPA_PLATFORM=wayland
        start_program
        # Keys typed before the settings window shows are lost, and a program
        # slowed down (sanitizers, a busy machine) may take seconds to show it:
        # wait until weston's desktop below the panel is no longer bare.
        for ((i = 0; i < 60; i++)); do
            desktop_changed settings && break
            program_alive || break
            sleep 0.5
        done
        sleep 0.5
        if ! program_alive; then
            if grep -q 'Could not find the Qt platform plugin "wayland"\|Could not load the Qt platform plugin "wayland"' "$work/program.log"; then
                skip "Qt's Wayland platform plugin is missing"
            fi
            fail "the program ended on Wayland: $(tail -n 5 "$work/program.log")"
        fi
        desktop_changed settings || fail "the settings window did not show on weston (settings.png)"
        # Keys go to weston's X window, which hands them to the focused client:
        # 1 minute into the minutes box (one Tab from 确定), back, Space opens the display.
        xdotool windowfocus "$output"
        sleep 0.3
        xdotool key --window "$output" Tab
        xdotool type --window "$output" 1
        xdotool key --window "$output" shift+Tab
        sleep 0.3
        if [[ $scenario == weston_portal ]]; then
            [[ -z $(backend_log) ]] || fail "the portal was asked before the display opened: $(backend_log)"
        fi
        xdotool key --window "$output" space
        # Weston draws the pointer into its output: parked in the bottom right
        # corner it covers a few pixels there, which the checks below leave out.
        park_pointer=$output
        allowed_stray=300 # a 13 x 19 pointer, should it not have moved
        shot_until display 1274x714+0+0 ||
            fail "the display does not cover weston's output (display.png)"
        sleep 1 # the last frames of the first paint
        shot display
        [[ $(max_of display 1274x714+0+0 R) -ge 200 ]] || fail "no red time digits on the display"
        if [[ $scenario == weston_portal ]]; then
            weston_portal_keys
            log "ok"
            exit 0
        fi
        # Nothing moves before F2...
        sleep 1.2
        shot still
        cmp -s <(convert "$work/display.png" -crop 1274x714+0+0 rgb:-) \
            <(convert "$work/still.png" -crop 1274x714+0+0 rgb:-) ||
            fail "the display changed before F2"
        # ...and F2 starts the countdown: 01:00 becomes 00:59, 00:58.
        xdotool key --window "$output" F2
        sleep 2.5
        shot running
        if cmp -s <(convert "$work/display.png" -crop 1274x714+0+0 rgb:-) \
            <(convert "$work/running.png" -crop 1274x714+0+0 rgb:-); then
            fail "F2 did not start the countdown (running.png)"
        fi
        only_display_pixels running 1274x714+0+0 || fail "the running display does not cover the output"
        ;;
    monitors | monitors_xfce)
        need xrandr
        start_x 3840x1080
        # L on the left, the primary monitor R on the right.
        xrandr --setmonitor '*R' 1920/508x1080/286+1920+0 screen >/dev/null ||
            skip "xrandr cannot set monitors on this server"
        xrandr --setmonitor L 1920/508x1080/286+0+0 none >/dev/null ||
            skip "xrandr cannot set monitors on this server"
        xrandr --listmonitors | sed 's/^/  /'
        if [[ $scenario == monitors_xfce ]]; then
            start_session_bus
            start_bg xfwm4 xfwm4
            start_bg xfce4-panel xfce4-panel
            wait_for 20 bash -c "xdotool search --onlyvisible --class xfce4-panel | grep -q ." ||
                skip "xfce4-panel showed no window"
            sleep 2
        fi
        start_program
        wait_for 20 settings_window || fail "the settings window did not appear"
        read -r pos size < <(geometry "$(settings_window)")
        x=${pos%,*}
        w=${size%x*}
        centre=$((x + w / 2))
        log "settings window at $pos $size"
        ((centre > 1920 + 960 - 20 && centre < 1920 + 960 + 20)) ||
            fail "the settings window is not centred on the primary monitor (centre x $centre)"
        open_display
        read -r pos size < <(geometry "$(display_window)")
        log "display window at $pos $size"
        [[ $pos == "1920,0" && $size == "1920x1080" ]] || fail "the display does not cover the primary monitor"
        check_covers_screen 1920x1080+1920+0 "something"
        # The other monitor shows the desktop's background, not the display (the
        # window manager paints it black: there the place above tells).
        if [[ $scenario == monitors ]]; then
            only_display_pixels display 1920x1080+0+0 && fail "the display covers the other monitor too"
        fi
        ;;
    screen_name)
        three_monitors
        set +e
        "$program" --screen nosuch >"$work/unknown.out" 2>"$work/unknown.err"
        rc=$?
        set -e
        sed 's/^/  /' "$work/unknown.err"
        ((rc == 2)) || fail "an unknown screen exits $rc, not 2"
        for name in L M R; do
            grep -q "  $name  " "$work/unknown.err" || fail "the list of screens lacks $name"
        done
        start_program --screen R
        type_start_seconds 5 0
        open_display
        log "display at $(display_places | paste -sd' ')"
        [[ $(display_places) == "1280x720+3840+0" ]] || fail "--screen R: the display is not on R alone"
        check_covers_screen 1280x720+3840+0 "the desktop"
        only_display_pixels display 1920x1080+0+0 && fail "--screen R: the display covers L too"
        # The settings window stays on the primary monitor.
        read -r pos size < <(geometry "$(settings_window)")
        x=${pos%,*}
        ((x > 1920 && x < 3840)) || fail "--screen R: the settings window left the primary monitor ($pos)"
        # Gone before the next one starts, or its settings window may be the
        # one found and then vanish under xdotool.
        kill "$program_pid"
        wait "$program_pid" 2>/dev/null || true
        # By number, as the list numbers them.
        second=$(awk '$1 == 2 {print $3}' "$work/unknown.err")
        log "screen 2 is $second"
        start_program --screen 2
        type_start_seconds 5 0
        open_display
        [[ $(display_places) == "$second" ]] || fail "--screen 2: the display is at $(display_places), not $second"
        ;;
    screen_all)
        # No window manager: xfwm4 does not see Xvfb's monitors that have no
        # output of their own, and would put every full-screen window on one.
        three_monitors
        start_program --screen all
        type_start_seconds 12 10
        open_display
        places=$(display_places | paste -sd' ')
        log "displays at $places"
        [[ $places == "1280x720+3840+0 1920x1080+0+0 1920x1080+1920+0" ]] ||
            fail "--screen all: the displays are at $places"
        check_covers_screen 1920x1080+0+0 "the desktop (L)"
        check_covers_screen 1920x1080+1920+0 "the desktop (M)"
        check_covers_screen 1280x720+3840+0 "the desktop (R)"
        shot before
        xdotool key F2
        # L and M are the same size: in step, they show the same pixels at every
        # moment of the run, flash included (a shot may fall between the two
        # repaints: three tries each). R runs too.
        for moment in 1 2 3 4 5 6; do
            sleep 1.3
            for try in 1 2 3; do
                shot "run$moment"
                same_region "run$moment" 1920x1080+0+0 1920x1080+1920+0 && break
                ((try == 3)) && fail "L and M differ at moment $moment (run$moment.png)"
            done
        done
        cmp -s <(convert "$work/before.png" -crop 1280x720+3840+0 +repage rgb:-) \
            <(convert "$work/run1.png" -crop 1280x720+3840+0 +repage rgb:-) && fail "R did not start"
        cmp -s <(convert "$work/before.png" -crop 1920x1080+0+0 +repage rgb:-) \
            <(convert "$work/run1.png" -crop 1920x1080+0+0 +repage rgb:-) && fail "L did not start"
        sleep 5
        shot end
        same_region end 1920x1080+0+0 1920x1080+1920+0 || fail "L and M differ at 时间到 (end.png)"
        # ESC closes every display; the program goes on.
        xdotool key Escape
        wait_for 10 bash -c "[[ -z \$(xdotool search --onlyvisible --pid $program_pid 2>/dev/null | while read -r w; do xwininfo -id \$w | awk '/Width:/{w=\$2} /Height:/{h=\$2} END{if (w*h >= 640*480) print w}'; done) ]]" ||
            fail "displays left after ESC: $(display_places | paste -sd' ')"
        program_alive || fail "the program ended"
        ;;
    sound | sound_off)
        start_x 1280x720
        start_pulse
        args=()
        [[ $scenario == sound ]] && args=(--sound)
        QT_LOGGING_RULES="fc.sound.debug=true" QT_MESSAGE_PATTERN="%{time yyyy-MM-dd HH:mm:ss.zzz} %{category} %{message}" \
            start_program "${args[@]}"
        type_start_seconds 2 0
        open_display
        xdotool key F2
        # 00:02, 00:01, 00:00, then 时间到 two seconds after F2 was polled.
        sleep 5
        stop_recording
        sed 's/^/  program: /' "$work/program.log" | grep fc.sound || true
        onset=$(awk '$1 == "onset" {print $2}' "$work/audio")
        peak=$(awk '$1 == "peak" {print $2}' "$work/audio")
        if [[ $scenario == sound_off ]]; then
            [[ $onset == none && $peak == 0 ]] || fail "without --sound the sink heard something (peak $peak)"
            grep -q 'fc.sound' "$work/program.log" && fail "without --sound a player was chosen"
        else
            grep -q 'fc.sound sound through canberra' "$work/program.log" ||
                fail "no libcanberra player: $(grep fc.sound "$work/program.log")"
            [[ $onset != none ]] || fail "--sound: nothing reached the sink (peak $peak)"
            asked=$(awk '/fc.sound alarm-clock-elapsed/ {print $1 " " $2; exit}' "$work/program.log")
            [[ -n $asked ]] || fail "--sound: 时间到 asked for no alarm"
            delay=$(python3 -c "import datetime,sys; t=datetime.datetime.strptime(sys.argv[1], '%Y-%m-%d %H:%M:%S.%f').timestamp(); print(round((float(sys.argv[2]) - t) * 1000))" "$asked" "$onset")
            log "时间到 at $asked; sound at the sink $delay ms later (peak $peak)"
            ((delay >= -20 && delay <= 200)) || fail "--sound: the alarm came $delay ms after 时间到"
        fi
        ;;
    *)
        echo "desktop_test.sh: unknown scenario $scenario" >&2
        exit 2
        ;;
esac

program_alive && kill "$program_pid" 2>/dev/null
log "ok"
