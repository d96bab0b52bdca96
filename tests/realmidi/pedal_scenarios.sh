#!/usr/bin/env bash
# The shipped updater against an emulated pedal on the kernel's real ALSA sequencer: in one
# boot of the VM (vm.sh), Xvfb, flashwell-pedal and the real updater run side by side,
# scenario after scenario, and each one's exit code, the pedal's report, the stream it
# received and the programs' output come back in the results folder, with (when ImageMagick
# is there) a screenshot of the first update under way.
#
#   pedal_scenarios.sh FLASHWELL FLASHWELL_PEDAL FIRMWARE_IMAGE
#
# FLASHWELL is the Linux `flashwell` or the Windows `flashwell.exe` (windows/build.sh), which
# then runs under Wine in the guest (wine64, Wine's ALSA driver: the sequencer's ports are its
# winmm MIDI devices), judged by the same checks. Its exit code and output come through
# `cmd /c`, since wine64's own status is spoilt now and then by Wine's crash at the end of a
# process that used MIDI (wine_exit_crash.sh); Wine's MIDI warnings (WINEDEBUG=warn+midi) are
# kept in each scenario's wine.log.
#
# Scenarios, in this order (the sequencer's extra ports come last, as they cannot go again):
#   success           a healthy pedal: exit 0, the image arrives byte for byte, well paced
#   no-pedal          flashwell-pedal --fault absent (no ports at all): exit 255
#   never-comes-back  the pedal takes the update and stays away (and ends 5 s later): exit 255
#   wrong-revision    it comes back with another revision: exit 255
#   noisy             it sends notes, clock and foreign SysEx during the update: exit 0, intact
#   window            through the window, as a user does (not --autoupdate): its size, "update"
#                     clicked, the erase wait, the update, the revision, the close button: exit 0
#   midi-through      snd-seq-dummy's "Midi Through", which echoes what it is sent, is listed
#                     before the pedal: never asked (the pair named for boot mode goes first,
#                     the search after the restart skips ports that were there): exit 0
#   other-ports       snd-virmidi's silent ports of other devices as well: exit 0
# and, for the Linux program only (Wine lists the ports once, when the program starts), run
# before midi-through:
#   late-pedal        the window opens, the pedal is plugged in 4 s later: its first identify
#                     request (the device line) within 2 s, "update" enabled 2 s after the plug-in
#   pulled-unattended the cable is pulled after 120 update data messages: exit 255, the reason in
#                     the Result line, nothing more reaches the pedal, the run over within 3 s
#   pulled-window     the same in the window; the pedal is back in boot mode 3 s later, is found
#                     again within 2 s, and "update" sends the whole image anew: it succeeds
#
# Results: PEDAL_RESULTS (default: the folder of FLASHWELL's build's realmidi/pedal-scenarios),
# one folder a scenario. PEDAL_SCENARIOS="success noisy" runs only those; by default all but
# "window" for `flashwell`, all but the Linux program's for `flashwell.exe`.
# Exit: 0 all held, 1 one failed, 77 this machine cannot run the VM (CTest: skipped), other
# values from vm.sh (124 the guest timed out, 125 the harness failed).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
all_scenarios="success no-pedal never-comes-back wrong-revision noisy window midi-through other-ports"
# Before midi-through, whose extra ports cannot go again: the watch for a pedal plugged in
# sees every port of the sequencer.
linux_scenarios="late-pedal pulled-unattended pulled-window"
wine=/usr/lib/wine/wine64

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# ---------------------------------------------------------------------------- in the guest --
# shellcheck source=scripts/common.sh
source "$here/../../scripts/common.sh"
failures=0

# wait_for FILE PATTERN SECONDS: true once a line of FILE matches.
wait_for() {
    local i
    for ((i = 0; i < $3 * 20; i++)); do
        grep -q -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}

value() { sed -n "s/^$1=//p" "$dir/report.txt" 2>/dev/null | head -n 1; }

start_display() {
    # In the guest under software emulation Xvfb may take a while.
    start_xvfb 60 || { echo "Xvfb did not start"; exit 1; }
    export DISPLAY=$XVFB_DISPLAY
}

