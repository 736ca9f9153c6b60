#!/usr/bin/env bash
# Builds the release program, packs it as a .deb with CPack, unpacks the package
# into a scratch root with dpkg -x and checks what a user would get: the program,
# its desktop entry and its icons, and that the packed program starts.
#
#   scripts/check-package.sh          (expects the packages of setup.sh test)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

cmake --preset release >/dev/null
cmake --build --preset release -j"${CMAKE_BUILD_PARALLEL_LEVEL:-2}"
(cd build/release && rm -f ./*.deb && cpack -G DEB >/dev/null)
deb=$(ls build/release/*.deb)
echo "package: $deb"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/fc-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch"

fail=0
check() {  # check <description> <test args...>
    local what=$1
    shift
    if test "$@"; then
        echo "  ok    $what"
    else
        echo "  FAIL  $what"
        fail=1
    fi
}
check "program" -x "$scratch/usr/bin/fullscreen-countdown"
check "desktop entry" -f "$scratch/usr/share/applications/fullscreen-countdown.desktop"
for size in 16 32 48 256; do
    check "icon ${size}x${size}" -f "$scratch/usr/share/icons/hicolor/${size}x${size}/apps/fullscreen-countdown.png"
done
check "scalable icon" -f "$scratch/usr/share/icons/hicolor/scalable/apps/fullscreen-countdown.svg"
desktop=$scratch/usr/share/applications/fullscreen-countdown.desktop
grep -q '^Exec=fullscreen-countdown$' "$desktop" &&
    echo "  ok    desktop entry runs the program" || { echo "  FAIL  desktop entry Exec"; fail=1; }
desktop-file-validate "$desktop" &&
    echo "  ok    desktop entry valid (desktop-file-validate)" || { echo "  FAIL  desktop-file-validate"; fail=1; }
# Each action's command line must be one the program takes: a bad option or
# value would end it at once with status 2; a good one runs until stopped.
program=$scratch/usr/bin/fullscreen-countdown
actions=0
while IFS= read -r exec; do
    args=${exec#Exec=fullscreen-countdown }
    actions=$((actions + 1))
    rc=0
    # shellcheck disable=SC2086  # the entry's words, as the desktop splits them
    QT_QPA_PLATFORM=offscreen timeout 3 "$program" $args >/dev/null 2>&1 || rc=$?
    check "desktop action runs: $args (timeout exit 124, got $rc)" "$rc" -eq 124
done < <(grep '^Exec=fullscreen-countdown ' "$desktop")
check "desktop entry has actions ($actions)" "$actions" -ge 1
metainfo=$scratch/usr/share/metainfo/org.fullscreen_countdown.FullscreenCountdown.metainfo.xml
check "AppStream metainfo" -f "$metainfo"
appstreamcli validate --no-net "$metainfo" &&
    echo "  ok    AppStream metainfo valid (appstreamcli validate)" ||
    { echo "  FAIL  appstreamcli validate"; fail=1; }
grep -q '<launchable type="desktop-id">fullscreen-countdown.desktop</launchable>' "$metainfo" &&
    echo "  ok    metainfo launches the desktop entry" || { echo "  FAIL  metainfo launchable"; fail=1; }
# Every screenshot it names is one of docs/.
shots=0
while IFS= read -r shot; do
    shots=$((shots + 1))
    check "screenshot $shot in docs/" -f "docs/$shot"
done < <(grep -o '/docs/[^<]*\.png<' "$metainfo" | sed -e 's#^/docs/##' -e 's#<$##')
check "metainfo has screenshots ($shots)" "$shots" -ge 1
copyright=$scratch/usr/share/doc/fullscreen-countdown/copyright
check "copyright file" -f "$copyright"
grep -q '^License: GPL-3+$' "$copyright" && grep -q 'GNU General Public License' "$copyright" &&
    echo "  ok    copyright: GPL-3.0-or-later" || { echo "  FAIL  copyright: project licence"; fail=1; }
grep -q 'Qt' "$copyright" && grep -q 'Lesser General Public License' "$copyright" &&
    echo "  ok    copyright: Qt's licence terms" || { echo "  FAIL  copyright: Qt's licence terms"; fail=1; }
version=$(dpkg-deb -f "$deb" Version)
check "package version 1.1.0.0 (is $version)" "$version" = "1.1.0.0"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' &&
    echo "  ok    depends on the Qt libraries it links" || { echo "  FAIL  Depends"; fail=1; }
# Opened at run time (the display's keys and screen saver), so named by hand.
dpkg-deb -f "$deb" Depends | grep -q 'libxi6' && dpkg-deb -f "$deb" Depends | grep -q 'libxss1' &&
    echo "  ok    depends on libXi and libXss, which it opens at run time" ||
    { echo "  FAIL  Depends lacks libxi6 or libxss1"; fail=1; }
dpkg-deb -f "$deb" Depends | grep -q 'libcanberra0' &&
    dpkg-deb -f "$deb" Recommends | grep -q 'sound-theme-freedesktop' &&
    echo "  ok    depends on libcanberra and recommends the freedesktop sounds (--sound)" ||
    { echo "  FAIL  Depends lacks libcanberra0 or Recommends sound-theme-freedesktop"; fail=1; }

# The Windows version resource, generated from the project version, must compile
# and carry the version and description.
windres=x86_64-w64-mingw32-windres
rc=build/release/packaging/fullscreen-countdown.rc
"$windres" --preprocessor=cpp "$rc" -O coff -o "$scratch/version.res.o"
"$windres" "$scratch/version.res.o" -O rc -o "$scratch/version.rc"
grep -q 'FILEVERSION 1, 1, 0, 0' "$scratch/version.rc" &&
    grep -q 'PRODUCTVERSION 1, 1, 0, 0' "$scratch/version.rc" &&
    echo "  ok    Windows version resource 1.1.0.0" || { echo "  FAIL  Windows version resource"; fail=1; }
# "全屏倒计时桌面应用程序" as the resource compiler writes it back.
grep -q 'FileDescription", L"\\x5168\\x5c4f\\x5012\\x8ba1\\x65f6\\x684c\\x9762\\x5e94\\x7528\\x7a0b\\x5e8f"' "$scratch/version.rc" &&
    echo "  ok    Windows file description" || { echo "  FAIL  Windows file description"; fail=1; }
grep -q 'MANIFEST' "$scratch/version.rc" &&
    echo "  ok    Windows manifest resource" || { echo "  FAIL  Windows manifest resource"; fail=1; }

# The packed program must come up and keep running until it is closed.
rc=0
QT_QPA_PLATFORM=offscreen timeout 3 "$scratch/usr/bin/fullscreen-countdown" >/dev/null 2>&1 || rc=$?
check "packed program starts and runs (timeout exit 124, got $rc)" "$rc" -eq 124

if [[ $fail -ne 0 ]]; then
    echo "check-package.sh: the package is incomplete" >&2
    exit 1
fi
echo "check-package.sh: package ok"
