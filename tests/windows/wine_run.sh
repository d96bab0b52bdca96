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

if [ ! -f "$state/ready" ]; then
    mkdir -p "$state"
    (
        flock 9
        if [ ! -f "$state/ready" ]; then
            rm -rf "$WINEPREFIX"
            "$wine" wineboot -i >/dev/null 2>&1 && "$wineserver" -w && touch "$state/ready"
        fi
    ) 9>"$state/lock"
    [ -f "$state/ready" ] || { echo "wine_run.sh: could not make the Wine prefix $WINEPREFIX" >&2; exit 1; }
fi

# Starts the shared server unless one is up (a second one sees the first and leaves).
"$wineserver" -p30 2>/dev/null

# MinGW's C runtime ends lines with CR LF; CTest reads test names and output as Unix text.
"$wine" "$@" | tr -d '\r'
