#!/usr/bin/env bash
# Flashwell for Windows under Wine, in a fresh prefix, as a Windows user gets it: the installer
# runs silently, the installed program and its windows, exit codes and single-instance rule,
# flashwell.com from cmd (its lines, its exit code), the command line as cmd passes it, the
# portable .zip, a whole update on the demo's emulated pedal, Ctrl+C and a killed flashwell.com,
# and the uninstaller. Needs a
# display (Xvfb will do) and Debian's wine64.
#   wine_checks.sh BUILD_DIR FIRMWARE_IMAGE [SCREENSHOT.png]
# BUILD_DIR is what windows/build.sh made. Prints the start-to-window times of the installed
# program's first start in the prefix and of a later one.
set -u
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/../../scripts/common.sh"
build=$(realpath "$1")
image=$(realpath "$2")
shot="${3:-}"
wine=/usr/lib/wine/wine64
work=$(mktemp -d)
export WINEDEBUG=-all WINEPREFIX="$work/prefix"
fail=0
cleanup() {
    /usr/lib/wine/wineserver -k 2>/dev/null
    /usr/lib/wine/wineserver -w 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# one FILE...: the one file that matches, or nothing.
one() { [ $# -eq 1 ] && [ -f "$1" ] && echo "$1"; }
setup=$(one "$build"/flashwell-*-windows-x64-setup.exe)
portable=$(one "$build"/flashwell-[0-9]*-windows-x64.zip)
demo=$(one "$build"/flashwell-demo-*-windows-x64.zip)
check "the build made one installer, one .zip and one demo .zip" \
    "$([ -n "$setup" ] && [ -n "$portable" ] && [ -n "$demo" ] && echo yes)" yes || exit 1

installed="$WINEPREFIX/drive_c/Program Files/Flashwell"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Flashwell.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Flashwell'
exe='C:\Program Files\Flashwell\flashwell.exe'

# reg_value NAME: the value NAME of the uninstall entry, as `reg query` shows it.
reg_value() {
    "$wine" reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$1 \{1,\}REG_[A-Z]* \{1,\}//p"
}

# windows_path PATH: how a Windows program names the host's PATH (Wine's drive Z:).
windows_path() { echo "Z:$(echo "$1" | tr / '\\')"; }

# start_app: starts the installed program as its shortcut does, waits for its window;
# sets WINDOW, PID and MS_TO_WINDOW, or fails (after 120 s: the first start of a prefix on a
# loaded machine is slow).
start_app() {
    local t0
    t0=$(date +%s%N)
    "$wine" "$exe" >/dev/null 2>&1 &
    PID=$!
    # Visible only: Wine also keeps a hidden 1 x 1 owner window of the same name.
    WINDOW=$(window_named "Firmware Updater" "$PID")
    MS_TO_WINDOW=$(( ($(date +%s%N) - t0) / 1000000 ))
    [ -n "$WINDOW" ] || return 1
    # The window is mapped before JUCE gives it its size; on a loaded machine Wine shows it at
    # its first size for a while. Clicks and sizes count once it has its own (at most 30 s).
    for _ in $(seq 300); do
        [ "$(size_of "$WINDOW")" = "650 x 270" ] && break
        sleep 0.1
    done
}

size_of() { xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w " x " h }'; }

# JUCE draws the title bar itself: its close button sits at the right end.
click_close() { xdotool mousemove --window "$1" 630 15 click 1; }

t0=$(date +%s%N)
"$wine" wineboot -i >/dev/null 2>&1
echo "a fresh Wine prefix: $(( ($(date +%s%N) - t0) / 1000000 )) ms"

# --- the installer --------------------------------------------------------------------------
# Its own file shows the application's icon (every image of the build's .ico is in it) and
# version information of its own.
# icon_images FILE: the sizes of the images of FILE's icon (icoutils reads it from the program's
# resources) that are the build's .ico images pixel for pixel ("16 32 48 256 ": all four).
icon_images() {
    local dir found="" image
    dir=$(mktemp -d)
    mkdir "$dir/built" "$dir/carried"
    wrestool -x -t 14 -o "$dir/" "$1" 2>/dev/null
    icotool -x -o "$dir/built" "$build/windows/flashwell.ico"
    for ico in "$dir"/*.ico; do [ -f "$ico" ] && icotool -x -o "$dir/carried" "$ico"; done
    for image in "$dir"/built/*.png; do
        # icotool names an image NAME_INDEX_WxHxBITS.png; the sizes are compared, then the pixels.
        local size=${image##*_} carried
        carried=$(find "$dir/carried" -name "*_$size" 2>/dev/null | head -n1)
        [ -n "$carried" ] && cmp -s "$image" "$carried" && found+="${size%%x*} "
    done
    rm -rf "$dir"
    echo "$found"
}
check "the installer carries the application icon, all four images" "$(icon_images "$setup")" "16 32 48 256 "
check "the installer has version information: Flashwell, Oxbay" \
    "$(strings -el "$setup" | grep -A1 -xE 'ProductName|CompanyName' | grep -vxE 'ProductName|CompanyName|--' | tr '\n' ' ')" \
    "Oxbay Flashwell "

t0=$(date +%s%N)
timeout 300 "$wine" "$(windows_path "$setup")" /S >/dev/null 2>&1
check "the installer runs silently and exits with 0" "$?" 0
echo "the silent install: $(( ($(date +%s%N) - t0) / 1000000 )) ms"
check "it installs flashwell.exe and flashwell.com under Program Files, as built" \
    "$(cmp -s "$installed/flashwell.exe" "$build/flashwell.exe" && cmp -s "$installed/flashwell.com" "$build/flashwell.com" && echo yes)" yes
check "it installs the licence and the uninstaller beside them" \
    "$(ls "$installed" 2>/dev/null | LC_ALL=C sort | tr '\n' ' ')" "LICENSE.txt flashwell.com flashwell.exe uninstall.exe "
check "it puts \"Flashwell\" in the Start menu of all users" "$([ -f "$shortcut" ] && echo yes)" yes
check "the shortcut starts the installed program" \
    "$(grep -qaF 'Program Files\Flashwell\flashwell.exe' "$shortcut" 2>/dev/null && echo yes)" yes
version=$(basename "$setup" | sed 's/^flashwell-\([0-9.]*\)+.*/\1/')
for entry in "DisplayName=Flashwell" "DisplayVersion=$version" "Publisher=Oxbay" \
    "DisplayIcon=$exe,0" "UninstallString=\"C:\\Program Files\\Flashwell\\uninstall.exe\"" \
    "QuietUninstallString=\"C:\\Program Files\\Flashwell\\uninstall.exe\" /S" \
    "NoModify=0x1" "NoRepair=0x1"; do
    check "the list of programs has $entry" "$(reg_value "${entry%%=*}")" "${entry#*=}"
done
size_kb=$(( $(reg_value EstimatedSize) ))
check "its EstimatedSize is the installed files' size in KiB" \
    "$([ "$size_kb" -ge $(( $(stat -c %s "$installed/flashwell.exe") / 1024 )) ] &&
        [ "$size_kb" -le $(( $(du -sb "$installed" | cut -f1) / 1024 + 16 )) ] && echo yes)" yes

# --- the installed program ------------------------------------------------------------------
start_app
check "the installed program opens \"Firmware Updater\"" "$([ -n "$WINDOW" ] && echo yes)" yes || exit 1
echo "first start of the installed program: the window after $MS_TO_WINDOW ms"
check "the window is 650 x 270" "$(size_of "$WINDOW")" "650 x 270"
# JUCE gives the window the 48 pixel application icon, and Wine hands it to X as _NET_WM_ICON.
check "the window carries the application icon" \
    "$(xprop -id "$WINDOW" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | LC_ALL=C sort -u | tr '\n' ' ')" \
    "Icon (48 x 48) "
# "Help" sits at the right end of the panel's top, below JUCE's title bar.
xdotool mousemove --window "$WINDOW" 589 47 click 1
help=$(window_named "Firmware Update Help" "$PID")
if [ -n "$help" ]; then
    check "Help opens \"Firmware Update Help\" at 550 x 400" "$(size_of "$help")" "550 x 400"
else
    check "Help opens \"Firmware Update Help\"" "no window" "a window"
fi
if [ -n "$shot" ]; then
    sleep 8 # the search for the pedal ends with "Device: Not found"
    import -window root "$shot"
fi
click_close "$WINDOW"
wait_for_exit "$PID" 300 0.1
check "the close button ends it with 0" "$rc" 0

# Wine's ALSA driver, asked for the MIDI ports, complains on standard error about the missing
# sound card; those lines are Wine's, not the program's.
without_wine_noise() { grep -v '^ALSA lib ' || true; }

# in_cmd FOLDER WINEPATH COMMAND...: runs COMMAND in a batch file under Wine's cmd, from the
# host's FOLDER (Wine's drive for it) with WINEPATH before Windows' PATH, as a Windows script
# would; sets OUT and ERR to what reached its standard output and error (Windows' CR LF line
# ends made Unix ones) and CODE to the %ERRORLEVEL% it left, as the batch file echoes it last.
in_cmd() {
    local folder="$1" path="$2"
    shift 2
    printf '@echo off\r\n%s\r\necho errorlevel=%%ERRORLEVEL%%\r\n' "$*" >"$work/check.cmd"
    (cd "$folder" && WINEPATH="$path" timeout 120 "$wine" cmd /c "$(windows_path "$work/check.cmd")" \
        >"$work/cmd.out" 2>"$work/cmd.err")
    OUT=$(tr -d '\r' <"$work/cmd.out" | grep -v '^errorlevel=')
    ERR=$(tr -d '\r' <"$work/cmd.err" | without_wine_noise)
    CODE=$(tr -d '\r' <"$work/cmd.out" | sed -n 's/^errorlevel=//p')
}

start_app
echo "later start: the window after $MS_TO_WINDOW ms"
timeout 60 "$wine" "$exe" >/dev/null 2>&1
check "a second interactive start exits at once with 0" "$?" 0
timeout 60 "$wine" "$exe" --autoupdate >/dev/null 2>"$work/second.err"
check "a second unattended start exits at once with -1" "$?" 255
check "it says so on standard error" "$(tr -d '\r' <"$work/second.err" | without_wine_noise)" \
    "Another Flashwell is running; nothing was updated."
in_cmd "$installed" "" flashwell --autoupdate
check "the same through flashwell.com in cmd: %ERRORLEVEL% -1, the line on standard error" "$CODE $ERR" \
    "-1 Another Flashwell is running; nothing was updated."
check "and its standard output ends with the Result line" "$OUT" \
    "Result: failure (another Flashwell is running; nothing was updated)"
kill -0 "$PID" 2>/dev/null
check "the first instance keeps running" "$?" 0
click_close "$WINDOW"
wait_for_exit "$PID" 300 0.1
check "the close button ends it with 0" "$rc" 0

# Wine hands the shell the low byte of the Windows exit code 0xFFFFFFFF (-1).
timeout 120 "$wine" "$exe" --autoupdate >/dev/null 2>&1
check "--autoupdate with no pedal exits with -1" "$?" 255

# --- flashwell.com: `flashwell` in cmd ---------------------------------------------------------
no_pedal=$'No pedal found\nResult: failure (no pedal found)'
in_cmd "$installed" "" flashwell --autoupdate
check "cmd in the install folder: flashwell --autoupdate with no pedal leaves %ERRORLEVEL% -1" "$CODE" -1
check "its lines reach cmd's standard output" "$OUT" "$no_pedal"
in_cmd "$work" 'C:\Program Files\Flashwell' flashwell --autoupdate
check "the same from another folder, flashwell found on PATH" "$CODE $OUT" "-1 $no_pedal"
# In a console of its own (a pseudo-terminal: Wine's console, as a Windows user's cmd window)
# the handles are console handles, which flashwell.exe writes to as well. Wine draws each
# character with terminal controls and a blank as a cursor move: compared without them.
printf '@echo off\r\nflashwell --autoupdate\r\necho errorlevel=%%ERRORLEVEL%%\r\n' >"$work/console.cmd"
(cd "$installed" && timeout 120 script -qec "$wine cmd /c '$(windows_path "$work/console.cmd")'" /dev/null \
    </dev/null >"$work/console.out" 2>&1)
check "the same in a console: the lines and %ERRORLEVEL% -1 on the screen" \
    "$(sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/console.out" | tr -d '\r' | without_wine_noise | tr -d ' ' | tr '\n' '|')" \
    "Nopedalfound|Result:failure(nopedalfound)|errorlevel=-1|"
# A console program whose name is that of the updater: its own icon and version information.
check "flashwell.com is a console program" \
    "$(x86_64-w64-mingw32-objdump -p "$build/flashwell.com" | sed -n 's/^Subsystem[[:space:]]*//p')" \
    "00000003	(Windows CUI)"
check "it has the version information of flashwell.exe, its own file name" \
    "$(strings -el -n 3 "$build/flashwell.com" | grep -A1 -xE 'CompanyName|ProductName|ProductVersion|OriginalFilename' |
        grep -vxE 'CompanyName|ProductName|ProductVersion|OriginalFilename|--' | tr '\n' ' ')" \
    "Oxbay flashwell.com Flashwell $version "
check "and the application icon, all four images" "$(icon_images "$build/flashwell.com")" "16 32 48 256 "
# Whatever follows the program's name reaches flashwell.exe unchanged, and any exit code comes
# back: Wine's own cmd.exe stands in for flashwell.exe, echoing its arguments and exiting as told.
mkdir -p "$work/alone" "$work/stand-in"
cp "$build/flashwell.com" "$work/alone/"
cp "$build/flashwell.com" "$work/stand-in/"
cp "$WINEPREFIX/drive_c/windows/system32/cmd.exe" "$work/stand-in/flashwell.exe"
in_cmd "$work/stand-in" "" 'flashwell /c echo "a  b" c\d "" x"y z"& "flashwell" /c exit 7'
check "flashwell.com hands flashwell.exe its arguments as they stand, and its exit code back" \
    "$OUT/$CODE" '"a  b" c\d "" x"y z"/7'
in_cmd "$work/stand-in" "" 'flashwell.com /c exit -1'
check "an exit code of -1 stays -1" "$CODE" -1
# When flashwell.exe is missing it says why and ends with -1.
in_cmd "$work/alone" "" flashwell --autoupdate
check "flashwell.com without flashwell.exe beside it: %ERRORLEVEL% -1" "$CODE" -1
check "it says on standard error that it cannot start flashwell.exe" \
    "$(echo "$ERR" | grep -c '^flashwell: cannot start .*flashwell\.exe: ')" 1

# --- the .zip files -------------------------------------------------------------------------
mkdir "$work/portable" "$work/demo"
(cd "$work/portable" && unzip -q "$portable")
check "the portable .zip holds flashwell.exe and flashwell.com as built, LICENSE.txt and README.txt" \
    "$(cd "$work/portable"/*/ && ls | LC_ALL=C sort | tr '\n' ' ';
       cmp -s flashwell.exe "$build/flashwell.exe" && cmp -s flashwell.com "$build/flashwell.com" && echo same)" \
    "LICENSE.txt README.txt flashwell.com flashwell.exe same"
