#!/usr/bin/env bash
# Runs a Windows program of the windows preset under Wine; CTest puts it in front
# of every test command of that build (CMAKE_CROSSCOMPILING_EMULATOR).
#
#   scripts/wine-run.sh program.exe [args...]
#   scripts/wine-run.sh --prepare      # only make the Wine prefix
#
# The Wine prefix is $WINEPREFIX, by default build/windows/wineprefix; it is made
# on first use, without dialogs (no Mono or Gecko download prompt). A QtTest
# program (test_*.exe) writes its results to a file, which is printed afterwards:
# a console program's standard output does not always reach a pipe under Wine.
# Exits with the program's exit code.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[[ $# -ge 1 ]] || {
    echo "usage: $0 program.exe [args...]" >&2
    exit 2
}

export WINEPREFIX=${WINEPREFIX:-$root/build/windows/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko: nothing here needs them, and their absence would otherwise
# bring up an install dialog.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# A 64-bit prefix only; Debian's wrapper would otherwise suggest wine32 on
# every start.
wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=$(command -v wine64 || command -v wine)

# Qt's offscreen platform on Windows reads fonts from one folder, not from the
# system: give it the fonts the Linux tests see, Latin, CJK and colour emoji.
if [[ -z ${QT_QPA_FONTDIR:-} && -n ${QT_QPA_PLATFORM:-} && $QT_QPA_PLATFORM == offscreen* ]]; then
    fonts=$(dirname "$WINEPREFIX")/test-fonts
    mkdir -p "$fonts"
    for f in /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
        /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf \
        /usr/share/fonts/truetype/wqy/wqy-microhei.ttc \
        /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf; do
        # Another test may link it at the same time.
        [[ ! -f $f || -e $fonts/${f##*/} ]] || ln -s "$f" "$fonts/" 2>/dev/null || true
    done
    export QT_QPA_FONTDIR=$fonts
fi

# Wine keeps the host's QT_* variables from Windows programs (they would name
# the host's plugins and paths) and passes WINEQT_* on as QT_* instead: hand on
# the ones the tests set (QT_QPA_PLATFORM=offscreen and the like), not the rest
# of the host's.
for name in QT_QPA_PLATFORM QT_QPA_FONTDIR QT_LOGGING_RULES QT_DEBUG_PLUGINS; do
    if [[ -n ${!name+set} ]]; then
        export "WINE$name=${!name}"
    fi
done

# Make the prefix once; parallel tests wait for the first to finish it.
if [[ ! -f $WINEPREFIX/.fc-ready ]]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [[ ! -f $WINEPREFIX/.fc-ready ]]; then
            "$wine" wineboot --init </dev/null >"$WINEPREFIX.log" 2>&1 || {
                echo "wine-run.sh: wineboot could not make $WINEPREFIX:" >&2
                cat "$WINEPREFIX.log" >&2
                exit 1
            }
            "${wine%/*}/wineserver" -w 2>/dev/null || true
            touch "$WINEPREFIX/.fc-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi

[[ $1 != --prepare ]] || exit 0
program=$1
shift
results=""
if [[ $(basename "$program") == test_*.exe ]]; then
    results=$(mktemp "${TMPDIR:-/tmp}/fc-wine-test.XXXXXX")
    # Z: is the prefix's drive for the Unix root.
    set -- "$@" -o "Z:$results,txt"
fi

# Wine's own process is the Windows process: when CTest ends this script on a
# timeout, end the program with it.
child=""
stop() {
    [[ -z $child ]] || kill -KILL "$child" 2>/dev/null || true
    [[ -z $results ]] || { cat "$results" 2>/dev/null; rm -f "$results"; }
    exit 124
}
trap stop TERM INT HUP

rc=0
"$wine" "$program" "$@" </dev/null &
child=$!
wait "$child" || rc=$?
child=""
if [[ -n $results ]]; then
    cat "$results" 2>/dev/null || echo "wine-run.sh: $program wrote no results (exit code $rc)"
    rm -f "$results"
fi
exit "$rc"
