#!/usr/bin/env bash
# Checks what scenarios rely on in vm.sh: the command line arrives intact, its exit status
# and its two output streams come back apart, the environment and the writable folders are
# what vm.sh promises, a hung guest is killed, a harness failure is not mistaken for the
# command's own status, and a checkout runs in the guest wherever it lies: under /tmp, under
# /var/tmp, in a home folder, in a path with blanks. Seven boots.
# Exit: 0 all held, 1 one failed, 77 this machine cannot run the VM (CTest: skipped).
# The command lines below carry a literal $ on purpose:
# shellcheck disable=SC2016
set -uo pipefail # no -e: every check runs and reports
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
vm="$here/vm.sh"
# shellcheck source=scripts/common.sh
source "$here/../../scripts/common.sh"

status=0
"$vm" check || status=$?
[ "$status" -eq 0 ] || exit "$status"
fail=0
run_vm() { # run_vm NAME ARGS...: runs vm.sh (or $vm_copy), keeping stdout, stderr and status in $tmp/NAME.*
    local name=$1 started
    shift
    started=$SECONDS
    status=0
    "${vm_copy:-$vm}" run "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" || status=$?
    echo "$status" >"$tmp/$name.status"
    echo "     ($name: $((SECONDS - started)) s)"
}

# Under the host's /tmp, which the guest covers with a tmpfs of its own: the shared results
# folder must still appear there.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/realmidi-harness.XXXXXX")
places=()
trap 'rm -rf "$tmp" "${places[@]}"' EXIT
mkdir "$tmp/results"
cd "$here" || exit 125

# --- one boot: command line, status, streams, environment, file systems -------------------
guest_script='
set -u
echo "args:$1|$2"
echo "greeting:$GREETING"
echo "passed:$PASSED_THROUGH"
echo "quoted:$QUOTED"
echo "plain:$PLAIN"
echo "unset:${NOT_PASSED-unset}"
echo "cwd:$PWD"
echo "home:$HOME"
if touch /usr/realmidi-probe 2>/dev/null; then echo "root:writable"; else echo "root:read-only"; fi
touch /tmp/probe "$HOME/probe" /run/probe /dev/shm/probe && echo "tmpfs:writable"
echo from-guest >"$VM_RESULTS/probe" && echo "results:written"
test -c /dev/snd/seq && echo "seq:present"
ls /dev/snd | grep -q "^midiC" && echo "virmidi:present"
echo "to stderr" >&2
exit 7
'
export PASSED_THROUGH=from-host NOT_PASSED=host-only
VM_ENV="PLAIN=1" VM_RESULTS="$tmp/results" run_vm contract -t 300 -m snd-virmidi \
    -e "GREETING=hello  world" -e PASSED_THROUGH -e "QUOTED=it's \$HOME \"x\"" \
    -- bash -c "$guest_script" guest-script "arg with  spaces" 'and $dollar'

check "the command's exit status comes back" "$(cat "$tmp/contract.status")" 7
expected_lines=(
    'args:arg with  spaces|and $dollar'
    'greeting:hello  world'
    'passed:from-host'
    "quoted:it's \$HOME \"x\""
    'plain:1'
    'unset:unset'
    "cwd:$here"
    'home:/tmp/home'
    'root:read-only'
    'tmpfs:writable'
    'results:written'
    'seq:present'
    'virmidi:present'
)
for line in "${expected_lines[@]}"; do
    found=missing
    grep -qxF -- "$line" "$tmp/contract.out" && found=present
    check "stdout has: $line" "$found" present
done
check "stderr comes back on stderr" "$(grep -cxF 'to stderr' "$tmp/contract.err" || true)" 1
check "stderr stays out of stdout" "$(grep -cxF 'to stderr' "$tmp/contract.out" || true)" 0
check "a file written to the results folder reaches the host" "$(cat "$tmp/results/probe" 2>/dev/null)" from-guest

# --- a guest that never ends is killed ------------------------------------------------------
started=$SECONDS
run_vm hung -t 30 sleep 3600
check "a hung guest ends vm.sh with 124" "$(cat "$tmp/hung.status")" 124
# Generous: the point is that it did not wait for the command's hour.
check "a hung guest is stopped within minutes" "$(((SECONDS - started) < 300))" 1

# --- a harness failure is not the command's status ------------------------------------------
run_vm nomodule -t 300 -m no-such-module-here -- echo command-ran
check "a module that cannot load ends vm.sh with 125" "$(cat "$tmp/nomodule.status")" 125
check "... and says which module" "$(grep -c 'no-such-module-here' "$tmp/nomodule.err" || true)" 1
check "... and the command did not run" "$(grep -c 'command-ran' "$tmp/nomodule.out" || true)" 0

# --- a checkout wherever it lies -----------------------------------------------------------
# vm.sh with its two guest scripts (and the shell helpers) in a stand-in checkout, one boot per place: the guest must
# see the checkout where it is, start in it, read its files and write to its build folder.
# The boot files come from the real build's cache, so that none is made again.
cache=${VM_CACHE:-${VM_BUILD_DIR:-$here/../../build}/realmidi}
checkout_in() { # checkout_in ID WHERE BASE CHECKOUT: makes the stand-in checkout and boots it
    local id=$1 name=$2 checkout=$4
    places+=("$3")
    mkdir -p "$checkout/tests/realmidi" "$checkout/scripts" "$checkout/build"
    cp "$vm" "$here/init.sh" "$here/guest.sh" "$checkout/tests/realmidi/"
    cp "$here/../../scripts/common.sh" "$checkout/scripts/"
    echo from-the-checkout >"$checkout/data.txt"
    cat >"$checkout/probe.sh" <<'PROBE'
#!/bin/bash
echo "cwd:$PWD"
echo "data:$(cat "$(dirname "$0")/data.txt")"
echo written >"$1/probe" && echo "build:written"
if touch "$(dirname "$0")/probe" 2>/dev/null; then echo "checkout:writable"; else echo "checkout:read-only"; fi
PROBE
    chmod +x "$checkout/probe.sh"
    (cd "$checkout" && VM_BUILD_DIR="$checkout/build" VM_CACHE="$cache" vm_copy="$checkout/tests/realmidi/vm.sh" \
        run_vm "$id" -t 300 -- "$checkout/probe.sh" "$checkout/build")
    check "$name: the command ran and ended with 0" "$(cat "$tmp/$id.status")" 0
    for line in "cwd:$checkout" data:from-the-checkout build:written checkout:read-only; do
        found=missing
        grep -qxF -- "$line" "$tmp/$id.out" && found=present
        check "$name: stdout has: $line" "$found" present
    done
    check "$name: the file written to the build folder reaches the host" "$(cat "$checkout/build/probe" 2>/dev/null)" written
}

base=$(mktemp -d /tmp/realmidi-place.XXXXXX)
checkout_in tmp "under /tmp" "$base" "$base/flashwell"
base=$(mktemp -d /var/tmp/realmidi-place.XXXXXX)
checkout_in var-tmp "under /var/tmp" "$base" "$base/flashwell"
base=$(mktemp -d "${HOME:-/root}/realmidi-place.XXXXXX")
checkout_in home "in a home folder" "$base" "$base/flashwell"
base=$(mktemp -d "/tmp/realmidi place.XXXXXX")
checkout_in blanks "in a path with blanks" "$base" "$base/my  pedal/flash well"

if [ "$fail" -ne 0 ]; then
    for f in "$tmp"/*.out "$tmp"/*.err; do
        echo "---- $(basename "$f")"
        cat "$f"
    done
    exit 1
fi