# begin NAME PEDAL_ARGS...: starts the pedal (unless the first argument is "none") and waits
# for its ports. Leaves $dir, $pedal_pid and $started.
begin() {
    scenario=$1
    shift
    dir=$VM_RESULTS/$scenario
    mkdir -p "$dir"
    echo "== $scenario"
    started=$(now)
    pedal_status=none
    pedal_pid=""
    shot_pid=""
    answers_pid=""

    [ "$1" = none ] || start_pedal "$@"
    aconnect -l >"$dir/ports.txt" 2>&1 || true
}

# start_pedal PEDAL_ARGS...: starts the pedal and waits for its ports. Leaves $pedal_pid and
# $pedal_started.
start_pedal() {
    pedal_started=$(now)
    # A safety net: whatever happens, the pedal ends and reports within ten minutes. Its lines
    # also come stamped with the guest's clock (pedal.stamped), on which the updater's are.
    "$pedal" --report "$dir/report.txt" --stream "$dir/stream.syx" --timeout 600 "$@" \
        > >(tee "$dir/pedal.log" | while IFS= read -r line; do echo "$EPOCHREALTIME $line"; done >"$dir/pedal.stamped") 2>&1 &
    pedal_pid=$!
    if ! wait_for "$dir/pedal.log" "ports up\|no ports" 60; then
        echo "FAIL the pedal did not show its ports within 60 s:"
        sed 's/^/    /' "$dir/pedal.log"
        failures=$((failures + 1))
    fi
    echo "  (pedal ready after $(since "$started") s)"
    # The pedal's answers go to every reader of its port: the first answer to an identify
    # request, stamped, times the updater's start to its first request (the answer follows
    # it within milliseconds); not for a pedal plugged in after the updater started.
    local readable=""
    [ "${answers_reader:-yes}" = no ] ||
        readable=$(aseqdump -l | awk '$(NF - 1) == "Bramblet" && $NF == "boot" { print $1 }' | head -n 1)
    if [ -n "$readable" ]; then
        stdbuf -oL aseqdump -p "$readable" > >(while IFS= read -r line; do echo "$EPOCHREALTIME $line"; done >"$dir/answers.txt") 2>&1 &
        answers_pid=$!
    fi
    # One screenshot is enough, and taking it loads the guest: only of the first scenario.
    if [ "$scenario" = success ] && command -v import >/dev/null; then
        (wait_for "$dir/pedal.log" "update begun" 120 && sleep 4 && timeout 60 import -window root "$dir/screen.png") >/dev/null 2>&1 &
        shot_pid=$!
    fi
}

# run_updater ARGS...: runs the updater with ARGS, its output in $dir/flashwell.log (Wine's in
# $dir/wine.log); sets $updater_status, and $updater_started to when it began.
run_updater() {
    updater_status=0
    updater_started=$(now)
    if [ -n "$wine_prefix" ]; then
        WINEDEBUG=warn+midi timeout 400 "$wine" cmd /c 'C:\flashwell\flashwell.exe' "$@" \
            >"$dir/flashwell.log" 2>"$dir/wine.log" || updater_status=$?
        tr -d '\r' <"$dir/flashwell.log" >"$dir/flashwell.log.txt" && mv "$dir/flashwell.log.txt" "$dir/flashwell.log"
    else
        timeout 400 "$flashwell" "$@" >"$dir/flashwell.log" 2>&1 || updater_status=$?
    fi
    echo "  (the updater ran $(since "$updater_started") s)"
}

