#!/usr/bin/env bash
# flashwell.exe under Wine at the display scales Windows users pick most: 150 % and 200 %
# (LogPixels 144 and 192). At each, the main window and the help window must open at their
# size times the scale; screenshots of both are kept for a look at the texts in their controls.
# Needs a display (Xvfb will do) and Debian's wine64.
#   wine_scaling.sh BUILD_DIR [SHOT_DIR]
# BUILD_DIR is what windows/build.sh made; the screenshots go to SHOT_DIR (default
# BUILD_DIR/scaling): main-144.png, help-144.png, main-192.png, help-192.png.
set -uo pipefail # no -e: every check runs and reports
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/common.sh
source "$here/../../scripts/common.sh"
build=$(realpath "$1")
shots=$(realpath -m "${2:-$build/scaling}")
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
mkdir -p "$shots"
work=$(mktemp -d)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    if [ -n "${WINEPREFIX:-}" ]; then
        "$wineserver" -k 2>/dev/null || true
        "$wineserver" -w 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail=0
rc=running # set by wait_for_exit
scaled() { echo $(($1 * $2 / 96)); } # scaled PIXELS DPI

# The sizes and places at 100 %, as the other window checks know them.
main_size=(650 270)
help_size=(550 400)
help_button=(589 47)
close_button=(630 15)

size_of() { xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w " x " h }'; }
# wait_size WINDOW "W x H": waits for the window to take that size (JUCE gives it its size
# after Wine maps it); at most 30 s. Prints the size it has then.
wait_size() {
    local s=""
    for _ in $(seq 300); do
        s=$(size_of "$1")
        [ "$s" = "$2" ] && break
        sleep 0.1
    done
    echo "$s"
}

# A prefix of its own, made from the cached one as the VM's are: the registry files copied,
# the DLLs linked.
cached=$("$here/../realmidi/wine_prefix.sh" make) || exit 1
export WINEPREFIX=$work/prefix
mkdir -p "$WINEPREFIX"
cp "$cached"/*.reg "$cached/.update-timestamp" "$WINEPREFIX/"
cp -a "$cached/dosdevices" "$WINEPREFIX/"
cp -as "$cached/drive_c" "$WINEPREFIX/drive_c"
mkdir -p "$WINEPREFIX/drive_c/flashwell"
cp "$build/flashwell.exe" "$WINEPREFIX/drive_c/flashwell/"

for dpi in 144 192; do
    percent=$((dpi * 100 / 96))
    # Wine reads the scale from the user's desktop settings, and from the current hardware
    # profile's fonts where those have none.
    "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    "$wine" reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    "$wineserver" -w

    "$wine" 'C:\flashwell\flashwell.exe' >"$work/flashwell-$dpi.log" 2>&1 &
    pid=$!
    main=$(window_named "Firmware Updater" "$pid")
    if [ -z "$main" ]; then
        check "$percent %: the main window opens" "no window" "a window"
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        continue
    fi
    expected="$(scaled "${main_size[0]}" "$dpi") x $(scaled "${main_size[1]}" "$dpi")"
    check "$percent %: the main window opens at $expected" "$(wait_size "$main" "$expected")" "$expected"
    sleep 8 # the search for a pedal ends with "Device: Not found"
    import -window "$main" "$shots/main-$dpi.png"

    xdotool mousemove --window "$main" "$(scaled "${help_button[0]}" "$dpi")" "$(scaled "${help_button[1]}" "$dpi")" click 1
    help=$(window_named "Firmware Update Help" "$pid")
    if [ -n "$help" ]; then
        expected="$(scaled "${help_size[0]}" "$dpi") x $(scaled "${help_size[1]}" "$dpi")"
        check "$percent %: Help opens \"Firmware Update Help\" at $expected" "$(wait_size "$help" "$expected")" "$expected"
        sleep 2
        import -window "$help" "$shots/help-$dpi.png"
    else
        check "$percent %: Help opens \"Firmware Update Help\"" "no window" "a window"
    fi

    xdotool mousemove --window "$main" "$(scaled "${close_button[0]}" "$dpi")" "$(scaled "${close_button[1]}" "$dpi")" click 1
    wait_for_exit "$pid" 300 0.1
    if [ "$rc" = running ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    check "$percent %: the close button ends it with 0" "$rc" 0
done
echo "screenshots: $shots"
exit $fail
