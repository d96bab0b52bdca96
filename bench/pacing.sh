#!/usr/bin/env bash
# Pacing benchmark (not a test): how the updater, built as shipped (Release), paces a real-time
# update of the emulated pedal, what that costs, and how soon its window shows.
#   bench/pacing.sh [--wine] [RUNS]    RUNS: start-to-window measurements (default 5)
# Prints, for an unattended run (flashwell-demo --autoupdate, 40 ms pacing) and an interactive
# one (flashwell-pacing-bench, 50 ms pacing): the gaps between the pedal's arrivals and the
# stream time against the ideal, with the unattended run's CPU time and peak memory; with
# --wine, beside the host's, the same unattended run of the Windows build's flashwell-demo.exe
# under Wine (windows/build.sh makes it). Then the time from start to the window being shown
# and the size of flashwell. Builds build-bench/ (Release) first; starts Xvfb when there is no
# display. Fails only when a gap between two messages is shorter than the nominal pacing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

all_arguments=("$@")
wine_too=0
if [ "${1:-}" = "--wine" ]; then
    wine_too=1
    shift
fi
runs="${1:-5}"
dir=build-bench
windows_demo=build-windows/flashwell-demo.exe

if [ -z "${FLASHWELL_BENCH_BUILT:-}" ]; then
    need_packages "${FLASHWELL_PACKAGES[@]}" time binutils
    [ $wine_too -eq 0 ] || need_packages wine64
    launcher=()
    compiler_cache
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -G Ninja -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
    fi
    cmake --build "$dir" --target flashwell flashwell-demo flashwell-pacing-bench
    export FLASHWELL_BENCH_BUILT=1
fi

if [ -z "${DISPLAY:-}" ]; then
    with_display "$0" "${all_arguments[@]}"
    exit
fi

work=$(mktemp -d)
wineserver_pid=
cleanup() {
    if [ -n "$wineserver_pid" ]; then
        WINEPREFIX="$work/prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
        wait "$wineserver_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# One instance per machine: another run of the program may hold the lock for a while.
# run_alone REPORT CMD...: retries until CMD has written REPORT.
run_alone() {
    local report="$1"
    shift
    for _ in $(seq 20); do
        rm -f "$report"
        "$@" || true
        [ -s "$report" ] && return 0
        echo "(another instance holds the lock; trying again)" >&2
        sleep 5
    done
    echo "could not run: $*" >&2
    return 1
}

# gaps < REPORT: the gaps after each data message, sorted: the arrivals are t0 the identify
# request, t1 the update begin, t2..t379 the data messages, t380 the update end; a gap runs
# from a data message to the next message (378 of them).
gaps() {
    grep '^arrival_ms=' | cut -d= -f2 | tr ',' '\n' |
        awk 'NR >= 3 && NR <= 381 { if (NR > 3) print $1 - last; last = $1 }' | sort -g
}

# figures NOMINAL_MS BEGIN_WAIT_MS REPORT: one line, "median p99 min max below begin stream
# stream-against-ideal" (ms; the ideal is BEGIN_WAIT + 378 x NOMINAL), or "-" for each when the
# report holds no whole stream.
figures() {
    local nominal="$1" begin_wait="$2" report="$3"
    gaps <"$report" | awk -v nominal="$nominal" '
        { g[NR] = $1; if ($1 < nominal) below++ }
        END {
            if (NR != 378) { print "- - - - - "; exit }
            p99 = int(0.99 * NR); if (p99 < 0.99 * NR) p99++
            printf "%.3f %.3f %.3f %.3f %d ", g[int((NR + 1) / 2)], g[p99], g[1], g[NR], below + 0
        }'
    grep '^arrival_ms=' "$report" | cut -d= -f2 | tr ',' '\n' | awk -v nominal="$nominal" -v wait="$begin_wait" '
        NR == 2 { begin = $1 } NR == 3 { first = $1 } NR == 381 { end = $1 }
        END {
            if (NR < 381) { print "- - -"; exit }
            ideal = wait + 378 * nominal
            printf "%.3f %.1f %+.1f\n", first - begin, end - begin, end - begin - ideal
        }'
}

# usage TIME_FILE: "CPU user system wall peak-KiB" from /usr/bin/time -v.
usage() {
    awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } /Elapsed \(wall clock\)/ { w = $2 }
                /Maximum resident set size/ { m = $2 }
                END { printf "%.2f %.2f %.2f %s %d\n", u + s, u, s, w, m }' "$1"
}

