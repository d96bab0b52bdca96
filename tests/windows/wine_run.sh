#!/usr/bin/env bash
# Runs a Windows test program under Wine: CTest puts this in front of every command of a
# Windows build (CMAKE_CROSSCOMPILING_EMULATOR), test discovery included.
#   wine_run.sh STATE_DIR PROGRAM.exe [ARGS...]
# STATE_DIR holds the Wine prefix of the build, made by the first call. One wineserver serves
# the whole run and stays up a while after the last program ends, so that each of the many
# short test processes does not pay for Wine's start-up again. Window tests need DISPLAY.
set -uo pipefail
state="$1"
shift
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEPREFIX="$state/prefix" WINEDEBUG=-all
# No .NET or browser engine: the tests need neither, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="

# The first call makes the prefix. Every call then makes sure the build's wineserver is up
# (it stays 30 s after its last program) with Wine's own background programs.
mkdir -p "$state"
# Wine's programs must not keep the lock's descriptor: the server would hold the lock.
(
    flock 9
    if [ ! -f "$state/ready" ]; then
        rm -rf "$WINEPREFIX"
        "$wine" wineboot -i 9>&- && "$wineserver" -w 9>&- && touch "$state/ready"
    fi
    "$wineserver" -p30 9>&-
    "$wine" wineboot 9>&-
) 9>"$state/lock" </dev/null >/dev/null 2>&1
[ -f "$state/ready" ] || { echo "wine_run.sh: could not make the Wine prefix $WINEPREFIX" >&2; exit 1; }

# The output goes through a file: Wine's own programs, started on demand by a test, can hold
# an output pipe open long after the test ended, and CTest would wait for them. MinGW's C
# runtime ends lines with CR LF; CTest reads test names and output as Unix text.
out=$(mktemp)
trap 'tr -d "\r" <"$out"; rm -f "$out"' EXIT
trap 'exit 143' TERM INT
"$wine" "$@" >"$out" 2>&1
status=$?
# The test programs write their first line before any test runs, unbuffered. A program that
# failed without a line never reached the tests: Wine failed to start it (seen once, in 0.08 s,
# in a whole run of the suite on a loaded machine). Said, and run once more.
if [ $status -ne 0 ] && [ ! -s "$out" ]; then
    echo "wine_run.sh: $(basename "$1") ended with status $status before it printed anything; running it again"
    "$wine" "$@" >"$out" 2>&1
    status=$?
fi
exit $status
