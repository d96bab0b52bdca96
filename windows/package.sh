#!/usr/bin/env bash
# Packs the Windows programs of a build folder (the build runs it: target flashwell_windows_packages):
#   package.sh BUILD_DIR SOURCE_DIR VERSION FIRMWARE_VERSION [OUT_DIR]
# and writes into OUT_DIR (default BUILD_DIR), named after the program's and the firmware's versions:
#   flashwell-V+fwF-windows-x64-setup.exe    the installer (windows/flashwell.nsi)
#   flashwell-V+fwF-windows-x64.zip          the portable program: flashwell.exe, flashwell.com,
#                                            LICENSE.txt, README.txt
#   flashwell-demo-V+fwF-windows-x64.zip     flashwell-demo.exe, the updater on an emulated pedal
# Every file gets the time SOURCE_DATE_EPOCH (else the date of the
# changelog's last entry) and the archives a fixed order and no owners, so that one commit gives
# the same installer and archives wherever it is built.
# With FLASHWELL_SIGN=COMMAND in the environment (packaging/release.sh), `COMMAND FILE` signs
# each program (FILE in place) before it is packed, the uninstaller inside the installer and
# the installer; the build folder's own programs stay unsigned.
set -euo pipefail
build=$(realpath "$1")
source_dir=$(realpath "$2")
version="$3"
firmware="$4"
out=$(realpath -m "${5:-$1}")
sign="${FLASHWELL_SIGN:-}"

# shellcheck source=scripts/common.sh
source "$source_dir/scripts/common.sh"
source_date_epoch "$source_dir"
name="flashwell-$version+fw$firmware-windows-x64"
demo_name="flashwell-demo-$version+fw$firmware-windows-x64"
stage="$build/windows/stage"
[ -z "$sign" ] || stage="$build/windows/signed-stage"
rm -rf "$stage"
mkdir -p "$out"
rm -f "$out"/flashwell-*-windows-x64-setup.exe "$out"/flashwell-*-windows-x64.zip \
    "$out"/flashwell-demo-*-windows-x64.zip
mkdir -p "$stage/$name" "$stage/$demo_name"

# A Release build links them stripped (strip would stamp them with the time of the strip).
cp "$build/flashwell.exe" "$build/flashwell.com" "$stage/$name/"
cp "$build/flashwell-demo.exe" "$stage/$demo_name/"
if [ -n "$sign" ]; then
    for program in "$stage/$name/flashwell.exe" "$stage/$name/flashwell.com" "$stage/$demo_name/flashwell-demo.exe"; do
        "$sign" "$program"
    done
fi

# Text for Windows' own editors: CRLF line ends.
crlf() { sed 's/\r*$/\r/'; }
crlf <"$source_dir/LICENSE" >"$stage/$name/LICENSE.txt"
cp "$stage/$name/LICENSE.txt" "$stage/$demo_name/LICENSE.txt"
crlf >"$stage/$name/README.txt" <<EOF
Flashwell $version: the firmware updater for the Bramblet guitar pedal, for 64-bit Windows 10 and 11.
It carries Bramblet firmware $firmware.

Start the pedal in its boot mode (hold the footswitch while plugging in the power), connect it
over USB, start flashwell.exe and click "update". The pedal erases its flash for 20 seconds after
the first message; a whole update takes about 42 seconds. Do not unplug the pedal meanwhile.

From cmd, PowerShell or a script: flashwell --autoupdate
(flashwell.com, which runs flashwell.exe in the console and waits for it) ends with exit code 0
when the pedal runs the new firmware, and -1 when it does not, when no pedal was found or when
the run was ended before its verdict.

Flashwell reads no files, keeps no settings and uses no network. There is nothing to install:
run flashwell.exe from this folder, or use the installer flashwell-...-setup.exe instead.

Licence: GPL-3.0-or-later (LICENSE.txt). Made by Oxbay.
EOF
crlf >"$stage/$demo_name/README.txt" <<EOF
Flashwell demo $version: the Flashwell firmware updater with an emulated Bramblet pedal inside it,
so that you can watch a whole update without a pedal. It touches no MIDI port of the computer.

Start flashwell-demo.exe and click "update": the emulated pedal erases its flash for 20 seconds,
takes the $firmware firmware image, restarts and reports its new revision, about 42 seconds in
all. To update a real pedal, use flashwell.exe (the installer or the portable .zip).

Licence: GPL-3.0-or-later (LICENSE.txt). Made by Oxbay.
EOF

find "$stage" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +

sign_uninstaller=()
[ -z "$sign" ] || sign_uninstaller=(-DSIGN="$sign")
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DFIRMWARE="$firmware" -DSTAGE="$stage/$name" \
    -DICON="$build/windows/flashwell.ico" -DOUTFILE="$out/$name-setup.exe" "${sign_uninstaller[@]}" \
    "$source_dir/windows/flashwell.nsi" >/dev/null
[ -z "$sign" ] || "$sign" "$out/$name-setup.exe"

# zip stores local times: UTC, so that the time zone of the build machine does not show.
# -X: no owners or extra times; the names in a fixed order.
for folder in "$name" "$demo_name"; do
    (cd "$stage" && find "$folder" -type f | LC_ALL=C sort | TZ=UTC zip -q -X -D -9 "$out/$folder.zip" -@)
done