# ticks PID: the CPU time PID has used so far, in clock ticks.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

echo "Measuring (this takes a minute or two)..." >&2

# --- the unattended update on the host ---------------------------------------------------------
run_alone "$work/host.txt" env FLASHWELL_DEMO_REPORT="$work/host.txt" \
    /usr/bin/time -v -o "$work/host-time.txt" "$dir/flashwell-demo" --autoupdate >/dev/null 2>&1
read -r h_med h_p99 h_min h_max h_below h_begin h_stream h_over <<<"$(figures 40 0 "$work/host.txt")"
read -r h_cpu h_user h_sys h_wall h_rss <<<"$(usage "$work/host-time.txt")"
h_pedal="$(grep -E '^(complete|paced)=' "$work/host.txt" | cut -d= -f2 | tr '\n' ' ')"

# --- the same under Wine -------------------------------------------------------------------
w_med=- w_p99=- w_min=- w_max=- w_below=0 w_begin=- w_stream=- w_over=- w_cpu=- w_user=- w_sys=- w_wall=- w_rss=0
w_pedal="- -" w_server=- wine_note=
if [ $wine_too -eq 1 ] && [ ! -f "$windows_demo" ]; then
    wine_note="no $windows_demo (windows/build.sh makes it): Wine left out"
elif [ $wine_too -eq 1 ]; then
    export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    # A server of this script's own, in the foreground, so that its CPU time can be read.
    mkdir -p "$WINEPREFIX"
    /usr/lib/wine/wineserver -f -p &
    wineserver_pid=$!
    /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
    server_before=$(ticks "$wineserver_pid")
    windows_report="Z:$(echo "$work/wine.txt" | tr / '\\')"
    FLASHWELL_DEMO_REPORT="$windows_report" timeout 300 \
        /usr/bin/time -v -o "$work/wine-time.txt" /usr/lib/wine/wine64 "$windows_demo" --autoupdate >/dev/null 2>&1 || true
    w_server=$(echo "$(ticks "$wineserver_pid") $server_before $(getconf CLK_TCK)" | awk '{ printf "%.2f", ($1 - $2) / $3 }')
    if [ -s "$work/wine.txt" ]; then
        tr -d '\r' <"$work/wine.txt" >"$work/wine-unix.txt"
        read -r w_med w_p99 w_min w_max w_below w_begin w_stream w_over <<<"$(figures 40 0 "$work/wine-unix.txt")"
        read -r w_cpu w_user w_sys w_wall w_rss <<<"$(usage "$work/wine-time.txt")"
        w_pedal="$(grep -E '^(complete|paced)=' "$work/wine-unix.txt" | cut -d= -f2 | tr '\n' ' ')"
    else
        wine_note="flashwell-demo.exe wrote no report under Wine"
    fi
fi

mib() { awk -v k="$1" 'BEGIN { if (k > 0) printf "%.1f MiB", k / 1024; else print "-" }'; }
row() { printf "  %-44s %-26s %s\n" "$1" "$2" "$3"; }