# end: ends the pedal and the screenshot. Leaves $pedal_status and $took.
end() {
    local begun_at first_answer
    if [ -n "$answers_pid" ]; then
        # aseqdump sleeps in its read until the next event: only KILL ends it at once.
        kill -KILL "$answers_pid" 2>/dev/null || true
        wait "$answers_pid" 2>/dev/null || true
        first_answer=$(grep -m 1 'System exclusive *F0 00 4B 6E 00 1A 01 F7' "$dir/answers.txt" 2>/dev/null | cut -d' ' -f1)
        [ -z "$first_answer" ] ||
            echo "  (the updater's start to its first identify request: $(awk -v a="$updater_started" -v b="$first_answer" 'BEGIN { printf "%.1f", b - a }') s)"
    fi
    begun_at=$(sed -n 's/^flashwell-pedal \[\([0-9.]*\) s\]: update begun$/\1/p' "$dir/pedal.log" 2>/dev/null | head -n 1)
    if [ -n "$begun_at" ] && [ -n "$pedal_pid" ]; then
        echo "  (the updater's start to the update's begin: $(awk -v p="$pedal_started" -v b="$begun_at" -v u="$updater_started" 'BEGIN { printf "%.1f", p + b - u }') s)"
    fi
    # The sequencer's own account of each client's pools: an event that finds the receiver's
    # input pool full is dropped there, and counted as an allocation failure.
    cat /proc/asound/seq/clients >"$dir/seq-clients.txt" 2>/dev/null || true
    if [ -n "$pedal_pid" ]; then
        kill -TERM "$pedal_pid" 2>/dev/null || true
        pedal_status=0
        wait "$pedal_pid" || pedal_status=$?
    fi
    if [ -n "$shot_pid" ]; then
        kill "$shot_pid" 2>/dev/null || true
        wait "$shot_pid" 2>/dev/null || true
    fi
    took=$(since "$started")
    echo "  (scenario took $took s; updater exit $updater_status)"
    echo "$(basename "$dir") $took" >>"$VM_RESULTS/times.txt"
}

# run NAME PEDAL_ARGS...: begin, the updater unattended, end.
run() {
    begin "$@"
    run_updater --autoupdate
    end
}

# The checks every run with a pedal shares: it ended on SIGTERM with its report, and the
# update, when one came, was whole and well paced.
pedal_ended_well() {
    check "the pedal ended on SIGTERM with exit 0" "$pedal_status" 0
    check "... and wrote its report" "$(value ended_by)" SIGTERM
}

stream_intact() {
    check "the pedal took the update whole and well paced" "$(value verdict)" updated
    check "the stream is the image, byte for byte" "$(cmp -s "$dir/stream.syx" "$image" && echo same)" same
    check "the report's hash is the image's" "$(value stream_sha256)" "$(sha256sum "$image" | cut -d' ' -f1)"
    echo "  (update gaps: min $(value gap_ms_min) ms, median $(value gap_ms_median) ms, max $(value gap_ms_max) ms)"
}

scenario_success() {
    run success --fault healthy
    check "flashwell exits 0" "$updater_status" 0
    pedal_ended_well
    stream_intact
    check "the restarted pedal came back under its running name" "$(value ports_shown)" "Bramblet boot;Bramblet"
    # Wine lists the sequencer's ports once, when the program starts: the restarted pedal's new
    # ports, at the old ones' addresses, keep the old name there.
    local restarted=Bramblet
    [ -z "$wine_prefix" ] || restarted="flashwell-pedal - Bramblet boot"
    check "the updater found it again as \"$restarted\"" \
        "$(grep -c "^Restarted pedal found: $restarted\$" "$dir/flashwell.log" || true)" 1
    check "... and was asked its revision once" "$(value revision_queries)" 1
    check "it runs the new revision" "$(value revision_installed)" "$release_revision"
}

scenario_no-pedal() {
    run no-pedal --fault absent
    check "flashwell exits 255" "$updater_status" 255
    pedal_ended_well
    check "nothing showed, nothing arrived" "$(value ports_shown),$(value messages_received)" ",0"
}

scenario_never-comes-back() {
    # Its scenario is over once it has gone: it ends by itself, while flashwell still searches.
    run never-comes-back --fault never-comes-back --exit-after-restart 5
    check "flashwell exits 255" "$updater_status" 255
    check "the pedal ended by itself after its restart, with exit 0" "$pedal_status,$(value ended_by)" 0,exit-after-restart
    stream_intact
    check "the pedal's ports went and stayed away" "$(value ports_shown)" "Bramblet boot"
    check "no revision was asked of a pedal that is gone" "$(value revision_queries)" 0
}

