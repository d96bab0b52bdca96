#!/usr/bin/env bash
# Builds the Debian packages: a Release build with Debian's hardening flags, no tests, then
# `cpack -G DEB`. Prints the path of each package made, one a line, on standard output.
#   packaging/build_deb.sh [BUILD_DIR [CMAKE_OPTION...]]   (default: build-package/ beside the sources)
# The options go to the configure, e.g. -DFLASHWELL_FIRMWARE_VERSION=1.0.02 (see packaging/README.md).
# Installs what it needs that is missing (cmake, ninja, a C++ compiler, juce-modules-source and
# dpkg-dev for dpkg-shlibdeps and dpkg-buildflags; through sudo when not root); run it again to
# rebuild incrementally.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(realpath -m "${1:-$source_dir/build-package}")
shift $(($# > 0 ? 1 : 0))
cd "$source_dir"
# shellcheck source=scripts/common.sh
source scripts/common.sh

# What the build needs; its messages go to standard error with the rest of the progress.
need_packages build-essential cmake ninja-build pkg-config ccache juce-modules-source dpkg-dev >&2

# The flags Debian builds its own packages with, all hardening on; no debug information,
# since the package's programs are stripped anyway. JUCE compiles in __DATE__: a fixed date
# stands in for the clock (the caller's SOURCE_DATE_EPOCH, else the date of the changelog's
# last entry, which changes only with the program's version), and the file prefix maps keep the
# source and build folders' paths out of the programs, so that a rebuild anywhere gives the
# same bytes.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g DEB_CPPFLAGS_MAINT_STRIP=-Wdate-time
source_date_epoch
# Ninja cannot see the date: a build tree made with another one starts afresh, or JUCE's
# objects would keep the old date.
if [ -f "$build_dir/source-date-epoch" ] && [ "$(cat "$build_dir/source-date-epoch")" != "$SOURCE_DATE_EPOCH" ]; then
    rm -rf "$build_dir"
fi
mkdir -p "$build_dir"
echo "$SOURCE_DATE_EPOCH" >"$build_dir/source-date-epoch"
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cflags="$cppflags $(dpkg-buildflags --get CFLAGS)"
cxxflags="$cppflags $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

compiler_cache

# Progress goes to standard error: standard output carries only the packages' paths.
{
    cmake -G Ninja -S . -B "$build_dir" "${launcher[@]}" \
        -DCMAKE_BUILD_TYPE=Release -DFLASHWELL_TESTS=OFF -DFLASHWELL_FILE_PREFIX_MAPS=ON \
        -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" "$@"
    cmake --build "$build_dir"
    rm -f "$build_dir"/*.deb
    (cd "$build_dir" && cpack -G DEB)
} >&2

ls "$build_dir"/*.deb
