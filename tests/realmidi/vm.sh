#!/usr/bin/env bash
# Runs a command inside a small Linux virtual machine that has a real ALSA sequencer, for
# tests that need the kernel's MIDI stack (this machine has no sound devices).
#
# The guest boots Debian's kernel under qemu (software emulation) with a tiny initramfs
# (init.sh), sees the host's file system read-only at /, and runs the command as root
# (guest.sh). Writable in the guest: /tmp, /var/tmp, /run, /dev/shm (tmpfs of its own; HOME is
# /tmp/home), the build folder and the results folder (shared at the same paths), and any
# folder given with -w. The checkout, the current folder and any -r folder are shared read-only
# where the guest's own tmpfs would hide them, so a checkout anywhere runs, blanks and all.
# snd-seq is always loaded; snd-seq-dummy adds "Midi Through", snd-virmidi raw-MIDI devices.
#
# Usage:
#   vm.sh check                 exit 0 if this machine can run the VM, else say why, exit 77
#   vm.sh setup                 install what is missing and build the initramfs
#   vm.sh run [OPTIONS] [--] COMMAND [ARG...]
#       One argument is a shell command line (run by bash); several are one command and its
#       arguments. The guest starts in the current folder.
#       -m MODULE        load MODULE after snd-seq (repeatable), e.g. -m snd-seq-dummy
#       -e NAME[=VALUE]  set NAME in the command's environment, or pass the host's NAME
#       -w DIR           share DIR writable at the same path (repeatable)
#       -r DIR           show DIR read-only at the same path, also under the guest's tmpfs
#       -t SECONDS       kill the guest after SECONDS (default 300)
#       -v               print timings and the guest's console log on stderr
#   The command's stdout, stderr and exit status become vm.sh's. vm.sh's own: 124 the guest
#   timed out, 125 the harness failed; both said on stderr with a "vm.sh:" prefix.
#
# Environment: VM_MODULES, VM_ENV ("A=1 B=2 DISPLAY"), VM_RW, VM_RO (lists split at blanks),
# VM_TIMEOUT=300, VM_VERBOSE=1, VM_MEM=2048 (MiB), VM_CPUS=2, VM_KEEP=1 (keep the work folder);
# VM_BUILD_DIR (default the repository's build/), VM_RESULTS (default VM_BUILD_DIR/realmidi/
# results, also set in the guest), VM_CACHE (initramfs and kernel; default VM_BUILD_DIR/realmidi);
# VM_ACCEL, VM_CPU (default tcg and max: KVM does not work on these machines).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
# shellcheck source=scripts/common.sh
source "$repo/scripts/common.sh"
build_dir=${VM_BUILD_DIR:-$repo/build}
results=${VM_RESULTS:-$build_dir/realmidi/results}
cache=${VM_CACHE:-$build_dir/realmidi}
mem=${VM_MEM:-2048}
cpus=${VM_CPUS:-2}

packages=(
    qemu-system-x86   # qemu-system-x86_64
    linux-image-amd64 # the guest's kernel and its modules: virtio, 9p, the ALSA sequencer
    busybox-static    # the initramfs's shell and tools, in one static binary
    cpio kmod xz-utils # pack the initramfs, list the modules, unpack the kernel
    alsa-utils        # aconnect, aseqdump, amidi: the sequencer seen from inside the guest
    xvfb x11-utils xdotool # GUI programs in the guest, found and clicked
)

msg() { echo "vm.sh: $*" >&2; }
die() {
    msg "$*"
    exit 125
}
seconds_since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }

