#!/usr/bin/env bash
# Builds Flashwell and runs every test, installing whatever is missing (Debian 12).
#   ./test.sh          the format check, the test suite, the Windows build and the suite under
#                      Wine, then the suite again under AddressSanitizer+UndefinedBehaviorSanitizer
#                      and under ThreadSanitizer
#   ./test.sh --quick  the format check and the fast tests only: labels unit, window and
#                      process (a few minutes from a warm build)
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

quick=0
[ "${1:-}" = "--quick" ] && quick=1

# Each stage's time, printed at the end of the run, also when a stage failed.
stage_names=()
stage_starts=()
stage() {
    stage_names+=("$1")
    stage_starts+=("$SECONDS")
    echo "== $1"
}
stage_times() {
    local status=$? i end
    [ ${#stage_names[@]} -gt 0 ] || return
    echo "== time per stage"
    for i in "${!stage_names[@]}"; do
        end=${stage_starts[$((i + 1))]:-$SECONDS}
        printf '%6s  %s\n' "$(elapsed $((end - stage_starts[i])))" "${stage_names[$i]}"
    done
    printf '%6s  %s\n' "$(elapsed "$SECONDS")" "in all (exit $status)"
}
elapsed() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
trap stage_times EXIT

stage "packages"
need_packages "${FLASHWELL_PACKAGES[@]}"

stage "source layout (clang-format) and shell scripts (shellcheck)"
git ls-files -co --exclude-standard -- '*.h' '*.cpp' | xargs clang-format --dry-run -Werror
# From the checkout's top, so that every script's "source scripts/common.sh" is followed.
git ls-files -co --exclude-standard -- '*.sh' .ci/run | xargs shellcheck -x -S warning

stage "build and test"
build build
if [ $quick -eq 1 ]; then
    echo "   (quick: left out the labels vm, package and release, the Windows step and the sanitizers)"
    with_display ctest --test-dir build --output-on-failure -j2 -L '^(unit|window|process)$'
else
    with_display ctest --test-dir build --output-on-failure -j2
fi

if [ $quick -eq 0 ]; then
    stage "Windows: cross-build, then run under Wine"
    windows/build.sh
    need_packages wine64 unzip icoutils
    with_display tests/windows/wine_checks.sh build-windows firmware/Bramblet-1.0.01-R739.syx
    stage "a release signed with throwaway keys: Authenticode and OpenPGP, checked"
    with_display tests/packaging/check_signed_release.sh build-signed-release
    stage "Windows: the windows under Wine at 150 % and 200 %"
    with_display tests/windows/wine_scaling.sh build-windows
    # In the VM with the real ALSA sequencer; 77: this machine cannot run it (skipped).
    stage "Windows: flashwell.exe under Wine beside the pedal on the real ALSA sequencer (VM)"
    vm_status=0
    # A core set: all eight take 10 to 18 minutes here (tests/realmidi/README.md names the command).
    PEDAL_SCENARIOS="success no-pedal window" tests/realmidi/pedal_scenarios.sh \
        build-windows/flashwell.exe build/flashwell-pedal firmware/Bramblet-1.0.01-R739.syx || vm_status=$?
    [ $vm_status -eq 0 ] || [ $vm_status -eq 77 ] || exit $vm_status
    stage "Windows: Wine's crash at the end of a process that used MIDI (VM)"
    tests/realmidi/wine_exit_crash.sh build-windows build/flashwell-pedal || vm_status=$?
    [ $vm_status -eq 0 ] || [ $vm_status -eq 77 ] || exit $vm_status
    stage "Windows: the test suite under Wine"
    with_display tests/windows/run_suite.sh build-windows-tests

    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    # Quoted: a checkout path may hold a blank, which would split the options.
    export TSAN_OPTIONS="halt_on_error=1 suppressions='$PWD/tests/tsan.supp'"
    for sanitizer in address thread; do
        stage "build and test under the $sanitizer sanitizer"
        build "build-$sanitizer" -DFLASHWELL_SANITIZE=$sanitizer
        with_display ctest --test-dir "build-$sanitizer" --output-on-failure -j2 -LE no-sanitizer
    done
fi