(cd "$work/demo" && unzip -q "$demo")

# --- the command line ----------------------------------------------------------------------
# Words as cmd passes them: --help, --version and a refused command line end at once, with no
# window, started directly and through flashwell.com; --autoupdate with blanks or quotes
# around it runs unattended (with no pedal: its two lines and -1).
timeout 60 "$wine" "$exe" --version >"$work/version.out" 2>/dev/null
check "flashwell.exe --version ends at once with 0 and the program's version first" \
    "$? $(tr -d '\r' <"$work/version.out" | head -n1)" "0 Flashwell 2.0"
usage_line='Usage: flashwell [--autoupdate [--wait-for-pedal SECONDS]]'
while IFS='|' read -r code out err command; do
    in_cmd "$installed" "" "$command"
    check "cmd: $command" "$CODE|$(head -n1 <<<"$OUT")|$(head -n1 <<<"$ERR")" "$code|$out|$err"
done <<TABLE
0|Flashwell 2.0||flashwell --version
0|$usage_line||flashwell --help
0|$usage_line||flashwell -h
-1||flashwell: unknown option "--autoupate"|flashwell --autoupate
-1||flashwell: unexpected argument "now"|flashwell --autoupdate now
-1||flashwell: --wait-for-pedal works only with --autoupdate|flashwell --wait-for-pedal 30
-1|No pedal found||flashwell "--autoupdate"
-1|No pedal found||flashwell  --AutoUpdate & rem cmd keeps the blank before the ampersand
-1|No pedal found||flashwell " --autoupdate "
TABLE
# The shop's command: cmd keeps the blank before the redirection in the command line.
(cd "$installed" && timeout 120 "$wine" cmd /c "flashwell --autoupdate > $(windows_path "$work/shop.log")" >/dev/null 2>&1)
check "cmd /c \"flashwell --autoupdate > shop.log\": unattended, exits with -1" "$?" 255
check "shop.log holds the run's lines, the Result line last" "$(tr -d '\r' <"$work/shop.log" 2>/dev/null)" "$no_pedal"
# The README's command for a fresh install, from any folder: the installed folder, not PATH.
in_cmd "$work" "" "\"%ProgramFiles%\\Flashwell\\flashwell.com\" --autoupdate > shop2.log"
check "cmd: \"%ProgramFiles%\\Flashwell\\flashwell.com\" --autoupdate > shop2.log leaves -1 and the lines" \
    "$CODE|$(tr -d '\r' <"$work/shop2.log" 2>/dev/null)" "-1|$no_pedal"

