#!/usr/bin/env bash
# Redraws docs/windows-main-window.png and docs/windows-help-window.png: flashwell.exe under
# Wine, in a fresh prefix on a display of its own, after its search for the pedal ("Device: Not
# found"), and its help window.
#   docs/make_windows_screenshots.sh [BUILD-DIR]      (default: build-windows, see windows/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
exe="$(realpath "${1:-build-windows}")/flashwell.exe"
wine=/usr/lib/wine/wine64

source scripts/common.sh
start_xvfb
xvfb=$XVFB_PID
export DISPLAY="$XVFB_DISPLAY"
work=$(mktemp -d)
export WINEDEBUG=-all WINEPREFIX="$work/prefix"
cleanup() {
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    /usr/lib/wine/wineserver -w 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Wine also keeps a hidden 1 x 1 owner window of the same name: only the mapped one counts.
find_window() { timeout 120 xdotool search --sync --onlyvisible --name "^$1\$" | head -n1; }

"$wine" wineboot -i >/dev/null 2>&1
("$wine" "$exe" >/dev/null 2>&1 &) # not a job of this shell: the clean-up ends it
main=$(find_window "Firmware Updater")
sleep 8 # the search for the pedal ends with "Device: Not found"
import -window "$main" docs/windows-main-window.png
echo "docs/windows-main-window.png: $(identify -format '%w x %h' docs/windows-main-window.png)"

# "Help" sits at the right end of the panel's top, below JUCE's title bar.
xdotool mousemove --window "$main" 589 47 click 1
help=$(find_window "Firmware Update Help")
sleep 2
import -window "$help" docs/windows-help-window.png
echo "docs/windows-help-window.png: $(identify -format '%w x %h' docs/windows-help-window.png)"
