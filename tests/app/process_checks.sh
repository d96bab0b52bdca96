#!/usr/bin/env bash
# The programs as a user or a script starts them, with their real message loop and exit codes.
#   process_checks.sh FLASHWELL FLASHWELL_DEMO FIRMWARE_IMAGE WM_STUB
set -u
app="$1"
demo="$2"
image="$3"
wm_stub="$4"
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/../../scripts/common.sh"
work=$(mktemp -d)
xvfb=""
stub_pid=""
trap 'kill $stub_pid $xvfb 2>/dev/null; wait $stub_pid $xvfb 2>/dev/null; rm -rf "$work"' EXIT
fail=0

# runs_on SECONDS CMD...: "running" when CMD is still up after SECONDS (then stops it), else its exit code.
runs_on() {
    local seconds="$1"; shift
    alone
    "$@" >/dev/null 2>&1 &
    local pid=$!
    wait_for_exit "$pid" $((seconds * 10)) 0.1
    [ "$rc" = running ] && { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
    echo "$rc"
}

# Only one updater runs per machine (a lock under /var/tmp): each start here first waits for any
# other to end, or it would just see that lock and exit with 0.
alone() {
    for _ in $(seq 600); do
        # One name a call: pgrep matches nothing for a pattern longer than 15 characters.
        pgrep -x flashwell >/dev/null || pgrep -x flashwell-demo >/dev/null || return 0
        sleep 0.2
    done
}

# The mode comes from the whole parameter string; with no pedal on this machine an unattended
# run ends at once with 255, an interactive one waits for its user.
while IFS='|' read -r expected args; do
    eval "set -- $args"
    check "flashwell $args" "$(runs_on 3 "$app" "$@")" "$expected"
done <<'TABLE'
255|--autoupdate
255|--AUTOUPDATE
255|--AutoUpdate
running|'--autoupdate '
running|--autoupdate now
running|-autoupdate
running|autoupdate
running|
TABLE

# With no pedal an unattended run says so on standard output, a line a stage.
alone
"$app" --autoupdate >"$work/nopedal.out" 2>/dev/null
check "no pedal: the run's lines on standard output" "$(cat "$work/nopedal.out")" "$(printf 'No pedal found\nResult: failure (no pedal found)')"

# One updater at a time: a second start ends at once. Unattended, that is a failure a script
# must see, since nothing was updated; interactive, the window simply does not open twice.
alone
"$app" >/dev/null 2>&1 &
first=$!
sleep 1.5
timeout 10 "$app" --autoupdate >"$work/second.out" 2>"$work/second.err"
check "a second unattended start exits at once with 255" "$?" 255
check "a second unattended start says why on standard error" \
    "$(grep -c '^Another Flashwell is running; nothing was updated\.$' "$work/second.err")" 1
check "a second unattended start prints nothing on standard output" "$(wc -c <"$work/second.out")" 0
timeout 10 "$app" >/dev/null 2>&1
check "a second interactive start exits at once with 0" "$?" 0
kill -0 "$first" 2>/dev/null
check "the first instance keeps running" "$?" 0
kill "$first" 2>/dev/null; wait "$first" 2>/dev/null

# A whole unattended update in real time against the emulated pedal.
alone
FLASHWELL_DEMO_STREAM="$work/stream.syx" FLASHWELL_DEMO_REPORT="$work/report.txt" \
    timeout 120 "$demo" --autoupdate >"$work/update.out" 2>/dev/null
check "an unattended update of the emulated pedal exits with 0" "$?" 0
check "its lines: the pedal, ten tenths of the stream, the verdict" \
    "$(grep -c -e '^Pedal found: Bramblet boot$' -e '^Sent [0-9]* of [0-9]* messages ([0-9]*0%)$' \
        -e '^Result: success (the pedal reports revision [0-9]*, this firmware.s revision)$' "$work/update.out")" 12 ||
    sed 's/^/     /' "$work/update.out"
cmp -s "$work/stream.syx" "$image"
check "the pedal received the image byte for byte" "$?" 0
grep -q '^paced=1$' "$work/report.txt"
check "the pedal found the stream well paced" "$?" 0 || sed -n '1,7p' "$work/report.txt"

# Closed during the transfer, the program ends at once and cleanly: the worker's waits end
# when it is asked to exit, so it is never killed by force. On a display of its own, where the
# window manager's close (WM_DELETE_WINDOW, from the stand-in) and the clicks reach our window.
start_xvfb || { echo "FAIL Xvfb did not start"; exit 1; }
xvfb=$XVFB_PID
export DISPLAY=$XVFB_DISPLAY
coproc stub { exec "$wm_stub" atoms; }
# shellcheck disable=SC2154 # set by coproc
stub_pid=$stub_PID
read -r -t 10 ready <&"${stub[0]}"
check "the window manager stand-in is up" "${ready:-}" ready

now() { date +%s.%N; }
# start_demo MODE ARGS...: starts the demo and waits for its main window; sets pid and wid.
# An updater started elsewhere on the machine holds the single-instance lock and makes ours
# end at once: then it waits for the machine to be free and tries again.
start_demo() {
    local mode=$1
    shift
    wid=""
    for _ in $(seq 20); do
        alone
        FLASHWELL_DEMO_REPORT="$work/closed-$mode.txt" "$demo" "$@" >"$work/closed-$mode.out" 2>"$work/closed-$mode.err" &
        pid=$!
        wid=$(main_window_of "$pid") && return 0
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        sleep 2
    done
}

for mode in unattended interactive; do
    args=()
    [ "$mode" = unattended ] && args=(--autoupdate)
    start_demo "$mode" "${args[@]}"
    if [ "$mode" = interactive ]; then
        # "update" sits at the panel's right, below JUCE's 26 pixel title bar; the pedal is
        # found within a second. The close then comes in the 20 s the pedal erases its flash.
        sleep 1.5
        xdotool mousemove --window "$wid" 593 206 click 1 2>/dev/null
    fi
    sleep 3
    "$wm_stub" close "$wid"
    closed=$(now)
    # JUCE reads X events when its connection becomes readable: a pointer move makes sure.
    xdotool mousemove --window "$wid" 320 100 2>/dev/null
    wait_for_exit "$pid" 500 0.01
    took=$(awk -v a="$closed" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')
    [ "$rc" = running ] && { kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
    received=$(sed -n 's/^messages_received=//p' "$work/closed-$mode.txt" 2>/dev/null)
    check "$mode, closed during the transfer: the update had begun" "$((${received:-0} >= 2 && ${received:-0} < 381))" 1 ||
        echo "     (the pedal received ${received:-nothing})"
    check "$mode, closed during the transfer: exits with $([ "$mode" = unattended ] && echo 255 || echo 0)" \
        "$rc" "$([ "$mode" = unattended ] && echo 255 || echo 0)"
    check "$mode, closed during the transfer: ends within a second ($took s)" "$(awk -v t="$took" 'BEGIN { print (t < 1.0) }')" 1
    if [ "$mode" = unattended ]; then
        check "$mode, closed during the transfer: the log ends with the failure" "$(tail -n1 "$work/closed-$mode.out")" \
            "Result: failure (the program was closed before the update ended)"
    else
        check "$mode, closed during the transfer: nothing on standard output" "$(wc -c <"$work/closed-$mode.out")" 0
    fi
    check "$mode, closed during the transfer: no thread killed by force" "$(grep -c 'killing thread by force' "$work/closed-$mode.err")" 0 ||
        sed 's/^/     /' "$work/closed-$mode.err"
done

exit $fail
