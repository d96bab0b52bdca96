#!/usr/bin/env bash
# The test suite cross-built for Windows and run under Wine, test case by test case as on
# Linux (CTest runs each program through tests/windows/wine_run.sh). Needs a display for the
# window tests and JUCE's message loop under Wine (with_display in scripts/common.sh).
#   tests/windows/run_suite.sh [BUILD_DIR]     default build-windows-tests
# Run after windows/build.sh, which installs the cross compiler and the image libraries.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh

dir="${1:-build-windows-tests}"
need_packages wine64

image_libraries="$(windows/image-libraries.sh)"
if [ -f "$dir/CMakeCache.txt" ] && ! grep -qxF "FLASHWELL_WINDOWS_IMAGE_LIBRARIES:PATH=$image_libraries" "$dir/CMakeCache.txt"; then
    rm -f "$dir/build.ninja"
fi
# Release, like the shipped program: the same compiled JUCE as build-windows/, out of ccache.
build "$dir" --toolchain windows/toolchain-mingw64.cmake -DCMAKE_BUILD_TYPE=Release -DFLASHWELL_TESTS=ON \
      -DFLASHWELL_WINDOWS_IMAGE_LIBRARIES="$image_libraries"

# Ends with CTest's summary: how many tests ran under Wine, and how long it took.
ctest --test-dir "$dir" --output-on-failure -j2
