#!/usr/bin/env bash
# What a UI Automation client reads of flashwell.exe under Wine: builds tests/windows/uia_probe.c
# with MinGW, starts flashwell.exe on a display of its own and prints what the probe read of
# the main window and, after "Help", of the help window. A finding, not a check: it fails only
# when the program or the probe cannot run. windows/README.md ("Accessibility") says what it
# showed.
#   wine_uia_probe.sh BUILD_DIR      (what windows/build.sh made)
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/common.sh
source "$here/../../scripts/common.sh"
build=$(realpath "$1")
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
work=$(mktemp -d)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb=""
cleanup() {
    if [ -n "${WINEPREFIX:-}" ]; then
        "$wineserver" -k 2>/dev/null || true
        "$wineserver" -w 2>/dev/null || true
    fi
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

x86_64-w64-mingw32-gcc -O1 -Wall -Wextra -Wno-cast-function-type -o "$work/uia_probe.exe" \
    "$here/uia_probe.c" -lole32 -loleaut32 -luuid || { echo "FAIL the probe does not build"; exit 1; }

start_xvfb || { echo "FAIL Xvfb did not start"; exit 1; }
xvfb=$XVFB_PID
export DISPLAY=$XVFB_DISPLAY

# A prefix of its own, made from the cached one as the other Wine checks make theirs.
cached=$("$here/../realmidi/wine_prefix.sh" make) || exit 1
export WINEPREFIX=$work/prefix
mkdir -p "$WINEPREFIX/drive_c/flashwell"
cp "$cached"/*.reg "$cached/.update-timestamp" "$WINEPREFIX/"
cp -a "$cached/dosdevices" "$WINEPREFIX/"
cp -as "$cached/drive_c/." "$WINEPREFIX/drive_c/"
cp "$build/flashwell.exe" "$work/uia_probe.exe" "$WINEPREFIX/drive_c/flashwell/"

"$wine" 'C:\flashwell\flashwell.exe' >"$work/flashwell.log" 2>&1 &
pid=$!
main=$(window_named "Firmware Updater" "$pid")
[ -n "$main" ] || { echo "FAIL the main window did not open"; exit 1; }
sleep 8 # the search for a pedal ends with "Device: Not found"

echo "== the main window"
timeout 60 "$wine" 'C:\flashwell\uia_probe.exe' "Firmware Updater" 2>&1 | tr -d '\r'
echo "(probe exit ${PIPESTATUS[0]})"

# "Help" at the right end of the panel's top, below JUCE's title bar.
xdotool mousemove --window "$main" 589 47 click 1
if [ -n "$(window_named "Firmware Update Help" "$pid")" ]; then
    echo "== the help window"
    timeout 60 "$wine" 'C:\flashwell\uia_probe.exe' "Firmware Update Help" 2>&1 | tr -d '\r' | cut -c1-160
    echo "(probe exit ${PIPESTATUS[0]})"
fi

kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit 0
