#!/usr/bin/env bash
# Wine 8.0's fault at the end of a process that used its ALSA MIDI driver, kept as a fact that
# a test watches: in one boot of the VM (vm.sh), with "Midi Through" on the real sequencer, the
# smallest winmm program (wine_midi_exit.c, cross-built here) runs under Wine:
#   - without MIDI (any argument): it ends at once with its 7;
#   - with MIDI, three times by itself: the process ends late, 3 to 12 s after the program
#     returned with the machine's load, and wine64's status is then the program's 7 or, now and
#     then, 139 (a segmentation fault: seen in 1 of 2, 1 of 3, 0 of 3 runs here);
#   - with MIDI, through `cmd /c`: the program's own exit code, 7, and its output.
# The checks fail when this changes: when neither a crash nor a late end shows (Wine mended; then the Windows
# scenarios in pedal_scenarios.sh may read flashwell.exe's exit code from wine64 itself), when
# wine64 returns anything but 7 or 139, or when the route through cmd, which the scenarios use,
# loses the program's code. Only with a display: without one, Wine's explorer fails to start and
# the same program ended at once with its own 7.
#
#   wine_exit_crash.sh OUT_DIR [FLASHWELL_PEDAL]
# The program and the results go to OUT_DIR/realmidi/. With flashwell-pedal, the pedal's ports
# are there too, and the names Wine gives the devices are checked: "client - port" when that
# fits in 31 characters, the port alone otherwise.
#
# Exit: 0 all held, 1 one failed, 77 this machine cannot run the VM (skipped), others from vm.sh.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
crash_status=139 # what wine64 returns for a program that used MIDI, as long as Wine crashes
program_status=7 # what wine_midi_exit.c returns

# shellcheck source=scripts/common.sh
source "$here/../../scripts/common.sh"
failures=0
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