scenario_wrong-revision() {
    run wrong-revision --fault wrong-revision
    check "flashwell exits 255" "$updater_status" 255
    pedal_ended_well
    stream_intact
    check "the pedal came back and reported its other revision" "$(value revision_queries),$(value revision_reported)" "1,$((release_revision - 1))"
}

scenario_noisy() {
    run noisy --fault noisy
    check "flashwell exits 0" "$updater_status" 0
    pedal_ended_well
    stream_intact
}

# The window's controls, where JUCE draws them (its own title bar is 26 pixels high).
update_button=(593 206)
close_button=(630 15)
window_size="650 x 270"

size_of() { xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w " x " h }'; }

scenario_window() {
    begin window --fault healthy
    updater_started=$(now)
    (
        run_updater
        echo "$updater_status" >"$dir/updater.status"
    ) &
    local updater_pid=$! wid="" size="" i
    # Wine also keeps a hidden 1 x 1 owner window of the same name: only the mapped one counts.
    for ((i = 0; i < 1200; i++)); do
        wid=$(xdotool search --onlyvisible --name '^Firmware Updater$' 2>/dev/null | head -n 1) || true
        [ -n "$wid" ] && break
        kill -0 "$updater_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "  (the window after $(since "$updater_started") s)"
    # The window is mapped before JUCE gives it its size.
    for ((i = 0; i < 300; i++)); do
        [ -n "$wid" ] || break
        size=$(size_of "$wid") || true
        [ "$size" = "$window_size" ] && break
        sleep 0.1
    done
    check "the window \"Firmware Updater\" opens at $window_size" "$size" "$window_size"
    # "update" is enabled once the search has found the pedal in boot mode: it is clicked until
    # the pedal sees the update begin (a click on the disabled button does nothing).
    for ((i = 0; i < 40; i++)); do
        [ -n "$wid" ] || break
        timeout 20 xdotool mousemove --window "$wid" "${update_button[@]}" click 1 2>/dev/null || true
        wait_for "$dir/pedal.log" "update begun" 5 && break
    done
    echo "  (\"update\" clicked $((i + 1)) time(s), the last $(since "$updater_started") s after the start)"
    local begun closed
    begun=$(now)
    wait_for "$dir/pedal.log" "update ended" 240 || true
    echo "  (update begin to update end: $(since "$begun") s, the erase wait included)"
    # After the restart the pedal is found again and asked its revision: its reply, which
    # goes to every reader of its port, shows when (or after 90 s, if it came before the
    # reader was up).
    if wait_for "$dir/pedal.log" "ports up: Bramblet\$" 60; then
        local reader readable
        # The restarted pedal's readable port, as "client:port".
        readable=$(aseqdump -l | awk '$NF == "Bramblet" { print $1 }' | paste -sd, -)
        stdbuf -oL aseqdump -p "${readable:-flashwell-pedal}" >"$dir/replies.txt" 2>&1 &
        reader=$!
        wait_for "$dir/replies.txt" "System exclusive *F0 00 4B 6E 00 1A 03" 90 || true
        # aseqdump sleeps in its read until the next event: only KILL ends it at once.
        kill -KILL "$reader" 2>/dev/null || true
        wait "$reader" 2>/dev/null || true
        echo "  (the restarted pedal answered the revision query $(since "$begun") s after the update began)"
        sleep 3
    fi
    if command -v import >/dev/null; then timeout 60 import -window root "$dir/screen.png" 2>/dev/null || true; fi
    [ -z "$wid" ] || timeout 20 xdotool mousemove --window "$wid" "${close_button[@]}" click 1 2>/dev/null || true
    closed=$(now)
    wait "$updater_pid" || true
    echo "  (closed; the updater ended $(since "$closed") s later)"
    updater_status=$(cat "$dir/updater.status" 2>/dev/null || echo none)
    end
    check "the close button ends it with 0" "$updater_status" 0
    pedal_ended_well
    stream_intact
    check "the restarted pedal came back under its running name" "$(value ports_shown)" "Bramblet boot;Bramblet"
    check "... and was asked its revision once" "$(value revision_queries)" 1
    check "it runs the new revision" "$(value revision_installed)" "$release_revision"
}

