#!/usr/bin/env bash
# Checks the Windows download (the zip made by cpack) and starts its program
# under Wine on the X server in $DISPLAY and uses it
# as a person would: the settings window must come up, Space on 确定 must open
# the display over the whole screen, and F2 sent to the display must start the
# countdown. Then it starts the program again with --remote on a loopback port
# and --start, and asks it with curl from Linux: the state, the countdown seen
# counting, reset and close. Judged by what is on the screen (window titles and
# sizes from the X server, screenshots compared pixel by pixel) and by the answers,
# never by waiting alone.
#
#   scripts/windows-check.sh [build/windows]
#
# Needs the zip: cd <build dir> && cpack. Prints one line per check and closes with "windows-check: N passed, M failed";
# exits non-zero when a check failed. Screenshots stay in <build dir>/check/.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build/windows}" && pwd)
shots=$build/check
settings_title='VelmorTarquane程序-Ostrevin'

[[ -n ${DISPLAY:-} ]] || {
    echo "windows-check.sh: needs an X server in \$DISPLAY" >&2
    exit 2
}
zip=$build/fullscreen-countdown-1.1.0.0-windows-x86_64.zip
[[ -f $zip ]] || {
    echo "windows-check.sh: $zip not made (cd $build && cpack)" >&2
    exit 2
}
rm -rf "$shots"
mkdir -p "$shots"

export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
wineserver=/usr/lib/wine/wineserver
[[ -x $wineserver ]] || wineserver=$(command -v wineserver64 || command -v wineserver)

passed=0
failed=0
check() {  # check <description> <command...>
    local what=$1
    shift
    if "$@"; then
        echo "  ok    $what"
        passed=$((passed + 1))
    else
        echo "  FAIL  $what"
        failed=$((failed + 1))
    fi
}
finish() {
    echo "windows-check: $passed passed, $failed failed"
    [[ $failed -eq 0 ]]
    exit
}

pid=""
cleanup() {
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    fi
    # Only this build's own prefix.
    "$wineserver" -k 2>/dev/null || true
}
trap cleanup EXIT

read -r root_id screen_w screen_h < <(xwininfo -root |
    awk '/Window id:/{id=$4} /Width:/{w=$2} /Height:/{h=$2} END{print id, w, h}')
root_id=$((root_id))