in_guest() {
    local exe=$1 cached=$2 pedal=${3:-} prefix status started pedal_pid=""
    set +e # every check runs and reports
    # Wine's own programs (explorer, the RPC service) need a display, as Flashwell does: without
    # one they fail, each after its own wait.
    start_xvfb 60 || { echo "Xvfb did not start"; exit 1; }
    export DISPLAY=$XVFB_DISPLAY
    prefix=$("$here/wine_prefix.sh" guest "$cached")
    export WINEPREFIX=$prefix WINEDLLOVERRIDES="mscoree,mshtml="
    cp "$exe" "$prefix/drive_c/wine_midi_exit.exe"
    # Wine's own programs first, so that the runs below time the program, not Wine's start.
    /usr/lib/wine/wine64 wineboot >"$VM_RESULTS/wineboot.log" 2>&1 || true
    if [ -n "$pedal" ]; then
        "$pedal" --timeout 600 >"$VM_RESULTS/pedal.log" 2>&1 &
        pedal_pid=$!
        for _ in $(seq 600); do
            grep -q "ports up" "$VM_RESULTS/pedal.log" && break
            sleep 0.1
        done
    fi

    # run_direct NAME ARGS...: wine64 C:\wine_midi_exit.exe ARGS; sets status and took (s).
    run_direct() {
        local name=$1 t0
        shift
        t0=$(now)
        status=0
        WINEDEBUG=warn+midi timeout 120 /usr/lib/wine/wine64 'C:\wine_midi_exit.exe' "$@" \
            >"$VM_RESULTS/$name.out" 2>"$VM_RESULTS/$name-wine.log" || status=$?
        took=$(since "$t0")
        echo "  ($name: wine64's status $status after $took s)"
    }

    echo "== without MIDI: wine64 C:\\wine_midi_exit.exe --no-midi"
    local took control crashes=0 others=0 earliest=""
    run_direct no-midi --no-midi
    control=$took
    check "without MIDI, wine64 gives the program's 7" "$status" "$program_status"

    echo "== with MIDI, by itself, three times: wine64 C:\\wine_midi_exit.exe"
    for i in 1 2 3; do
        run_direct "direct-$i"
        case $status in
            "$program_status") ;;
            "$crash_status") crashes=$((crashes + 1)) ;;
            *) others=$((others + 1)) ;;
        esac
        if [ -z "$earliest" ] || awk -v a="$took" -v b="$earliest" 'BEGIN { exit !(a < b) }'; then earliest=$took; fi
    done
    tr -d '\r' <"$VM_RESULTS/direct-1.out" | sed 's/^/  program: /'
    check "the program met MIDI devices and opened them all" \
        "$(tr -d '\r' <"$VM_RESULTS/direct-1.out" | awk '/^inputs/ { print ($2 > 0 && $6 == $2 + $4) ? "yes" : $0 }')" yes
    local side
    for side in input output; do
        check "Wine names \"Midi Through\"'s port by the port alone (34 characters with the client): an $side" \
            "$(tr -d '\r' <"$VM_RESULTS/direct-1.out" | grep -cx "$side: Midi Through Port-0")" 1
        [ -z "$pedal" ] || check "Wine names the pedal's port \"client - port\" (31 characters): an $side" \
            "$(tr -d '\r' <"$VM_RESULTS/direct-1.out" | grep -cx "$side: flashwell-pedal - Bramblet boot")" 1
    done
    echo "  Wine's crash at the end (status $crash_status) came in $crashes of 3 runs"
    check "wine64 gives the program's $program_status or Wine's crash, $crash_status, nothing else" "$others" 0
    # The fault shows as a crash in some runs and as a late end in all of them, by 3 to 12 s with
    # the machine's load: it is still there while either shows. Only a quick, clean end of all
    # three runs says Wine has changed (1 s: far below the least delay seen).
    if [ "$crashes" -gt 0 ] || awk -v a="$earliest" -v c="$control" 'BEGIN { exit !(a - c >= 1) }'; then
        echo "ok   Wine's fault at exit is still there: $crashes crash(es), ${earliest} s at the earliest, ${control} s without MIDI"
    else
        echo "FAIL Wine's fault at exit is gone: no crash, and ${earliest} s at the earliest (${control} s without"
        echo "     MIDI): if Wine's fault at exit is gone, flashwell.exe's exit code can be read from wine64"
        echo "     itself: update this test, pedal_scenarios.sh, windows/README.md and"
        echo "     tests/realmidi/README.md."
        failures=$((failures + 1))
    fi

    echo "== through cmd: wine64 cmd /c C:\\wine_midi_exit.exe"
    started=$(now)
    status=0
    WINEDEBUG=warn+midi timeout 120 /usr/lib/wine/wine64 cmd /c 'C:\wine_midi_exit.exe' \
        >"$VM_RESULTS/cmd.out" 2>"$VM_RESULTS/cmd-wine.log" || status=$?
    echo "  (wine64 ran $(since "$started") s)"
    check "cmd /c gives the program's own exit code" "$status" "$program_status"
    check "... and its output" "$(tr -d '\r' <"$VM_RESULTS/cmd.out" | grep -c '^inputs')" 1

    /usr/lib/wine/wineserver -k || true
    if [ -n "$pedal_pid" ]; then
        kill "$pedal_pid" 2>/dev/null || true
        wait "$pedal_pid" 2>/dev/null || true
    fi
    verdict "$VM_RESULTS"
}

if [ "${1:-}" = --in-guest ]; then
    shift
    in_guest "$@"
    exit
fi

# ------------------------------------------------------------------------------ on the host --
[ $# -ge 1 ] && [ $# -le 2 ] || { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
status=0
"$here/vm.sh" check || status=$?
[ "$status" -eq 0 ] || exit "$status"
out=$(realpath -m "$1")/realmidi
results=$out/wine-exit-crash
rm -rf "$results"
mkdir -p "$results"
x86_64-w64-mingw32-gcc -O2 -Wall -o "$out/wine_midi_exit.exe" "$here/wine_midi_exit.c" -lwinmm
prefix=$("$here/wine_prefix.sh" make)
guest_args=("$out/wine_midi_exit.exe" "$prefix")
[ $# -lt 2 ] || guest_args+=("$(readlink -f "$2")")

# -smap,-smep: with them, TCG's guest kernel oopses in Wine's processes.
VM_CPU=${VM_CPU:-max,-smap,-smep} VM_RESULTS=$results "$here/vm.sh" run -t 600 -m snd-seq-dummy -r "$prefix" -w "$out" \
    -- "$here/wine_exit_crash.sh" --in-guest "${guest_args[@]}" || status=$?
echo "results: $results"
exit "$status"