# --- the cable: a pedal plugged in late, pulled mid-stream, plugged in again -----------------

# pedal_at PATTERN [N]: the pedal's clock (seconds since its start) at its N-th line (1st)
# matching PATTERN; empty when there is none.
pedal_at() {
    sed -n "s/^flashwell-pedal \[\([0-9.]*\) s\]: $1/\1/p" "$dir/pedal.log" 2>/dev/null | sed -n "${2:-1}p"
}

# first_after PATTERN T: the pedal's clock at its first line matching PATTERN later than T.
first_after() {
    sed -n "s/^flashwell-pedal \[\([0-9.]*\) s\]: $1/\1/p" "$dir/pedal.log" 2>/dev/null |
        awk -v t="$2" '$1 > t { print; exit }'
}

# within SECONDS COMMAND...: true once COMMAND holds, tried every 50 ms until SECONDS (whole)
# have passed on the guest's clock: under emulation a poll can take a second of its own, so a
# count of polls would wait many times longer when the thing never comes.
within() {
    local deadline=$((${EPOCHREALTIME/./} + $1 * 1000000))
    shift
    while ((${EPOCHREALTIME/./} < deadline)); do
        "$@" && return 0
        sleep 0.05
    done
    "$@"
}

has_lines() { [ "$(grep -c -- "$2" "$1" 2>/dev/null)" -ge "$3" ]; }

# wait_count FILE PATTERN N SECONDS: true once N lines of FILE match.
wait_count() { within "$4" has_lines "$1" "$2" "$3"; }

# asked_after T: true once the pedal heard an identify request later than T on its clock;
# leaves the time in $found.
asked_after() {
    found=$(first_after 'identify request [0-9]*$' "$1")
    [ -n "$found" ]
}

# between A B: B - A in seconds, to two places; empty when either is.
between() {
    [ -n "$1" ] && [ -n "$2" ] && awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'
}

# at_most SECONDS LIMIT: 1 when SECONDS is there and no more than LIMIT.
at_most() {
    [ -n "$1" ] && awk -v s="$1" -v l="$2" 'BEGIN { print (s <= l) ? 1 : 0 }' || echo 0
}

# open_window: the updater without --autoupdate, in the background; waits for its window.
# Leaves $updater_pid and $wid (empty when no window came).
open_window() {
    (
        run_updater
        echo "$updater_status" >"$dir/updater.status"
    ) &
    updater_pid=$!
    updater_started=$(now)
    wid=""
    local i
    for ((i = 0; i < 1200; i++)); do
        wid=$(xdotool search --onlyvisible --name '^Firmware Updater$' 2>/dev/null | head -n 1) || true
        [ -n "$wid" ] && break
        kill -0 "$updater_pid" 2>/dev/null || break
        sleep 0.1
    done
    # The window is mapped before JUCE gives it its size, and lays out its controls then.
    for ((i = 0; i < 300; i++)); do
        [ -n "$wid" ] || break
        [ "$(size_of "$wid")" = "$window_size" ] && break
        sleep 0.1
    done
    echo "  (the window after $(since "$updater_started") s)"
    check "the window opened" "$([ -n "$wid" ] && echo yes)" yes
}

click_update() { [ -z "$wid" ] || timeout 20 xdotool mousemove --window "$wid" "${update_button[@]}" click 1 2>/dev/null || true; }

# update_begun N SECONDS: true once the pedal has said "update begun" N times.
update_begun() { wait_count "$dir/pedal.log" "update begun" "$1" "$2"; }