# A whole unattended update in real time against the emulated pedal inside the demo from its
# .zip: the worker thread, its pacing and the message loop on Windows' own threads and timers.
windows_work=$(windows_path "$work")
FLASHWELL_DEMO_STREAM="$windows_work\\stream.syx" FLASHWELL_DEMO_REPORT="$windows_work\\report.txt" \
    timeout 300 "$wine" "$(echo "$work"/demo/*/flashwell-demo.exe)" --autoupdate >/dev/null 2>&1
check "the demo updates its emulated pedal unattended and exits with 0" "$?" 0
cmp -s "$work/stream.syx" "$image"
check "the pedal received the image byte for byte" "$?" 0
grep -q '^paced=1$' "$work/report.txt"
check "the pedal found the stream well paced" "$?" 0 || sed -n '1,7p' "$work/report.txt"

# --- flashwell.com: Ctrl+C, and its own end ---------------------------------------------------
# The demo's updater stands in for flashwell.exe beside flashwell.com: a run long enough to stop.
# Wine hands a SIGINT to a console program as its console's Ctrl+C.
mkdir "$work/stop"
cp "$build/flashwell.com" "$work/stop/"
cp "$(echo "$work"/demo/*/flashwell-demo.exe)" "$work/stop/flashwell.exe"
stand_in="$(basename "$work").stop.flashwell\.exe"
# ctrl_c_while WHEN: runs `flashwell --autoupdate` there and presses Ctrl+C as soon as
# flashwell.exe has started (starting) or once the transfer runs (sending); sets rc, LAST (the
# log's last line) and SHOWN (the window, if it had shown when the key was pressed).
ctrl_c_while() {
    "$wine" "$work/stop/flashwell.com" --autoupdate >"$work/stop.out" 2>/dev/null &
    local pid=$!
    for _ in $(seq 1200); do
        if [ "$1" = starting ]; then
            pgrep -f "$stand_in" >/dev/null && break
        else
            grep -q '^Sent ' "$work/stop.out" && break
        fi
        sleep 0.05
    done
    SHOWN=$(xdotool search --onlyvisible --name '^Firmware Updater$' 2>/dev/null)
    kill -INT "$pid"
    wait_for_exit "$pid" 600 0.1
    [ "$rc" = running ] && { kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
    LAST=$(tr -d '\r' <"$work/stop.out" | tail -n1)
}
ctrl_c_while starting
check "Ctrl+C as flashwell.exe starts, before its window shows" "${SHOWN:-no window}" "no window"
check "Ctrl+C as flashwell.exe starts: flashwell.com waits for its end, -1" "$rc" 255
check "Ctrl+C as flashwell.exe starts: the log ends with why" "$LAST" "Result: failure (the program was interrupted by Ctrl+C)"
ctrl_c_while sending
check "Ctrl+C during the transfer: flashwell.com waits for its end, -1" "$rc" 255
check "Ctrl+C during the transfer: the log ends with why" "$LAST" "Result: failure (the program was interrupted by Ctrl+C)"
# Killed itself, flashwell.com takes flashwell.exe with it, and the next run is not refused.
"$wine" "$work/stop/flashwell.com" >/dev/null 2>&1 &
pid=$!
check "flashwell.com opens the stand-in's window" "$([ -n "$(window_named "Firmware Updater" "$pid")" ] && echo yes)" yes
timeout 60 "$wine" taskkill /F /IM flashwell.com >/dev/null 2>&1
wait "$pid" 2>/dev/null
left=running
for _ in $(seq 300); do
    pgrep -f "$stand_in" >/dev/null || { left=ended; break; }
    sleep 0.1
done
check "taskkill /F of flashwell.com ends flashwell.exe too" "$left" ended
in_cmd "$installed" "" flashwell --autoupdate
check "the next run is not refused as a second Flashwell: its lines and -1" "$CODE $OUT" "-1 $no_pedal"
# A launcher that leaves it behind has failed above; the checks below need it gone.
timeout 60 "$wine" taskkill /F /IM flashwell.exe >/dev/null 2>&1

# --- the uninstaller ------------------------------------------------------------------------
# It copies itself away to run, so that it can delete itself: the call returns at once.
"$wine" 'C:\Program Files\Flashwell\uninstall.exe' /S >/dev/null 2>&1
for _ in $(seq 1200); do
    [ -e "$installed" ] || break
    sleep 0.1
done
check "the uninstaller removes the program's folder" "$([ -e "$installed" ] || echo gone)" gone
check "it removes the Start-menu entry" "$([ -e "$shortcut" ] || echo gone)" gone
"$wine" reg query "$uninstall_key" >/dev/null 2>&1
check "it removes the entry in the list of programs" "$?" 1

exit $fail