cmd_check() {
    local why=() missing=() p
    [ "$(uname -m)" = x86_64 ] || why+=("the host is $(uname -m); the guest runs the host's x86_64 programs")
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        if [ "$(id -u)" -ne 0 ] && ! sudo -n true 2>/dev/null; then
            why+=("missing packages (${missing[*]}) and neither root nor password-less sudo to install them")
        elif ! apt-get -s -q install "${missing[@]}" >/dev/null 2>&1; then
            # A machine whose package lists were never fetched knows none yet.
            as_root apt-get update -q >/dev/null 2>&1 || true
            apt-get -s -q install "${missing[@]}" >/dev/null 2>&1 || why+=("cannot install ${missing[*]} from Debian's archive")
        fi
    fi
    local avail_kib
    avail_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
    [ "${avail_kib:-0}" -ge $(((mem + 512) * 1024)) ] || why+=("only $((avail_kib / 1024)) MiB of memory available; the guest takes $mem MiB")
    if [ ${#why[@]} -gt 0 ]; then
        msg "this machine cannot run the VM:"
        printf '  - %s\n' "${why[@]}" >&2
        exit 77
    fi
    echo "vm.sh: this machine can run the VM"
}

# Sets kver, kernel_image and initrd_image for the newest kernel whose modules are installed,
# making what the cache lacks under a lock (several runs may start at once).
prepare_boot() {
    kver=$(find /lib/modules -mindepth 2 -maxdepth 2 -name modules.dep -printf '%h\n' | xargs -rn1 basename |
        while read -r v; do [ -f "/boot/vmlinuz-$v" ] && echo "$v"; done | sort -V | tail -n 1)
    [ -n "$kver" ] || die "no kernel in /boot with its modules in /lib/modules"
    [ -x /bin/busybox ] || die "/bin/busybox is missing (package busybox-static)"
    # Named after what goes in: a new kernel, busybox or init.sh makes a new one.
    initrd_image="$cache/initramfs-$kver-$(cat "$here/init.sh" /bin/busybox | sha256sum | cut -c1-12).cpio"
    local vmlinux="$cache/vmlinux-$kver"
    if [ ! -f "$initrd_image" ] || { [ ! -f "$vmlinux" ] && [ ! -f "$vmlinux.none" ]; }; then
        mkdir -p "$cache"
        exec 9>"$cache/.lock"
        flock 9
        [ -f "$initrd_image" ] || build_initramfs
        [ -f "$vmlinux" ] || [ -f "$vmlinux.none" ] || extract_vmlinux "$vmlinux"
        exec 9>&-
    fi
    kernel_image="/boot/vmlinuz-$kver"
    [ -f "$vmlinux" ] && kernel_image=$vmlinux
    return 0
}

# busybox, init.sh and the modules that 9p over virtio-pci needs, in their load order.
build_initramfs() {
    local tree ko name
    tree=$(mktemp -d "$cache/initramfs-tree.XXXXXX")
    mkdir -p "$tree"/{bin,dev,proc,sys,newroot,lib/modules}
    cp /bin/busybox "$tree/bin/busybox"
    install -m 755 "$here/init.sh" "$tree/init"
    : >"$tree/modules.order"
    # -a: given several names without it, modprobe takes the others as the first one's options.
    for ko in $(modprobe -a -S "$kver" --show-depends virtio_pci 9pnet_virtio 9p | awk '$1 == "insmod" { print $2 }'); do
        name=$(basename "$ko" | sed -E 's/\.(xz|zst|gz)$//')
        grep -qxF "$name" "$tree/modules.order" && continue
        case "$ko" in
            *.xz) xz -dc "$ko" ;;
            *.zst) zstd -qdc "$ko" ;;
            *.gz) gzip -dc "$ko" ;;
            *) cat "$ko" ;;
        esac >"$tree/lib/modules/$name"
        echo "$name" >>"$tree/modules.order"
    done
    [ -s "$tree/modules.order" ] || die "modprobe listed no modules for 9p over virtio-pci ($kver)"
    (cd "$tree" && find . -mindepth 1 | LC_ALL=C sort | cpio --quiet -o -H newc -R 0:0) >"$initrd_image.part"
    mv "$initrd_image.part" "$initrd_image"
    rm -rf "$tree"
    find "$cache" -maxdepth 1 -name "initramfs-*.cpio" ! -path "$initrd_image" -delete
    msg "built $(basename "$initrd_image")"
}