# close_window: the close button, then the updater's end (killed after 60 s); leaves $updater_status.
close_window() {
    [ -z "$wid" ] || timeout 20 xdotool mousemove --window "$wid" "${close_button[@]}" click 1 2>/dev/null || true
    local closed i
    closed=$(now)
    for ((i = 0; i < 600; i++)); do
        kill -0 "$updater_pid" 2>/dev/null || break
        sleep 0.1
    done
    # timeout(1) passes the signal on to the updater.
    kill -0 "$updater_pid" 2>/dev/null && pkill -TERM -P "$updater_pid" 2>/dev/null
    wait "$updater_pid" 2>/dev/null || true
    echo "  (closed; the updater ended $(since "$closed") s later)"
    updater_status=$(cat "$dir/updater.status" 2>/dev/null || echo none)
}

# run_updater_stamped ARGS...: as run_updater for the Linux program, with each line of its
# standard output stamped as it came (flashwell.stamped) and its standard error apart.
run_updater_stamped() {
    updater_started=$(now)
    timeout 400 "$flashwell" "$@" 2>"$dir/flashwell.err" |
        while IFS= read -r line; do echo "$EPOCHREALTIME $line"; done >"$dir/flashwell.stamped"
    updater_status=${PIPESTATUS[0]}
    cut -d' ' -f2- "$dir/flashwell.stamped" >"$dir/flashwell.log"
    echo "  (the updater ran $(since "$updater_started") s)"
}

scenario_late-pedal() {
    begin late-pedal none
    open_window
    # The window has looked and found nothing; then the cable goes in, 4 s after the pedal
    # program started (it takes a while to start in the guest).
    answers_reader=no start_pedal --appear-after 4000
    local plugged
    found=""
    plugged=$(pedal_at 'ports up: Bramblet boot$')
    [ -z "$plugged" ] || within 10 asked_after "$plugged" || true
    echo "  (plug-in to the device line, as the pedal heard the identify request: $(between "$plugged" "$found" || echo never) s)"
    check "the pedal plugged in was asked within 2 s: the device line shows it" "$(at_most "$(between "$plugged" "$found")" 2)" 1
    # "update" is enabled by then: one click 2 s after the plug-in begins the update.
    sleep "$(awk -v p="$pedal_started" -v u="$plugged" -v n="$(now)" 'BEGIN { d = p + u + 2 - n; print (d > 0) ? d : 0 }')"
    click_update
    check "one click on \"update\" 2 s after the plug-in began the update" "$(update_begun 1 10 && echo began)" began
    close_window
    end
    pedal_ended_well
    check "its ports showed once, late" "$(value ports_shown)" "Bramblet boot"
}

scenario_pulled-unattended() {
    begin pulled-unattended --vanish-after 120
    run_updater_stamped --autoupdate
    local pulled result
    pulled=$(awk '/ports down: Bramblet boot$/ { print $1; exit }' "$dir/pedal.stamped")
    result=$(awk '$2 == "Result:" { print $1 }' "$dir/flashwell.stamped" | tail -n 1)
    echo "  (the cable pulled to the Result line: $(between "$pulled" "$result" || echo never) s)"
    end
    check "flashwell exits 255" "$updater_status" 255
    check "its last line gives the reason" "$(tail -n 1 "$dir/flashwell.log")" \
        "Result: failure (the pedal was disconnected during the update)"
    check "the run was over within 3 s of the pull" "$(at_most "$(between "$pulled" "$result")" 3)" 1
    pedal_ended_well
    check "the pedal took 120 update data messages, then its cable came out" \
        "$(value data_messages),$(value phase),$(value ports_shown)" "120,unplugged,Bramblet boot"
    check "nothing reached its ports after the pull" "$(value messages_while_unplugged)" 0
}

