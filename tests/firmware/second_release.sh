#!/usr/bin/env bash
# A firmware release is a rebuild: this builds the program for a second stand-in release in a
# tree of its own and checks that it carries that release, and that the build refuses what
# cannot be right.
#   second_release.sh SOURCE_DIR WORK_DIR MAKE_IMAGE BUILD_TYPE [COMPILER_LAUNCHER]
#
# 1. Options that cannot be right stop the configure, each with its message.
# 2. A broken image stops the build with the message index, byte offset and reason.
# 3. A second stand-in (flashwell_make_image --data-messages 250, version 1.0.02, revision 812):
#    the fast tests of that tree (labels unit, window and process) pass, since every test
#    follows the release the build carries, and its flashwell-demo updates the emulated pedal
#    in real time, which then reports revision 812.
# Needs a display for the window tests and the last step (the test command provides one).
set -u
source_dir="$1"
work="$2"
make_image="$3"
build_type="$4"
launcher=()
[ -n "${5:-}" ] && launcher=(-DCMAKE_C_COMPILER_LAUNCHER="$5" -DCMAKE_CXX_COMPILER_LAUNCHER="$5")

mkdir -p "$work"
# shellcheck source=scripts/common.sh
source "$source_dir/scripts/common.sh"
fail=0
says() { if grep -qF -- "$3" "$2"; then echo "ok   $1"; else echo "FAIL $1: no \"$3\" in:"; tail -n 15 "$2"; fail=1; fi; }

version=1.0.02
revision=812
data_messages=250
image="$work/Bramblet-$version-R$revision.syx"
"$make_image" --data-messages $data_messages "$image" || { echo "FAIL flashwell_make_image"; exit 1; }
check "the second stand-in holds $data_messages data messages" "$(stat -c %s "$image")" $((18 + data_messages * 599))

# --- options that cannot be right -----------------------------------------------------------
options="$work/options"
configure() { cmake -G Ninja -S "$source_dir" -B "$options" "${launcher[@]}" -DCMAKE_BUILD_TYPE="$build_type" \
                    -DFLASHWELL_TESTS=OFF -DFLASHWELL_FIRMWARE_IMAGE="$image" -DFLASHWELL_FIRMWARE_PRODUCT=Bramblet \
                    -DFLASHWELL_FIRMWARE_VERSION=$version -DFLASHWELL_FIRMWARE_REVISION=$revision "$@" >"$work/configure.log" 2>&1; }
configure
check "a good release configures" "$?" 0
while IFS='|' read -r what option message; do
    configure "$option"
    check "$what stops the configure" "$?" 1
    says "... saying so" "$work/configure.log" "$message"
done <<'TABLE'
an empty version|-DFLASHWELL_FIRMWARE_VERSION=|FLASHWELL_FIRMWARE_VERSION must be 1 to 32 letters
a version with a slash|-DFLASHWELL_FIRMWARE_VERSION=1.0/02|not "1.0/02"
an empty product|-DFLASHWELL_FIRMWARE_PRODUCT=|FLASHWELL_FIRMWARE_PRODUCT must be
revision 0|-DFLASHWELL_FIRMWARE_REVISION=0|FLASHWELL_FIRMWARE_REVISION must be a whole number from 1 to 2147483647
a revision beyond 32 bits|-DFLASHWELL_FIRMWARE_REVISION=2147483648|not "2147483648"
a revision that is no number|-DFLASHWELL_FIRMWARE_REVISION=R812|not "R812"
a missing image|-DFLASHWELL_FIRMWARE_IMAGE=/nonexistent/Bramblet.syx|FLASHWELL_FIRMWARE_IMAGE: there is no file "/nonexistent/Bramblet.syx"
TABLE

# --- a broken image -------------------------------------------------------------------------
# Byte 100 of data message 17 set to 0x80: the check names the place.
broken="$work/broken.syx"
cp "$image" "$broken"
offset=$((9 + 16 * 599 + 100))
printf '\x80' | dd of="$broken" bs=1 seek=$offset conv=notrunc status=none
configure -DFLASHWELL_FIRMWARE_IMAGE="$broken"
check "a broken image still configures" "$?" 0
cmake --build "$options" --target flashwell_firmware_image >"$work/broken.log" 2>&1
check "... but stops the build" "$?" 1
says "... at its first fault" "$work/broken.log" "firmware image broken at message 17, byte offset $offset: byte 0x80 inside a message"

# --- the second release, built and run ------------------------------------------------------
build="$work/build"
cmake -G Ninja -S "$source_dir" -B "$build" "${launcher[@]}" -DCMAKE_BUILD_TYPE="$build_type" \
    -DFLASHWELL_TESTS=ON -DFLASHWELL_FIRMWARE_IMAGE="$image" -DFLASHWELL_FIRMWARE_VERSION=$version \
    -DFLASHWELL_FIRMWARE_REVISION=$revision -DFLASHWELL_FIRMWARE_STANDIN=ON >"$work/build.log" 2>&1 &&
    cmake --build "$build" >>"$work/build.log" 2>&1
check "the second release builds" "$?" 0 || { tail -n 30 "$work/build.log"; exit 1; }

# Every test follows the release the build carries, so the fast ones (what ./test.sh --quick
# runs) pass for this one too: the unit tests, the windows and the shipped programs' checks.
ctest --test-dir "$build" -j2 -L '^(unit|window|process)$' >"$work/ctest.log" 2>&1
check "its unit, window and process tests pass" "$?" 0 ||
    grep -E 'Failed|FAIL|Timeout' "$work/ctest.log"
says "... all of them ran" "$work/ctest.log" "100% tests passed"
grep -E '^[0-9]+% tests passed' "$work/ctest.log" | sed 's/^/     /' 

# Only one updater runs per machine: wait for any other to end first.
for _ in $(seq 600); do pgrep -x flashwell >/dev/null || pgrep -x flashwell-demo >/dev/null || break; sleep 0.2; done
report="$work/report.txt"
rm -f "$report" "$work/stream.syx"
start=$(date +%s%N)
FLASHWELL_DEMO_REPORT="$report" FLASHWELL_DEMO_STREAM="$work/stream.syx" FLASHWELL_DEMO_SCREENSHOT="$work/window.png" \
    timeout 120 "$build/flashwell-demo" --autoupdate >"$work/demo.log" 2>&1
status=$?
echo "     the real-time update took $((($(date +%s%N) - start) / 1000000)) ms"
check "its flashwell-demo updates the emulated pedal: exit 0" "$status" 0
check "... which received the second image byte for byte" "$(cmp -s "$work/stream.syx" "$image" && echo same)" same
check "... all its data messages, well paced" "$(grep -E '^(data_messages|complete|paced)=' "$report" 2>/dev/null | tr '\n' ' ')" \
    "data_messages=$data_messages complete=1 paced=1 "
check "... and now reports revision $revision" "$(sed -n 's/^revision_reported=//p' "$report" 2>/dev/null)" $revision

exit $fail
