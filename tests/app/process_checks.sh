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

# The mode comes from the words the shell passed. With no pedal on this machine an unattended
# run ends at once with 255, as does a refused command line; --help and --version end at once
# with 0; only the window waits for its user. A blank around the option (cmd keeps the one
# before a redirection) or an empty word is no reason to open a window a script would wait on.
while IFS='|' read -r expected args; do
    eval "set -- $args"
    check "flashwell $args" "$(runs_on 3 "$app" "$@")" "$expected"
done <<'TABLE'
255|--autoupdate
255|--AUTOUPDATE
255|--AutoUpdate
255|'--autoupdate '
255|' --autoupdate'
255|--autoupdate ''
255|--autoupdate --wait-for-pedal 1
255|--autoupdate now
255|-autoupdate
255|autoupdate
255|--autoupate
255|--wait-for-pedal 30
255|--autoupdate --wait-for-pedal 0
0|--help
0|-h
0|--version
0|--autoupdate --help
running|
TABLE

# What each answer says, and where: the usage and the versions on standard output, what was
# refused and the usage on standard error, and an unattended run's lines on standard output.
# answer ARGS...: runs the program; sets RC, OUT (standard output) and ERR (standard error).
answer() {
    alone
    timeout 10 "$app" "$@" >"$work/answer.out" 2>"$work/answer.err"
    RC=$?
    OUT=$(cat "$work/answer.out")
    ERR=$(cat "$work/answer.err")
}
answer --help
check "--help: the usage on standard output" "$RC $(head -n1 <<<"$OUT")" "0 Usage: flashwell [--autoupdate [--wait-for-pedal SECONDS]]"
check "--help: every option in it" "$(grep -c -e '^  --autoupdate ' -e '^  --wait-for-pedal SECONDS ' -e '^  -h, --help ' -e '^  --version ' <<<"$OUT")" 4
answer --version
check "--version: the program's and the firmware's versions on standard output" \
    "$RC $(grep -cxE 'Flashwell 2\.0|[A-Za-z]+ firmware [^ ]+ \(revision [0-9]+\)' <<<"$OUT") $(wc -l <<<"$OUT")" "0 2 2"
answer --autoupate
check "a mistyped option: what was refused on standard error" "$(grep -cxF 'flashwell: unknown option "--autoupate"' <<<"$ERR")" 1
check "a mistyped option: the usage on standard error, nothing on standard output" \
    "$(grep -c '^Usage: flashwell ' <<<"$ERR") $(wc -c <"$work/answer.out")" "1 0"
answer --autoupdate stray
check "a stray argument: refused on standard error" "$RC $(grep -cxF 'flashwell: unexpected argument "stray"' <<<"$ERR")" "255 1"
answer '--autoupdate '
check "'--autoupdate ' runs unattended: its lines on standard output" "$OUT" "$(printf 'No pedal found\nResult: failure (no pedal found)')"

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
check "a second unattended start ends its standard output with the Result line" "$(cat "$work/second.out")" \
    "Result: failure (another Flashwell is running; nothing was updated)"
# Answers that only print take no lock: they never wait for, or are refused by, the other.
for args in --help --version --autoupate; do
    timeout 10 "$app" "$args" >"$work/second.out" 2>"$work/second.err"
    code=$?
    check "flashwell $args while another runs answers at once" \
        "$code $([ -s "$work/second.out" ] && echo out) $(grep -c 'Another Flashwell' "$work/second.err")" \
        "$([ "$args" = --autoupate ] && echo "255  0" || echo "0 out 0")"
done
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

# A closed pipe never cuts the stream: the lines to it are dropped, the update goes on to its
# verdict and its exit code, and the pedal gets the whole image.
# (Another updater started meanwhile elsewhere on the machine turns a run into a second start:
# then it is tried again, here and below.)
second_start='Result: failure (another Flashwell is running; nothing was updated)'
for _ in 1 2 3 4 5; do
    alone
    FLASHWELL_DEMO_STREAM="$work/piped.syx" timeout 120 "$demo" --autoupdate 2>/dev/null | head -n 1 >"$work/piped.out"
    status=("${PIPESTATUS[@]}")
    [ "$(cat "$work/piped.out")" = "$second_start" ] || break
done
check "an update piped into head -n 1: the first line" "$(cat "$work/piped.out")" "Pedal found: Bramblet boot"
check "an update piped into head -n 1: exits with 0 once the pipe has closed" "${status[0]}" 0
cmp -s "$work/piped.syx" "$image"
check "an update piped into head -n 1: the pedal received the image byte for byte" "$?" 0

# A request to stop (Ctrl+C, kill, a closed terminal) ends a run as the close button does: an
# unattended one with 255 and, as its last line, a whole Result line that says why; the
# window with 0, printing nothing. Sent once the transfer is under way.
whole_lines='^(Pedal found: .*|Update started: .*|Sent [0-9]+ of [0-9]+ messages \([0-9]+%\)|Result: .*)$'
for signal in INT TERM HUP; do
    for _ in 1 2 3 4 5; do
        alone
        "$demo" --autoupdate >"$work/signal.out" 2>/dev/null &
        pid=$!
        for _ in $(seq 200); do
            grep -q -e '^Sent ' -e "^$second_start\$" "$work/signal.out" && break
            sleep 0.05
        done
        grep -qxF "$second_start" "$work/signal.out" || break
        wait "$pid"
    done
    kill -s "$signal" "$pid"
    wait_for_exit "$pid" 100 0.1
    [ "$rc" = running ] && { kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
    check "SIG$signal during an unattended transfer: exits with 255" "$rc" 255
    check "SIG$signal during an unattended transfer: the log ends with why" "$(tail -n1 "$work/signal.out")" \
        "Result: failure (the program was interrupted by SIG$signal)"
    check "SIG$signal during an unattended transfer: every line whole" \
        "$(grep -cvE "$whole_lines" "$work/signal.out") $(tail -c1 "$work/signal.out" | od -An -c | tr -d ' ')" "0 \\n" ||
        sed 's/^/     /' "$work/signal.out"
done
alone
"$demo" >"$work/signal.out" 2>/dev/null &
pid=$!
if main_window_of "$pid" >/dev/null; then
    kill -s TERM "$pid"
    wait_for_exit "$pid" 100 0.1
    [ "$rc" = running ] && { kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
    check "SIGTERM to the window: ends as the close button does, with 0 and nothing printed" "$rc $(wc -c <"$work/signal.out")" "0 0"
else
    check "SIGTERM to the window: the window opened" no yes
fi

# Closed during the transfer, the program ends at once and cleanly: the worker's waits end
# when it is asked to exit, so it is never killed by force. On a display of its own, where the
# window manager's close (WM_DELETE_WINDOW, from the stand-in) and the clicks reach our window.
display_with_wm "$wm_stub"
check "a display with the window manager stand-in is up" "$?" 0
xvfb=$XVFB_PID
stub_pid=$WM_STUB_PID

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
