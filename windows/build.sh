#!/usr/bin/env bash
# Cross-builds Flashwell for 64-bit Windows, installing what is missing (Debian 12):
#   windows/build.sh [--dir DIR] [CMAKE ARGS...]    for example -DCMAKE_BUILD_TYPE=Debug
# into DIR (default build-windows/ beside the sources): flashwell.exe, flashwell-demo.exe, the
# installer flashwell-2.0+fw<firmware>-windows-x64-setup.exe, the portable
# flashwell-2.0+fw<firmware>-windows-x64.zip and the demo's flashwell-demo-...-windows-x64.zip.
# Release by default. libjpeg-turbo and libpng for Windows are built once from Debian's sources
# and cached in ${XDG_CACHE_HOME:-~/.cache}/flashwell/windows (windows/image-libraries.sh).
set -euo pipefail
dir=build-windows
if [ "${1:-}" = "--dir" ]; then
    dir=$(realpath -m -- "${2:?--dir needs a folder}")
    shift 2
fi
cd "$(dirname "$0")/.."
source scripts/common.sh

FLASHWELL_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
                            dpkg-dev imagemagick nsis zip)
need_packages "${FLASHWELL_PACKAGES[@]}" "${FLASHWELL_WINDOWS_PACKAGES[@]}"

image_libraries="$(windows/image-libraries.sh)"

# JUCE compiles in __DATE__, and the installer and the archives carry file times: a fixed date
# stands in for the clock (the caller's SOURCE_DATE_EPOCH, else the date of the changelog's last
# entry, which changes with the program's version only), and the prefix maps keep the source and
# build folders' paths out of the programs, so that one commit gives the same files anywhere.
source_date_epoch
mkdir -p "$dir"
# Ninja sees neither the date nor other image libraries: a build tree made with others is
# configured and built again.
settings="$SOURCE_DATE_EPOCH $image_libraries"
if [ "$(cat "$dir/windows-build-settings" 2>/dev/null)" != "$settings" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
fi
echo "$settings" >"$dir/windows-build-settings"
# Other CMake options (another firmware release, say) need a new configure; the objects stay.
if [ "$(cat "$dir/windows-build-options" 2>/dev/null)" != "$*" ]; then
    rm -f "$dir/CMakeCache.txt" "$dir/build.ninja"
fi
echo "$*" >"$dir/windows-build-options"
build "$dir" --toolchain windows/toolchain-mingw64.cmake -DCMAKE_BUILD_TYPE=Release -DFLASHWELL_TESTS=OFF \
      -DFLASHWELL_FILE_PREFIX_MAPS=ON \
      -DFLASHWELL_WINDOWS_IMAGE_LIBRARIES="$image_libraries" "$@"
