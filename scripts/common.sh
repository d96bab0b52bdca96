# Shared by run.sh and test.sh: install what is missing, build, and find a display.
# shellcheck shell=bash

# shellcheck disable=SC2034 # read by the scripts that source this file
FLASHWELL_PACKAGES=(build-essential cmake ninja-build pkg-config ccache juce-modules-source
                    libgtest-dev libgmock-dev xvfb xauth xdotool x11-utils imagemagick clang-format shellcheck)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# need_packages NAME...: installs the Debian packages that are not installed yet.
need_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get update -q
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}

# check DESCRIPTION ACTUAL EXPECTED: one line, "ok" or "FAIL" with both values; a failure sets
# fail=1 for the script's exit, counts in failures and returns 1, so that `check ... ||
# show-details` works (a script that goes on after a failed check runs without set -e).
check() {
    if [ "$2" = "$3" ]; then
        echo "ok   $1"
    else
        echo "FAIL $1: expected $3, got $2"
        fail=1
        failures=$((${failures:-0} + 1))
        return 1
    fi
}

# verdict RESULTS: the last word of a run of checks: how many failed (then exit 1), or that all
# held; RESULTS is where to look.
verdict() {
    [ "${failures:-0}" -eq 0 ] || { echo "$failures check(s) failed; results in $1"; exit 1; }
    echo "all held; results in $1"
}

# compiler_cache: sets the array `launcher` to CMake's options for compiling through ccache
# (empty without it). Run from the checkout's top: paths are taken relative to it, so that every
# clone on the machine shares one cache.
compiler_cache() {
    launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
}

# source_date_epoch [CHECKOUT]: exports SOURCE_DATE_EPOCH, the fixed date that stands in for the
# clock in what a build makes (JUCE's __DATE__, the archives' file times): the caller's, or else
# the date of the changelog's last entry, which changes with the program's version only.
source_date_epoch() {
    SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l "${1:-.}/packaging/changelog.Debian" -STimestamp)}
    export SOURCE_DATE_EPOCH
}

# build DIR [CMAKE ARGS...]: configures once, then builds incrementally.
build() {
    local dir="$1"; shift
    local launcher
    compiler_cache
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -G Ninja -S . -B "$dir" "${launcher[@]}" "$@"
    fi
    cmake --build "$dir"
}

# start_xvfb [SECONDS]: starts Xvfb on a display number it picks itself, free for certain, and
# waits up to SECONDS (5) for it; sets XVFB_DISPLAY and XVFB_PID. Fails when it did not come up.
# The caller stops it.
# shellcheck disable=SC2120 # the scripts in the VM pass SECONDS
start_xvfb() {
    local number
    number=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq $((${1:-5} * 20))); do [ -s "$number" ] && break; sleep 0.05; done
    XVFB_DISPLAY=":$(head -n1 "$number")"
    rm -f "$number"
    [ "$XVFB_DISPLAY" != ":" ]
}

# display_with_wm WM_STUB: a display of its own, exported as DISPLAY, with the window manager's
# atoms, which the stand-in (tests/view/WmStub.cpp) keeps alive while it stays connected. Sets
# XVFB_PID and WM_STUB_PID, as far as it got, for the caller to stop; fails, saying why, when
# either did not come up.
display_with_wm() {
    WM_STUB_PID=""
    start_xvfb || { echo "FAIL Xvfb did not start"; return 1; }
    export DISPLAY=$XVFB_DISPLAY
    coproc wm_stub_process { exec "$1" atoms; }
    # shellcheck disable=SC2154 # set by coproc
    WM_STUB_PID=$wm_stub_process_PID
    local ready=""
    read -r -t 10 ready <&"${wm_stub_process[0]}"
    [ "$ready" = ready ] || { echo "FAIL the window manager stand-in did not start"; return 1; }
}

# with_display CMD...: runs CMD with a display, starting Xvfb when there is none.
with_display() {
    if [ -n "${DISPLAY:-}" ]; then
        "$@"
        return
    fi
    start_xvfb || { echo "Xvfb did not start" >&2; return 1; }
    local xvfb=$XVFB_PID status=0
    DISPLAY="$XVFB_DISPLAY" "$@" || status=$?
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null || true
    return $status
}

# main_window_of PID: waits up to 10 s for the program's visible "Firmware Updater" window and
# prints its id. Fails, printing nothing, when the program ended first (another updater held
# the machine-wide single-instance lock) or the time ran out. By pid, since the window of a
# program that just ended may outlive it for a moment.
main_window_of() {
    local pid="$1" wid
    for _ in $(seq 100); do
        wid=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Firmware Updater$' 2>/dev/null | head -n1)
        [ -n "$wid" ] && { echo "$wid"; return 0; }
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# window_named TITLE PID: waits up to 120 s for a visible window of that title and prints its id;
# prints nothing when PID ended first or the time ran out. By title, for programs under Wine,
# whose windows do not carry the pid.
window_named() {
    local wid
    for _ in $(seq 1200); do
        wid=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
        [ -n "$wid" ] && { echo "$wid"; return 0; }
        kill -0 "$2" 2>/dev/null || return 0
        sleep 0.1
    done
}

# wait_for_exit PID POLLS SECONDS [COMMAND...]: waits for PID, a child of this shell, to end,
# looking up to POLLS times SECONDS apart and running COMMAND (a pointer move, say) between
# the looks (its complaints unshown: the window may be gone). Sets rc to its exit code, or to
# "running" when it is still up; stops nothing.
# shellcheck disable=SC2034 # rc is read by the caller
wait_for_exit() {
    local pid="$1" polls="$2" seconds="$3"
    shift 3
    rc=running
    for _ in $(seq "$polls"); do
        if ! kill -0 "$pid" 2>/dev/null; then
            rc=0
            wait "$pid" || rc=$?
            return 0
        fi
        if [ $# -gt 0 ]; then "$@" 2>/dev/null; fi
        sleep "$seconds"
    done
}
