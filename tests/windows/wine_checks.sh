#!/usr/bin/env bash
# flashwell.exe under Wine, in a fresh prefix, as a Windows user or script starts it. Needs a
# display (Xvfb will do) and Debian's wine64.
#   wine_checks.sh BUILD_DIR FIRMWARE_IMAGE [SCREENSHOT.png]
# Prints the start-to-window times of the first start of the prefix and of a later one.
set -u
exe="$1/flashwell.exe"
image="$2"
shot="${3:-}"
wine=/usr/lib/wine/wine64
work=$(mktemp -d)
export WINEDEBUG=-all WINEPREFIX="$work/prefix"
fail=0
cleanup() {
    /usr/lib/wine/wineserver -k 2>/dev/null
    /usr/lib/wine/wineserver -w 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
check() { if [ "$2" = "$3" ]; then echo "ok   $1"; else echo "FAIL $1: expected $3, got $2"; fail=1; return 1; fi; }

# Wine also keeps a hidden 1 x 1 owner window of the same name: only the mapped one counts.
main_window() { xdotool search --onlyvisible --name '^Firmware Updater$' 2>/dev/null | head -1; }

# start_app: starts flashwell.exe, waits for its window (WINDOW, PID, SECONDS) or fails.
start_app() {
    local t0 i
    t0=$(date +%s%N)
    "$wine" "$exe" "$@" >/dev/null 2>&1 &
    PID=$!
    WINDOW=""
    for i in $(seq 1200); do
        WINDOW=$(main_window)
        [ -n "$WINDOW" ] && break
        kill -0 "$PID" 2>/dev/null || break
        sleep 0.1
    done
    SECONDS_TO_WINDOW=$(( ($(date +%s%N) - t0) / 1000000 ))
    [ -n "$WINDOW" ]
}

# wait_exit PID: EXIT becomes the program's exit code once it ends (at most 30 s), or "running".
wait_exit() {
    local i
    EXIT=running
    for i in $(seq 300); do
        kill -0 "$1" 2>/dev/null || { wait "$1"; EXIT=$?; return; }
        sleep 0.1
    done
}

# JUCE draws the title bar itself: its close button sits at the right end.
click_close() {
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + WIDTH - 20)) $((Y + 15)) click 1
}

t0=$(date +%s%N)
"$wine" wineboot -i >/dev/null 2>&1
echo "a fresh Wine prefix: $(( ($(date +%s%N) - t0) / 1000000 )) ms"

start_app
check "flashwell.exe opens \"Firmware Updater\"" "$([ -n "$WINDOW" ] && echo yes)" yes || exit 1
echo "first start of the prefix: the window after $SECONDS_TO_WINDOW ms"
eval "$(xdotool getwindowgeometry --shell "$WINDOW" | grep -E '^(WIDTH|HEIGHT)=')"
check "the window is 650 x 270" "$WIDTH x $HEIGHT" "650 x 270"
sleep 1
[ -n "$shot" ] && import -window root "$shot"
click_close "$WINDOW"
wait_exit "$PID"
check "the close button ends it with 0" "$EXIT" 0

start_app
echo "later start: the window after $SECONDS_TO_WINDOW ms"
timeout 60 "$wine" "$exe" --autoupdate >/dev/null 2>&1
check "a second start exits at once with 0" "$?" 0
kill -0 "$PID" 2>/dev/null
check "the first instance keeps running" "$?" 0
click_close "$WINDOW"
wait_exit "$PID"
check "the close button ends it with 0" "$EXIT" 0

# Wine hands the shell the low byte of the Windows exit code 0xFFFFFFFF (-1).
timeout 60 "$wine" "$exe" --autoupdate >/dev/null 2>&1
check "--autoupdate with no pedal exits with -1" "$?" 255

# A whole unattended update in real time against the emulated pedal inside flashwell-demo.exe:
# the worker thread, its pacing and the message loop on Windows' own threads and timers.
windows_work="Z:$(echo "$work" | tr / '\\')"
FLASHWELL_DEMO_STREAM="$windows_work\\stream.syx" FLASHWELL_DEMO_REPORT="$windows_work\\report.txt" \
    timeout 180 "$wine" "$1/flashwell-demo.exe" --autoupdate >/dev/null 2>&1
check "an unattended update of the emulated pedal exits with 0" "$?" 0
cmp -s "$work/stream.syx" "$image"
check "the pedal received the image byte for byte" "$?" 0
grep -q '^paced=1$' "$work/report.txt"
check "the pedal found the stream well paced" "$?" 0 || sed -n '1,7p' "$work/report.txt"

exit $fail