echo "== unattended update, 40 ms pacing: flashwell-demo --autoupdate, real time ($dir, Release)"
row "" "host" "$([ $wine_too -eq 1 ] && echo "Wine (flashwell-demo.exe)")"
row "pedal: complete, paced (1 = yes)" "$h_pedal" "$([ $wine_too -eq 1 ] && echo "$w_pedal")"
row "gap after each data message: median" "$h_med ms" "$([ $wine_too -eq 1 ] && echo "$w_med ms")"
row "99th percentile" "$h_p99 ms" "$([ $wine_too -eq 1 ] && echo "$w_p99 ms")"
row "minimum" "$h_min ms" "$([ $wine_too -eq 1 ] && echo "$w_min ms")"
row "maximum" "$h_max ms" "$([ $wine_too -eq 1 ] && echo "$w_max ms")"
row "gaps below 40 ms (of 378)" "$h_below" "$([ $wine_too -eq 1 ] && echo "$w_below")"
row "gap after the update begin (no wait)" "$h_begin ms" "$([ $wine_too -eq 1 ] && echo "$w_begin ms")"
row "stream time; against 378 x 40 = 15120 ms" "$h_stream ms ($h_over)" "$([ $wine_too -eq 1 ] && echo "$w_stream ms ($w_over)")"
row "CPU time, user + system (pedal included)" "$h_cpu s ($h_user + $h_sys)" \
    "$([ $wine_too -eq 1 ] && echo "$w_cpu s ($w_user + $w_sys), wineserver $w_server s")"
row "peak resident memory" "$(mib "$h_rss")" "$([ $wine_too -eq 1 ] && mib "$w_rss")"
row "wall clock of the run" "$h_wall" "$([ $wine_too -eq 1 ] && echo "$w_wall")"
[ -z "$wine_note" ] || echo "  ($wine_note)"

# --- the interactive update on the host ---------------------------------------------------------
"$dir/tests/flashwell-pacing-bench" >"$work/interactive.txt" || true
read -r i_med i_p99 i_min i_max i_below i_begin i_stream i_over <<<"$(figures 50 20000 "$work/interactive.txt")"
echo "== interactive update, 50 ms pacing: flashwell-pacing-bench, real time, host"
row "pedal: complete, paced (1 = yes)" "$(grep -E '^(complete|paced)=' "$work/interactive.txt" | cut -d= -f2 | tr '\n' ' ')" ""
row "gap after each data message: median" "$i_med ms" ""
row "99th percentile" "$i_p99 ms" ""
row "minimum" "$i_min ms" ""
row "maximum" "$i_max ms" ""
row "gaps below 50 ms (of 378)" "$i_below" ""
row "gap after the update begin (20 s wait)" "$i_begin ms" ""
row "stream time; against 20000 + 378 x 50" "$i_stream ms ($i_over)" ""

# --- start to window -------------------------------------------------------------------------
echo "== start to window shown: $dir/flashwell, interactive, $runs runs"
times=()
for _ in $(seq "$runs"); do
    for _ in $(seq 20); do
        start=$(date +%s%N)
        "$dir/flashwell" >/dev/null 2>&1 &
        app=$!
        # Looked for as fast as xdotool answers (one search takes some 20 ms here); its own
        # --sync only looks again every half second, too coarse for this.
        found=0
        while [ $(($(date +%s%N) - start)) -lt 20000000000 ]; do
            if xdotool search --onlyvisible --name '^Firmware Updater$' >/dev/null 2>&1; then
                shown=$(date +%s%N)
                found=1
                break
            fi
            kill -0 "$app" 2>/dev/null || break # a second instance ends at once, without a window
        done
        kill "$app" 2>/dev/null || true
        wait "$app" 2>/dev/null || true
        if [ $found -eq 1 ]; then
            times+=($(((shown - start) / 1000000)))
            break
        fi
        echo "(another instance holds the lock; trying again)" >&2
        sleep 5
    done
    sleep 0.5
done
if [ ${#times[@]} -gt 0 ]; then
    printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "  start to window: median %d ms, min %d ms, max %d ms (%d runs)\n", t[int((NR + 1) / 2)], t[1], t[NR], NR }'
else
    echo "  start to window: not measured (another instance held the lock throughout)"
fi

echo "== binary size: $dir/flashwell (Release)"
strip -o "$work/flashwell.stripped" "$dir/flashwell"
echo "  unstripped: $(stat -c %s "$dir/flashwell") bytes; stripped: $(stat -c %s "$work/flashwell.stripped") bytes"

[ "$h_below" = 0 ] && [ "$i_below" = 0 ] && [ "$w_below" = 0 ]
