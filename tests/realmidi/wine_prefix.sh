#!/usr/bin/env bash
# The Wine prefix that Windows programs use inside the VM (vm.sh), made once on the host and
# laid out afresh in every boot.
#
#   wine_prefix.sh make     on the host: makes the prefix unless it is cached, prints its folder
#   wine_prefix.sh guest DIR
#                           in the guest: lays the prefix DIR out in the guest's own /tmp, starts
#                           a wineserver that stays, prints the new prefix's folder
#
# The cache: ${XDG_CACHE_HOME:-~/.cache}/flashwell/wine-guest/WINE_VERSION/prefix, shared by
# every checkout of the user; another Wine version makes another. About 690 MB, nearly all of
# it DLLs that Wine only reads.
#
# Why the guest gets a tree of links: a prefix used in place over the 9p share had not reached
# the program after 9.5 minutes (Wine writes the registry and takes locks all the time), while
# one on the guest's tmpfs whose drive_c only links to the host's files starts the program
# within a second. The registry files, .update-timestamp (which tells Wine the prefix is up to
# date, so that it does not update it) and dosdevices are copied for real; the host's
# wineserver file, which names the host's socket folder, is left out.
set -euo pipefail
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

msg() { echo "wine_prefix.sh: $*" >&2; }

cmd_make() {
    [ -x "$wine" ] || { msg "$wine is missing (package wine64)"; exit 1; }
    local version root prefix
    version=$(dpkg-query -W -f='${Version}' wine64 2>/dev/null || "$wine" --version)
    root="${XDG_CACHE_HOME:-$HOME/.cache}/flashwell/wine-guest"
    prefix="$root/$version/prefix"
    if [ ! -f "$prefix/.made" ]; then
        mkdir -p "$root"
        exec 9>"$root/.lock"
        flock 9
        if [ ! -f "$prefix/.made" ]; then
            local started=$SECONDS
            # Older versions' prefixes are of no more use.
            find "$root" -mindepth 1 -maxdepth 1 -type d ! -name "$version" -exec rm -rf {} +
            rm -rf "$prefix"
            mkdir -p "$prefix"
            # Wine's programs must not keep the lock's descriptor: a server would hold it.
            # No .NET or browser engine: their installers would ask. "alsa": Wine's ALSA
            # driver, the one that maps the sequencer's ports to winmm's MIDI devices.
            (
                export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
                "$wine" wineboot -i 9>&- &&
                    "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d alsa /f 9>&- &&
                    "$wineserver" -w 9>&-
            ) </dev/null >"$root/make.log" 2>&1 || {
                msg "could not make the Wine prefix $prefix:"
                tail -n 20 "$root/make.log" >&2
                exit 1
            }
            rm -f "$prefix/wineserver"
            touch "$prefix/.made"
            msg "made the Wine prefix for the VM in $((SECONDS - started)) s: $prefix"
        fi
        exec 9>&-
    fi
    echo "$prefix"
}

cmd_guest() {
    [ "${VM_GUEST:-}" = 1 ] || { msg "guest runs only inside the VM"; exit 2; }
    local from=${1:?guest needs the cached prefix} to=/tmp/wine-prefix f
    [ -f "$from/.made" ] || { msg "no prefix in $from"; exit 1; }
    rm -rf "$to"
    mkdir -p "$to"
    for f in "$from"/*.reg "$from/.update-timestamp"; do
        cp "$f" "$to/"
    done
    cp -a "$from/dosdevices" "$to/"
    cp -as "$from/drive_c" "$to/drive_c"
    # -p: one server for all the programs of the boot, so that each does not start Wine again.
    WINEPREFIX=$to "$wineserver" -p
    echo "$to"
}

case "${1:-}" in
    make) cmd_make ;;
    guest) shift; cmd_guest "$@" ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
esac