# extract_vmlinux PATH: Debian's kernel is an xz stream behind a small decompressor, which costs
# seconds of every boot under software emulation; unpacked, it boots through its PVH entry.
# Leaves PATH.none when that cannot be done: then the compressed kernel boots.
extract_vmlinux() {
    local out=$1 kernel=/boot/vmlinuz-$kver offset
    find "$cache" -maxdepth 1 -name "vmlinux-*" -delete
    if grep -qx 'CONFIG_PVH=y' "/boot/config-$kver" 2>/dev/null; then
        offset=$(LC_ALL=C grep -aboP '\xfd7zXZ\x00' "$kernel" | head -n 1 | cut -d: -f1)
        # xz complains of what follows the stream; the ELF header tells whether it all came out.
        [ -z "$offset" ] || tail -c "+$((offset + 1))" "$kernel" | xz -dc >"$out.part" 2>/dev/null || true
        if [ "$(head -c 4 "$out.part" 2>/dev/null)" = $'\x7fELF' ]; then
            mv "$out.part" "$out"
            return 0
        fi
    fi
    rm -f "$out.part"
    msg "booting the compressed kernel (no uncompressed kernel with a PVH entry could be made)"
    : >"$out.none"
}

usage() { # usage EXIT_STATUS
    sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//' >&2
    exit "$1"
}

