#!/usr/bin/env bash
# Idle cost benchmark (not a test): the CPU time a window that only watches the MIDI ports
# takes, with no pedal and with the emulated pedal there, in the Release build.
#   bench/idle.sh [SECONDS]    SECONDS: how long each window stays open (default 60)
# Prints, for `flashwell` (the computer's MIDI ports) and `flashwell-demo` (an emulated pedal
# in boot mode), the user and system CPU time over the whole open time, start-up included, and
# the same for the start-up alone (the first 3 s), so the watch's share is the difference.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

seconds="${1:-60}"
dir=build-bench # the Release build the pacing benchmark uses too

if [ -z "${FLASHWELL_BENCH_BUILT:-}" ]; then
    need_packages "${FLASHWELL_PACKAGES[@]}"
    if [ ! -f "$dir/build.ninja" ]; then
        compiler_cache
        cmake -G Ninja -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
    fi
    cmake --build "$dir" --target flashwell flashwell-demo
    export FLASHWELL_BENCH_BUILT=1
fi

if [ -z "${DISPLAY:-}" ]; then
    with_display "$0" "$@"
    exit
fi

# cpu_ms PID: the process's user+system CPU time so far, in milliseconds.
cpu_ms() {
    local ticks
    ticks=$(awk '{ print $14 + $15 }' "/proc/$1/stat")
    echo $((ticks * 1000 / $(getconf CLK_TCK)))
}

# open_for PROGRAM SECONDS: CPU milliseconds of an interactive window left alone that long.
open_for() {
    "$1" >/dev/null 2>&1 &
    local pid=$! used
    sleep "$2"
    used=$(cpu_ms "$pid")
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
    echo "$used"
}

printf '%-16s %12s %12s %14s\n' program "start (3 s)" "open ${seconds} s" "watch, per min"
for program in flashwell flashwell-demo; do
    start=$(open_for "$dir/$program" 3)
    whole=$(open_for "$dir/$program" "$seconds")
    per_minute=$(( (whole - start) * 60 / (seconds - 3) ))
    printf '%-16s %10s ms %10s ms %11s ms\n' "$program" "$start" "$whole" "$per_minute"
done