scenario_pulled-window() {
    begin pulled-window --vanish-after 120 --back-after 3000
    open_window
    local i
    for ((i = 0; i < 40; i++)); do
        click_update
        update_begun 1 5 && break
    done
    echo "  (\"update\" clicked $((i + 1)) time(s))"
    # The erase wait, then 120 messages: the cable comes out, and goes in again 3 s later.
    wait_count "$dir/pedal.log" "cable pulled" 1 120 || true
    wait_count "$dir/pedal.log" 'ports up: Bramblet boot$' 2 30 || true
    local pulled back
    found=""
    pulled=$(pedal_at 'ports down: Bramblet boot$')
    back=$(pedal_at 'ports up: Bramblet boot$' 2)
    [ -z "$back" ] || within 10 asked_after "$back" || true
    echo "  (pulled at ${pulled:-never} s of the pedal's clock; back $(between "$pulled" "$back" || echo never) s later; asked $(between "$back" "$found" || echo never) s after that)"
    # The device line and the button follow the answer at once.
    sleep 0.5
    check "the pedal back in boot mode was asked within 2 s: the device line shows it" "$(at_most "$(between "$back" "$found")" 2)" 1
    # The button is back: the whole update again, to its end and the revision.
    for ((i = 0; i < 12; i++)); do
        click_update
        update_begun 2 5 && break
    done
    echo "  (\"update\" clicked $((i + 1)) time(s) for the second update)"
    wait_count "$dir/pedal.log" "update ended" 1 240 || true
    wait_count "$dir/pedal.log" "revision query" 1 60 && sleep 2
    if command -v import >/dev/null; then timeout 60 import -window root "$dir/screen.png" 2>/dev/null || true; fi
    close_window
    end
    check "the close button ends it with 0" "$updater_status" 0
    pedal_ended_well
    check "nothing reached the pedal's ports while its cable was out" "$(value messages_while_unplugged)" 0
    check "its ports: boot mode, boot mode again, restarted" "$(value ports_shown)" "Bramblet boot;Bramblet boot;Bramblet"
    check "two updates began, the second from its begin" "$(value updates_begun)" 2
    stream_intact
    check "the restarted pedal was asked its revision once" "$(value revision_queries)" 1
    check "it runs the new revision" "$(value revision_installed)" "$release_revision"
}

scenario_midi-through() {
    modprobe snd-seq-dummy
    local dump=$VM_RESULTS/midi-through-echo.txt dump_pid
    mkdir -p "$VM_RESULTS/midi-through"
    # What comes out of Midi Through: whatever the updater sends it, echoed.
    stdbuf -oL aseqdump -p 14:0 >"$dump" 2>&1 &
    dump_pid=$!
    wait_for "$dump" Source 30 || true
    run midi-through --fault healthy
    kill -KILL "$dump_pid" 2>/dev/null || true
    wait "$dump_pid" 2>/dev/null || true
    mv "$dump" "$dir/through.txt"
    check "Midi Through was listed" "$(grep -c "'Midi Through Port-0'" "$dir/ports.txt")" 1
    # The pedal's pair, named for boot mode, goes first; the search after the restart skips
    # ports that were there before the update: Midi Through is never asked.
    check "no identify request went into Midi Through: the pedal in boot mode first, the port skipped after the restart" \
        "$(grep -ci 'System exclusive.*F0 00 4B 6E 00 1A 00 F7' "$dir/through.txt")" 0
    check "flashwell exits 0" "$updater_status" 0
    pedal_ended_well
    stream_intact
    # Each search asks every pair once. On Linux the pedal's ports are listed only while they
    # are there: it hears the two searches that found it. Wine lists the ports it saw when the
    # program started, so a search while the pedal restarts may reach it too early as well.
    local requests searches
    requests=$(value identify_requests)
    searches=$((1 + $(grep -c '^Looking for the restarted pedal' "$dir/flashwell.log" || true)))
    if [ -n "$wine_prefix" ]; then
        check "the pedal heard one identify request a search, at most ($searches searches)" \
            "$((requests >= 2 && requests <= searches))" 1
    else
        check "the pedal heard one identify request a search that found it" "$requests" 2
    fi
}

scenario_other-ports() {
    modprobe snd-virmidi
    run other-ports --fault healthy
    check "four silent ports of other devices were listed" "$(grep -c 'VirMIDI' "$dir/ports.txt")" 4
    check "flashwell exits 0" "$updater_status" 0
    pedal_ended_well
    stream_intact
}