cmd_run() {
    local modules=() env_items=() rw=() ro=() timeout_s=${VM_TIMEOUT:-300} verbose=${VM_VERBOSE:-0}
    read -r -a modules <<<"${VM_MODULES:-}"
    read -r -a env_items <<<"${VM_ENV:-}"
    read -r -a rw <<<"${VM_RW:-}"
    read -r -a ro <<<"${VM_RO:-}"
    while [ $# -gt 0 ]; do
        case "$1" in
            -m) modules+=("${2:?-m needs a module name}"); shift 2 ;;
            -e) env_items+=("${2:?-e needs NAME or NAME=VALUE}"); shift 2 ;;
            -w) rw+=("${2:?-w needs a folder}"); shift 2 ;;
            -r) ro+=("${2:?-r needs a folder}"); shift 2 ;;
            -t) timeout_s=${2:?-t needs seconds}; shift 2 ;;
            -v) verbose=1; shift ;;
            --) shift; break ;;
            -*) die "unknown option $1 (see vm.sh help)" ;;
            *) break ;;
        esac
    done
    [ $# -gt 0 ] || die "run needs a command (see vm.sh help)"
    [[ "$timeout_s" =~ ^[1-9][0-9]*$ ]] || die "the timeout must be a whole number of seconds, not '$timeout_s'"

    need_packages "${packages[@]}" >&2
    local kver kernel_image initrd_image
    prepare_boot
    mkdir -p "$build_dir" "$results"
    work=$(mktemp -d "${TMPDIR:-/tmp}/realmidi-run.XXXXXX")
    qemu_pid=
    trap cleanup_run EXIT
    trap 'msg "interrupted: stopping the guest"; exit 130' INT
    trap 'msg "terminated: stopping the guest"; exit 143' TERM

    # What guest.sh reads: the command, its environment, the modules and where to start.
    cp "$here/guest.sh" "$work/guest.sh"
    if [ $# -eq 1 ]; then printf '%s\n' "$1"; else printf '%q ' "$@" && echo; fi >"$work/command"
    printf 'VM_MODULES=%q\nVM_CWD=%q\n' "${modules[*]}" "$PWD" >"$work/settings"
    local item name
    {
        printf 'export VM_RESULTS=%q\n' "$results"
        for item in "${env_items[@]}"; do
            name=${item%%=*}
            [[ "$name" =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] || die "not a variable name: '$name' (in '$item')"
            if [[ "$item" == *=* ]]; then
                printf 'export %s=%q\n' "$name" "${item#*=}"
            elif [ -n "${!name+set}" ]; then
                printf 'export %s=%q\n' "$name" "${!name}"
            fi
        done
    } >"$work/env"

    # The shared folders at their real paths, one a line for init.sh ("TAG MODE PATH"), each
    # once (writable wins) and parents first: sorted bytewise, a folder follows its parent. One
    # inside a shared folder needs no share of its own, unless it is writable in a read-only one.
    local d mode s i=0 fsdevs=() wanted=() shared=()
    for d in "$build_dir" "$results" "${rw[@]}"; do
        [ -d "$d" ] || die "not a folder: $d"
        wanted+=("$(readlink -f "$d")	rw")
    done
    for d in "$repo" "$PWD" "${ro[@]}"; do
        [ -d "$d" ] || die "not a folder: $d"
        d=$(readlink -f "$d")
        # Elsewhere the host's root, seen whole, shows it already.
        [[ "$d/" =~ ^(/tmp|/var/tmp|/run|/dev/shm)/ ]] && wanted+=("$d	ro")
    done
    : >"$work/mounts"
    while IFS=$'\t' read -r d mode; do
        for s in "${shared[@]}"; do
            [[ "$d/" == "${s#* }/"* ]] && { [ "$mode" = ro ] || [ "${s%% *}" = rw ]; } && continue 2
        done
        shared+=("$mode $d")
        [ "$d" != / ] || die "the root folder cannot be shared"
        [[ "$d" != *$'\n'* ]] || die "a folder name with a line break cannot be shared: $d"
        fsdevs+=(-fsdev "local,id=sh$i,path=${d//,/,,},security_model=none,multidevs=remap$([ "$mode" = rw ] || echo ,readonly=on)"
            -device "virtio-9p-pci,fsdev=sh$i,mount_tag=sh$i")
        printf 'sh%d %s %s\n' "$i" "$mode" "$d" >>"$work/mounts"
        i=$((i + 1))
    done < <(printf '%s\n' "${wanted[@]}" | LC_ALL=C sort -t$'\t' -k1,1 -k2,2r | awk -F'\t' '!seen[$1]++')

    # qemu doubles a comma inside an option's value; blanks need nothing (no shell between).
    local started qemu_status=0 wall
    started=$(date +%s.%N)
    timeout --kill-after=10 "$timeout_s" \
        qemu-system-x86_64 -accel "${VM_ACCEL:-tcg}" -cpu "${VM_CPU:-max}" -m "$mem" -smp "$cpus" \
        -nodefaults -no-user-config -display none -no-reboot \
        -kernel "$kernel_image" -initrd "$initrd_image" \
        -append "console=ttyS0 quiet loglevel=4 panic=-1 rdinit=/init" -serial "file:$work/console.log" \
        -fsdev "local,id=hostroot,path=/,readonly=on,security_model=none,multidevs=remap" \
        -device "virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot" \
        -fsdev "local,id=vmwork,path=${work//,/,,},security_model=none" \
        -device "virtio-9p-pci,fsdev=vmwork,mount_tag=vmwork" \
        "${fsdevs[@]}" </dev/null >"$work/qemu.log" 2>&1 &
    qemu_pid=$!
    wait "$qemu_pid" || qemu_status=$?
    qemu_pid=
    wall=$(seconds_since "$started")

    [ -f "$work/stdout" ] && cat "$work/stdout"
    [ -f "$work/stderr" ] && cat "$work/stderr" >&2
    if [ "$verbose" = 1 ] || [ ! -f "$work/status" ]; then
        echo "---- guest console ----" >&2
        if [ "$verbose" = 1 ]; then cat "$work/console.log"; else tail -n 30 "$work/console.log"; fi >&2
        echo "---- end of guest console ----" >&2
    fi
    if [ "$verbose" = 1 ] && [ -f "$work/boot_seconds" ]; then
        msg "times: kernel start to command $(cat "$work/boot_seconds") s, command ends at" \
            "$(cat "$work/end_seconds" 2>/dev/null || echo '?') s, whole run ${wall} s ($kver, ${cpus} CPUs, ${mem} MiB)"
    fi

    if [ "$qemu_status" -eq 124 ] || [ "$qemu_status" -eq 137 ]; then
        msg "the guest did not finish within $timeout_s s: killed"
        exit 124
    fi
    [ "$qemu_status" -eq 0 ] || die "qemu failed (status $qemu_status): $(tail -n 5 "$work/qemu.log")"
    [ ! -f "$work/harness-error" ] || die "$(cat "$work/harness-error")"
    [ -f "$work/status" ] || die "the guest stopped before the command ended (console above)"
    exit "$(cat "$work/status")"
}

cleanup_run() {
    if [ -n "${qemu_pid:-}" ]; then
        kill -TERM "$qemu_pid" 2>/dev/null || true
        wait "$qemu_pid" 2>/dev/null || true
    fi
    if [ "${VM_KEEP:-0}" = 1 ]; then msg "work folder kept: $work"; else rm -rf "$work"; fi
}

case "${1:-}" in
    check) cmd_check ;;
    setup) need_packages "${packages[@]}" && prepare_boot ;;
    run) shift; cmd_run "$@" ;;
    help | -h | --help) usage 0 ;;
    *) usage 125 ;;
esac
