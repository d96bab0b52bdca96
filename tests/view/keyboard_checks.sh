#!/usr/bin/env bash
# The shipped window without a mouse: on a newly opened flashwell-demo window, Tab and Space
# (real key events from the display) update the emulated pedal, and the bar ends full.
#   keyboard_checks.sh FLASHWELL_DEMO WM_STUB FIRMWARE_IMAGE
set -u
demo="$1"
wm_stub="$2"
image="$3"
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/../../scripts/common.sh"
fail=0

work=$(mktemp -d)
xvfb=""
stub_pid=""
pid=""
trap 'kill $pid $stub_pid $xvfb 2>/dev/null; wait $pid $stub_pid $xvfb 2>/dev/null; rm -rf "$work"' EXIT
display_with_wm "$wm_stub"
started=$?
xvfb=$XVFB_PID
stub_pid=$WM_STUB_PID
[ $started -eq 0 ] || exit 1

# The single-instance lock is machine-wide: an updater started elsewhere makes ours end at
# once; then wait and start again.
wid=""
for _ in $(seq 30); do
    FLASHWELL_DEMO_REPORT="$work/report.txt" FLASHWELL_DEMO_STREAM="$work/stream.syx" "$demo" >/dev/null 2>&1 &
    pid=$!
    wid=$(main_window_of "$pid") && break
    wait "$pid" 2>/dev/null
    pid=""
    sleep 2
done
[ -n "$wid" ] || { echo "FAIL the main window did not appear"; exit 1; }

# bar_end: the colour of the bar's last pixels, below JUCE's title bar: white until it is full.
bar_end() { import -window "$wid" -crop 1x1+520+206 -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -n1; }

# The pedal is found 300 ms after the start, and "update" enabled with it. Nothing is clicked:
# the display gives the window the keyboard (no window manager here to do it), and the keys
# go to it as a keyboard's do.
sleep 2
check "the bar is empty before any key" "$(bar_end)" "#FFFFFF"
xdotool windowfocus --sync "$wid"
xdotool key Tab
xdotool key space

# 20 s for the pedal to erase its flash, 19 s of data, 2.5 s until the restarted pedal is looked
# for, then the verdict fills the bar.
full=""
for _ in $(seq 60); do
    sleep 2
    colour=$(bar_end)
    [ -n "$colour" ] && [ "$colour" != "#FFFFFF" ] && { full=yes; break; }
    kill -0 "$pid" 2>/dev/null || break
done
check "Tab and Space on a new window ran an update to its end (the bar is full)" "${full:-no}" yes

"$wm_stub" close "$wid"
wait_for_exit "$pid" 50 0.1 xdotool mousemove --window "$wid" 320 100
[ "$rc" = running ] && { kill "$pid"; wait "$pid" 2>/dev/null; }
pid=""
check "the window's close ends the demo with 0" "$rc" 0

cmp -s "$work/stream.syx" "$image"
check "the pedal received the image byte for byte" "$?" 0
check "the pedal found the stream complete and well paced" \
    "$(grep -c -e '^complete=1$' -e '^paced=1$' "$work/report.txt" 2>/dev/null)" 2 || sed 's/^/     /' "$work/report.txt"

exit $fail