in_guest() {
    [ "${VM_GUEST:-}" = 1 ] || { echo "pedal_scenarios.sh: --in-guest runs only inside the VM" >&2; exit 2; }
    set +e # every check runs and reports
    flashwell=$1 pedal=$2 image=$3 wine_prefix=""
    local s default=${all_scenarios/ window midi-through/ $linux_scenarios midi-through}
    # The image's revision, as the build that made the pedal wrote it down.
    local facts
    facts=$(dirname "$pedal")/generated/firmware/BuiltInImage.h
    release_revision=$(sed -n 's/.* int revision = \([0-9]*\);.*/\1/p' "$facts" 2>/dev/null)
    [ -n "$release_revision" ] || { echo "cannot read the image's revision from $facts"; exit 1; }
    : >"$VM_RESULTS/times.txt"
    local display_started
    display_started=$(now)
    start_display
    echo "(Xvfb ready after $(since "$display_started") s)"
    if [ $# -ge 4 ]; then
        # Wine's own programs start with the server, once for the boot; the program is copied
        # to drive C: so that cmd's command line needs no quotes (a path may hold blanks).
        local wine_started
        wine_started=$(now)
        wine_prefix=$("$here/wine_prefix.sh" guest "$4")
        echo "(Wine's prefix laid out after $(since "$wine_started") s)"
        export WINEPREFIX=$wine_prefix WINEDLLOVERRIDES="mscoree,mshtml="
        mkdir -p "$wine_prefix/drive_c/flashwell"
        cp "$flashwell" "$wine_prefix/drive_c/flashwell/flashwell.exe"
        "$wine" wineboot >"$VM_RESULTS/wineboot.log" 2>&1 || true
        echo "(Wine's prefix laid out and its services up after $(since "$wine_started") s)"
        default=$all_scenarios
    fi
    for s in ${PEDAL_SCENARIOS:-$default}; do
        if [ -n "$wine_prefix" ] && [[ " $linux_scenarios " == *" $s "* ]]; then
            echo "== $s: skipped, for the Linux program only"
            continue
        fi
        "scenario_$s"
    done
    verdict "$VM_RESULTS"
}

if [ "${1:-}" = --in-guest ]; then
    shift
    in_guest "$@"
    exit
fi

# ------------------------------------------------------------------------------ on the host --
[ $# -eq 3 ] || { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
flashwell=$(readlink -f "$1")
pedal=$(readlink -f "$2")
image=$(readlink -f "$3")

status=0
"$here/vm.sh" check || status=$?
[ "$status" -eq 0 ] || exit "$status"

for s in ${PEDAL_SCENARIOS:-}; do
    [[ " $all_scenarios $linux_scenarios " == *" $s "* ]] ||
        { echo "pedal_scenarios.sh: no scenario \"$s\" (known: $all_scenarios $linux_scenarios)" >&2; exit 2; }
done

guest_args=("$flashwell" "$pedal" "$image")
# The programs and the image may lie outside the checkout, under a folder the guest covers.
vm_args=(-r "$(dirname "$flashwell")" -r "$(dirname "$pedal")" -r "$(dirname "$image")")
if [[ "$flashwell" == *.exe ]]; then
    results=${PEDAL_RESULTS:-$(dirname "$flashwell")/realmidi/pedal-scenarios}
    prefix=$("$here/wine_prefix.sh" make) || exit 125
    guest_args+=("$prefix")
    vm_args+=(-r "$prefix")
    # -smap,-smep: with them, TCG's guest kernel oopses in Wine's processes.
    export VM_CPU=${VM_CPU:-max,-smap,-smep}
else
    results=${PEDAL_RESULTS:-${VM_BUILD_DIR:-$(dirname "$flashwell")}/realmidi/pedal-scenarios}
fi
rm -rf "$results"
mkdir -p "$results"

# One boot for them all: the snd-seq modules beyond snd-seq itself are loaded on the way.
VM_RESULTS=$results "$here/vm.sh" run -v -t "${PEDAL_SCENARIOS_TIMEOUT:-1800}" -e PEDAL_SCENARIOS "${vm_args[@]}" \
    -- "$here/pedal_scenarios.sh" --in-guest "${guest_args[@]}" || status=$?
echo "results: $results"
exit "$status"