# poll <seconds> <command...>: runs the command every 0.1 s until it succeeds.
poll() {
    local limit=$(($1 * 10)) i
    shift
    for ((i = 0; i < limit; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

settings_id=""
find_settings() {
    settings_id=$(xdotool search --onlyvisible --name "^${settings_title}\$" 2>/dev/null | head -n 1)
    [[ -n $settings_id ]]
}

# The display has no title: it is the visible window as large as the screen,
# at the screen's corner.
display_id=""
find_display() {
    local w geometry
    display_id=""
    for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
        [[ $w -ne $root_id ]] || continue
        geometry=$(xwininfo -id "$w" 2>/dev/null |
            awk '/Absolute upper-left X:/{x=$4} /Absolute upper-left Y:/{y=$4}
                 /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
        if [[ $geometry == "0 0 $screen_w $screen_h" ]]; then
            display_id=$w
            return 0
        fi
    done
    return 1
}
no_display() { ! find_display; }

shot() {  # shot <name>: the whole screen
    import -window root "$shots/$1.png" 2>/dev/null
}
differs() {  # differs <a> <b>: the two screenshots differ in at least one pixel
    local ae
    ae=$(compare -metric AE "$shots/$1.png" "$shots/$2.png" null: 2>&1 >/dev/null)
    [[ ${ae%% *} != 0 ]]
}
painted() {  # painted <name>: more than one colour, so something was drawn
    local colours
    colours=$(convert "$shots/$1.png" -format %k info:)
    [[ $colours -gt 1 ]]
}

echo "--- $zip"
unzip -q "$zip" -d "$shots/zip"
top=$shots/zip/fullscreen-countdown-1.1.0.0-windows-x86_64
exe=$top/fullscreen-countdown.exe
for f in fullscreen-countdown.exe README.txt LICENSE.txt licenses/Qt-Base.txt \
    licenses/Qt-5-Core-Compat.txt licenses/LGPL-3.txt licenses/MinGW-w64-runtime.txt; do
    check "zip holds $f" test -s "$top/$f"
done
check "LICENSE.txt is the GPL version 3" grep -q 'GNU GENERAL PUBLIC LICENSE' "$top/LICENSE.txt"
# Static: only DLLs that come with Windows itself, none of the compiler's or Qt's.
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
check "program needs no DLL of its own ($(wc -w <<<"$dlls") system DLLs)" \
    eval '! grep -Eq "^(qt|libstdc|libgcc|libwinpthread)" <<<"$dlls"'
# The version record (UTF-16 strings) and the manifest. grep reads to the end
# rather than -q: an early exit would kill strings with SIGPIPE under pipefail.
check "program carries its version resource 1.1.0.0" \
    eval 'strings -el "$exe" | grep -x "1.1.0.0" >/dev/null && strings -el "$exe" | grep -x "FileVersion" >/dev/null'
check "program carries its manifest (common controls 6)" \
    eval 'strings "$exe" | grep "Microsoft.Windows.Common-Controls" >/dev/null'
resources=$(python3 "$root/scripts/pe-resources.py" "$exe" | tr '\n' ' ')
has_resources() {  # icon, icon group, version, manifest
    local t
    for t in 3 14 16 24; do
        [[ " $resources" == *" $t "* ]] || return 1
    done
}
check "program carries icon, version and manifest resources (types: $resources)" has_resources
echo "exe-bytes: $(stat -c %s "$exe")"

echo "--- $exe under Wine on $DISPLAY (${screen_w}x${screen_h})"
start=$(date +%s%N)
# The program as a user starts it: Qt's own Windows platform.
env -u QT_QPA_PLATFORM -u QT_QPA_FONTDIR "$root/scripts/wine-run.sh" "$exe" >"$shots/program.log" 2>&1 &
pid=$!

if ! poll 120 find_settings; then
    check "settings window '$settings_title' appears within 120 s" false
    finish
fi
startup_ms=$((($(date +%s%N) - start) / 1000000))
check "settings window appears (after $startup_ms ms)" true
echo "startup-ms: $startup_ms"
# Painted once its first frame is on the screen.
poll 10 eval 'shot settings && painted settings'
check "settings window is painted" painted settings

# Keyboard only, as the settings window's Tab order gives it: the focus starts
# on 确定; Tab goes to the minutes box, Shift+Tab back.
xdotool windowfocus --sync "$settings_id" 2>/dev/null || xdotool windowfocus "$settings_id"
xdotool key Tab
xdotool type 1
xdotool key shift+Tab space
if ! poll 30 find_display; then
    check "Space on 确定 opens a display covering the ${screen_w}x${screen_h} screen" false
    finish
fi
check "Space on 确定 opens a display covering the ${screen_w}x${screen_h} screen" true

# Shown once the screen has changed from the settings window and settled.
settled() {
    shot before && differs settings before && sleep 0.3 && shot before1 && ! differs before before1
}
poll 20 settled
check "display is painted over the settings window" eval 'painted before && differs settings before'
# Before F2 the display stands still: two screenshots a good second apart match.
sleep 1.2
shot before2
check "display stands still before F2" eval '! differs before before2'

# count_changes <shot> <prefix>: takes screenshots for up to 8 s until the screen
# has changed twice from <shot> (two seconds counted); sets changes and elapsed_ms.
count_changes() {
    local last=$1 prefix=$2 from
    from=$(date +%s%N)
    changes=0
    elapsed_ms=0
    while ((changes < 2 && elapsed_ms < 8000)); do
        sleep 0.1
        shot now
        elapsed_ms=$((($(date +%s%N) - from) / 1000000))
        if differs "$last" now; then
            changes=$((changes + 1))
            mv "$shots/now.png" "$shots/$prefix-$changes.png"
            last=$prefix-$changes
        fi
    done
}

# end_in_settings: ESC in the settings window must end the program with 0.
end_in_settings() {
    local rc=0
    if poll 10 find_settings; then
        xdotool windowfocus "$settings_id" 2>/dev/null
        xdotool key Escape
    fi
    if poll 30 exited; then
        wait "$pid" || rc=$?
        pid=""
        check "ESC in the settings window ends the program with exit code 0 (got $rc)" test "$rc" -eq 0
    else
        check "ESC in the settings window ends the program" false
    fi
}
exited() { ! kill -0 "$pid" 2>/dev/null; }

# F2 to the display; the time must change at least twice (two seconds counted).
xdotool windowfocus "$display_id" 2>/dev/null
xdotool key F2
count_changes before2 counting
check "F2 starts the countdown (the time changed $changes times in $elapsed_ms ms)" test "$changes" -ge 2

xdotool key Escape
check "ESC closes the display" poll 10 no_display
end_in_settings

# The remote control, as a script or a button box on Linux uses it: the program
# started with --remote on a loopback port and --start, asked with curl.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
token=windows-check-0123456789
echo "--- $exe --remote 127.0.0.1:$port --start under Wine"
env -u QT_QPA_PLATFORM -u QT_QPA_FONTDIR "$root/scripts/wine-run.sh" "$exe" \
    --remote "127.0.0.1:$port" --remote-token "$token" --minutes 1 --title 遥控 --start \
    >"$shots/remote.log" 2>&1 &
pid=$!

answer=""
status=""
api() {  # api <method> <path> [curl options...]: sets answer (the body) and status
    local out
    out=$(curl -s -m 5 -X "$1" -w '\n%{http_code}' "${@:3}" "http://127.0.0.1:$port$2") || out=$'\n0'
    answer=${out%$'\n'*}
    status=${out##*$'\n'}
}
authorized() { api "$@" -H "Authorization: Bearer $token"; }
field() {  # field <name>: that field of the last JSON answer
    python3 -c 'import json, sys; print(json.loads(sys.argv[1]).get(sys.argv[2]))' "$answer" "$1" 2>/dev/null
}
page_address() { grep -qF "http://127.0.0.1:$port/?token=$token" "$shots/remote.log"; }

if ! poll 120 page_address; then
    check "the program prints its operator page's address within 120 s" false
    sed 's/^/    /' "$shots/remote.log"
    finish
fi
check "the program prints its operator page's address" true
check "--start opens a display covering the ${screen_w}x${screen_h} screen" poll 30 find_display
authorized GET /api/v1/state
first=$(field remaining_ms)
check "curl: GET /api/v1/state answers 200, display open, running (got $status, $(field display), $(field state))" \
    eval '[[ $status == 200 && $(field display) == open && $(field state) == running ]]'
check "curl: the title is the one given (got $(field title))" eval '[[ $(field title) == 遥控 ]]'
poll 20 settled
count_changes before remote-counting
check "--start counts on the screen (the time changed $changes times in $elapsed_ms ms)" test "$changes" -ge 2
authorized GET /api/v1/state
check "curl: remaining_ms went down as it counted ($first, then $(field remaining_ms))" \
    eval '[[ $first =~ ^[0-9]+$ && $(field remaining_ms) =~ ^[0-9]+$ && $(field remaining_ms) -lt $((first - 1000)) ]]'
api GET /api/v1/state -H "Authorization: Bearer wrong"
check "curl: a wrong token gets 401 (got $status)" test "$status" = 401
authorized POST /api/v1/reset
check "curl: POST /api/v1/reset stops the run (got $status, $(field state), $(field shown))" \
    eval '[[ $status == 200 && $(field state) == ready && $(field shown) == 01:00 ]]'
authorized POST /api/v1/close
check "curl: POST /api/v1/close answers 200 (got $status)" test "$status" = 200
check "... and the display closes" poll 10 no_display
end_in_settings
finish
